/*
 * Shows a title bar with a back button above a RowList of workspace rows, and reports a pick
 * through onPick or a cancel through onCancel. setSpaces turns each SpaceEntry into a RowList item
 * made of an id, a factory and an updater. The factory builds a SpaceRow wired to onPick, and the
 * updater puts a new entry into an existing row. A row keeps a copy of its entry, and a click
 * reports whatever entry the row holds at that moment. Escape clicks the back button, so both ways
 * of cancelling end in the same handler.
 */
#include "autofill/views/SelectSpaceView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "autofill/views/Controls.h"
#include "autofill/views/RowList.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WorkspaceTint.h"

namespace keelfill::views {

namespace {

// A clickable row holding a copy of its entry: the product logo, then the workspace name above its
// kind line.
class SpaceRow : public PlainButton {
public:
    explicit SpaceRow(QWidget* parent) : PlainButton(parent) {
        // As narrow as the list: the lines cut their texts rather than widen the row (a button's own policy would
        // keep it as wide as its whole texts).
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(10);
        // Starts with the cloud logo; setEntry replaces it for each entry.
        logo_ = new VelloranGlyphView(VelloranCodepoint::logoCorvel, 18, WorkspaceTint::cloud(), this);
        row->addWidget(logo_, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        name_ = new TextLine(QString(), systemFont(13), Foreground::primary, Qt::ElideRight, this);
        // Eliding in the middle keeps both the kind at the start and the end of a long URL
        // visible.
        kind_ = new TextLine(QString(), systemFont(11), Foreground::tertiary, Qt::ElideMiddle, this);
        lines->addWidget(name_);
        lines->addWidget(kind_);
        row->addLayout(lines, 1);
    }

    const SpaceEntry& entry() const { return entry_; }

    void setEntry(const SpaceEntry& entry) {
        entry_ = entry;
        // Only the zorvex kind gets its own logo and tint; every other kind is shown as cloud.
        const bool zorvex = entry.kind == SpaceKind::zorvex;
        logo_->setGlyph(zorvex ? VelloranCodepoint::logoZorvex : VelloranCodepoint::logoCorvel,
                        zorvex ? WorkspaceTint::zorvex() : WorkspaceTint::cloud());
        name_->setText(QString::fromStdString(entry.space.name.value_or("Workspace")));
        kind_->setText(QString::fromStdString(SelectSpaceView::kindLine(entry)));
    }

private:
    SpaceEntry entry_;
    VelloranGlyphView* logo_;
    TextLine* name_;
    TextLine* kind_;
};

} // namespace

// Either callback may be empty; each is checked before it is called.
SelectSpaceView::SelectSpaceView(std::vector<SpaceEntry> spaces, std::function<void(const SpaceEntry&)> onPick,
                                 std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)), onCancel_(std::move(onCancel)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(16, 12, 16, 12);
    title->setSpacing(10);
    back_ = new CircleSymbolButton(Symbol::chevronLeft, 12, this);
    title->addWidget(back_, 0, Qt::AlignVCenter);
    title->addWidget(new TextLine(QStringLiteral("Save into which workspace?"), systemFont(14, QFont::DemiBold),
                                  Foreground::primary, Qt::ElideRight, this),
                     0, Qt::AlignVCenter);
    title->addStretch(1);
    column->addLayout(title);
    column->addWidget(new Divider(this));
    list_ = new RowList(this);
    column->addWidget(list_, 1);

    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    bindCancelShortcut(this, [this] { back_->click(); });
    // Runs last because setSpaces fills list_, and the row click handlers it creates use onPick_;
    // both are set above.
    setSpaces(std::move(spaces));
}

void SelectSpaceView::focusFirstChoice() {
    const auto rows = list_->widgets();
    // With no rows, the back button is the only thing to act on, so the keyboard goes there rather
    // than nowhere.
    if (rows.empty())
        back_->setFocus(Qt::OtherFocusReason);
    else
        rows.front()->setFocus(Qt::OtherFocusReason);
}

// Example: a zorvex entry with URL "abc" gives "Velloran Server · abc"; the same entry with no URL
// gives "Velloran Server".
std::string SelectSpaceView::kindLine(const SpaceEntry& entry) {
    std::string line = entry.kind == SpaceKind::zorvex ? "Velloran Server" : "Velloran Cloud";
    // An absent URL and an empty URL both leave just the kind.
    if (entry.space.url && !entry.space.url->empty())
        line += " \u00B7 " + *entry.space.url;
    return line;
}

void SelectSpaceView::setSpaces(std::vector<SpaceEntry> spaces) {
    // spaces_ keeps the list, while each factory and updater captures its own copy of its entry,
    // so those stay valid after spaces_ is replaced.
    spaces_ = std::move(spaces);
    std::vector<RowList::Item> items;
    for (const SpaceEntry& entry : spaces_) {
        // Rows are keyed by the entry's id; a repeated id gets its own row all the same.
        items.push_back({entry.id(),
                         [this, entry] {
                             // Created without a parent and handed back by the factory.
                             auto* row = new SpaceRow(nullptr);
                             row->setEntry(entry);
                             // The handler reads row->entry() at click time rather than a captured
                             // entry, so it follows any later updater call. The view, as context,
                             // ends the connection when it is destroyed.
                             connect(row, &QAbstractButton::clicked, this, [this, row] {
                                 // A copy is passed, so the callback's argument does not refer
                                 // into a row that the callback might change through setSpaces.
                                 if (onPick_)
                                     onPick_(SpaceEntry(row->entry()));
                             });
                             return row;
                         },
                         [entry](QWidget* widget) { static_cast<SpaceRow*>(widget)->setEntry(entry); }});
    }
    // Each updater casts its widget to SpaceRow without a check, so it expects a widget made by
    // the matching factory.
    list_->setItems(std::move(items));
}

} // namespace keelfill::views
