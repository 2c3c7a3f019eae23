#pragma once

#include <QAbstractItemDelegate>
#include <QFont>
#include <unordered_map>

#include "autofill/views/EntryIconView.h"
#include "autofill/views/PickerListModel.h"

namespace keelfill::views {

// Draws the rows and section titles of a picker's list. A row: inset 8 left and right and 2 above and below in the
// list; behind it, while the pointer is over it (or it is the current row of the focused list), a rounded fill;
// inside, 6 in from each edge, the badge (24 points), 10 points of space, and two lines 2 apart: the name (13
// points) with the text after it (12 points, secondary), each cut at the end, then the product logo, the workspace
// label and, after a bar and the vault glyph, the vault name (12 points, tertiary), the names cut in the middle. A
// section title: in capitals, 10 points semibold and secondary, tracked 0.6, inset 8 left and right and 4 above
// and below. Nothing is ever drawn past the row's own rectangle: what does not fit is cut with an ellipsis.
class PickerRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    explicit PickerRowDelegate(QObject* parent = nullptr);

    // Where each piece of a row goes in the item's rectangle, and its text as it fits there.
    struct RowLayout {
        QRectF highlight;
        QPointF badgeCentre;
        QRect name;
        QString shownName;
        QRect detail; // empty without a detail
        QString shownDetail;
        QRect productGlyph; // empty without one
        QRect place;
        QString shownPlace;
        QRect bar, vaultGlyph, vault; // empty without a vault
        QString shownVault;
    };
    RowLayout rowLayout(const PickerRow& row, const QRect& item) const;

    struct SectionLayout {
        QRect text;
        QString shown;
    };
    SectionLayout sectionLayout(const QString& title, const QRect& item) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr double badgeSize = 24;

private:
    const EntryIconView::Appearance& badge(std::uint64_t key, const EntryIconView::Fields& fields, bool dark) const;

    QFont nameFont_;
    QFont detailFont_;
    QFont sectionFont_;
    int firstLine_;  // height of the name line
    int secondLine_; // height of the line of where the entry lives
    int rowHeight_;
    int sectionHeight_;

    // The badge of each row drawn so far, by the row's key, while its fields and the appearance stay: a row that
    // is drawn again (hover, scrolling, another search that keeps it) looks for its brand image only once.
    struct CachedBadge {
        EntryIconView::Fields fields;
        bool dark = false;
        EntryIconView::Appearance look;
    };
    mutable std::unordered_map<std::uint64_t, CachedBadge> badges_;
};

} // namespace keelfill::views
