/*
 * A list view that owns its PickerListModel and PickerRowDelegate, both parented to it. It turns a
 * click, or Return on the current row, into a call to onChoose_ with that row's place.
 * currentChanged records the key of the current row. After the model resets, setSections uses that
 * key to find the same entry in the new content and make it current again, and scrolls to the top
 * when no row matches. Section titles never reach onChoose_, because placeOf gives nothing for
 * them.
 */
#include "autofill/views/PickerListView.h"

#include <QKeyEvent>

#include "autofill/views/Controls.h"
#include "autofill/views/PickerRowDelegate.h"

namespace keelfill::views {

PickerListView::PickerListView(PickerListModel::RowAt rowAt, PickerListModel::KeyAt keyAt, QWidget* parent)
    : QListView(parent) {
    model_ = new PickerListModel(std::move(rowAt), std::move(keyAt), this);
    delegate_ = new PickerRowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // No selection: the current index alone marks the keyboard's row, and the delegate draws its
    // focus ring.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    // Tab focus only, so a click on a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    // Hover on the viewport sets State_MouseOver, which the delegate uses to fill the row under
    // the pointer.
    viewport()->setAttribute(Qt::WA_Hover);
    // The window background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { choose(index); });
}

void PickerListView::setSections(std::vector<PickerListModel::Section> sections) {
    // Taken before the reset. currentKey_ is then cleared, so it stays empty unless
    // setCurrentIndex below refills it through currentChanged.
    const auto currentKey = currentKey_;
    model_->setSections(std::move(sections));
    currentKey_.reset();
    if (currentKey) {
        const auto& shown = model_->sections();
        // A linear search over every row's key through keyAt. When several rows share the key, the
        // first one wins.
        for (std::size_t s = 0; s < shown.size(); ++s)
            for (std::size_t i = 0; i < shown[s].count; ++i)
                if (model_->key({s, i}) == *currentKey) {
                    setCurrentIndex(model_->index(model_->rowOf({s, i})));
                    return;
                }
    }
    // When no key was kept or none matched, there is no current row and the list starts again from
    // the top.
    scrollToTop();
}

void PickerListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A section title or an invalid index leaves no key.
    const auto place = current.isValid() ? model_->placeOf(current.row()) : std::nullopt;
    currentKey_ = place ? std::optional<std::uint64_t>(model_->key(*place)) : std::nullopt;
}

void PickerListView::choose(const QModelIndex& index) {
    if (!index.isValid() || !onChoose_)
        return;
    if (const auto place = model_->placeOf(index.row()))
        onChoose_(*place);
}

void PickerListView::keyPressEvent(QKeyEvent* event) {
    // Return is consumed here even when there is no current row; choose then does nothing.
    if (isReturnKey(event)) {
        event->accept();
        choose(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace keelfill::views
