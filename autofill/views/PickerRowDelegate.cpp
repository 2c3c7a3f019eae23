/*
 * Paints a picker list's rows and section titles straight from the model, with no widget per row.
 * The constructor measures the fonts once into fixed row and title heights, which sizeHint
 * returns. paint asks the model whether an index is a title or a place. For a place it computes a
 * RowLayout from the row's texts and the item rectangle, then draws the hover fill, focus ring,
 * badge, texts and glyphs into it, clipped to the item. Badge appearances are cached in badges_ by
 * row key and reused while the fields and the dark setting stay the same.
 */
#include "autofill/views/PickerRowDelegate.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

#include "autofill/views/Controls.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {

constexpr int glyphSide = 12;           // the product logo and the vault glyph
constexpr std::size_t maxBadges = 4096; // remembered badges before the memory starts afresh

const QString bar = QStringLiteral("|");

// The width a text needs in the font, whole pixels (elidedText keeps a text whole in that width).
int needs(const QFont& font, const QString& text) {
    // Rounded up, so a text measured at 40.2 pixels gets 41 and elidedText keeps it whole.
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

// Two texts side by side in `width`: both whole when they fit; otherwise one that needs at most half keeps its
// width and the other gets the rest, and when both need more, each gets half.
std::pair<int, int> share(int width, int first, int second) {
    // A negative width counts as zero, and every branch below then returns two non-negative
    // widths.
    width = std::max(0, width);
    // With width 100: 30 and 50 fit as they are; 30 and 90 give {30, 70}; 80 and 40 give {60, 40};
    // 80 and 90 give {50, 50}.
    if (first + second <= width)
        return {first, second};
    // For an odd width the second text gets the extra pixel: 101 splits as 50 and 51.
    const int half = width / 2;
    if (first <= half)
        return {first, width - first};
    if (second <= width - half)
        return {width - second, second};
    return {half, width - half};
}

} // namespace

PickerRowDelegate::PickerRowDelegate(QObject* parent)
    : QAbstractItemDelegate(parent), nameFont_(systemFont(13)), detailFont_(systemFont(12)),
      sectionFont_(systemFont(10, QFont::DemiBold)) {
    // The tracking is set before any use of sectionFont_, so the elision in sectionLayout measures
    // titles with it.
    sectionFont_.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetrics name(nameFont_), detail(detailFont_), section(sectionFont_);
    // The first line must fit the taller of the name and detail fonts, since both share it. The
    // second line must fit the detail font or a glyph, whichever is taller.
    firstLine_ = std::max(name.height(), detail.height());
    secondLine_ = std::max(glyphSide, detail.height());
    const int column = firstLine_ + 2 + secondLine_;
    // On each side, 2 for the item inset and 6 for the content inset, around the taller of the
    // badge and the two text lines.
    rowHeight_ = 2 + 6 + std::max(EntryIconView::side(badgeSize), column) + 6 + 2;
    // Matches the 4-pixel top and bottom insets that sectionLayout uses.
    sectionHeight_ = 4 + section.height() + 4;
}

PickerRowDelegate::RowLayout PickerRowDelegate::rowLayout(const PickerRow& row, const QRect& item) const {
    RowLayout out;
    // The same 8 and 2 insets that rowHeight_ counts; the highlight fills this rectangle.
    const QRect inner = item.adjusted(8, 2, -8, -2);
    out.highlight = QRectF(inner);
    const QRect content = inner.adjusted(6, 6, -6, -6);
    const int badgeSide = EntryIconView::side(badgeSize);
    // The badge sits at the content's left edge, centred vertically.
    out.badgeCentre = QPointF(content.left() + badgeSide / 2.0, content.top() + content.height() / 2.0);

    const int left = content.left() + badgeSide + 10;
    // right is exclusive here, unlike QRect::right(), which is one pixel less.
    const int right = content.left() + content.width(); // one past the last pixel
    const int width = std::max(0, right - left);
    // Centres the two text lines in the content; for an odd amount of spare height, the extra
    // pixel goes below.
    const int top = content.top() + (content.height() - (firstLine_ + 2 + secondLine_)) / 2;

    const QFontMetrics nameMetrics(nameFont_), detailMetrics(detailFont_);
    const auto [nameWidth, detailWidth] =
        share(width, needs(nameFont_, row.name), row.detail.isEmpty() ? 0 : needs(detailFont_, row.detail));
    out.shownName = nameMetrics.elidedText(row.name, Qt::ElideRight, nameWidth);
    out.name = QRect(left, top, nameWidth, firstLine_);
    if (!row.detail.isEmpty()) {
        out.shownDetail = detailMetrics.elidedText(row.detail, Qt::ElideRight, detailWidth);
        // The detail starts where the name's share of the width ends, not where its elided text
        // ends.
        out.detail = QRect(left + nameWidth, top, detailWidth, firstLine_);
    }

    const int y = top + firstLine_ + 2;
    // Glyphs are centred in the height of the second line.
    const int glyphY = y + (secondLine_ - glyphSide) / 2;
    int x = left;
    if (row.productGlyph) {
        out.productGlyph = QRect(x, glyphY, glyphSide, glyphSide);
        x += glyphSide + 4;
    }
    const int placeNeeds = needs(detailFont_, row.place);
    if (row.vault.isEmpty()) {
        // Without a vault, the place gets the width it needs, capped at what remains to the right
        // edge and never below zero.
        const int placeWidth = std::clamp(right - x, 0, placeNeeds);
        out.place = QRect(x, y, placeWidth, secondLine_);
        out.shownPlace = detailMetrics.elidedText(row.place, Qt::ElideMiddle, placeWidth);
        return out;
    }
    const int barWidth = needs(detailFont_, bar);
    // Width that neither name can use: the gap before the bar, the bar, the gap before the vault
    // glyph, the glyph and the gap after it. share splits what remains between the place and the
    // vault.
    const int fixed = 4 + barWidth + 4 + glyphSide + 4;
    const auto [placeWidth, vaultWidth] = share(right - x - fixed, placeNeeds, needs(detailFont_, row.vault));
    out.place = QRect(x, y, placeWidth, secondLine_);
    out.shownPlace = detailMetrics.elidedText(row.place, Qt::ElideMiddle, placeWidth);
    x += placeWidth + 4;
    out.bar = QRect(x, y, barWidth, secondLine_);
    x += barWidth + 4;
    out.vaultGlyph = QRect(x, glyphY, glyphSide, glyphSide);
    x += glyphSide + 4;
    out.vault = QRect(x, y, vaultWidth, secondLine_);
    out.shownVault = detailMetrics.elidedText(row.vault, Qt::ElideMiddle, vaultWidth);
    return out;
}

PickerRowDelegate::SectionLayout PickerRowDelegate::sectionLayout(const QString& title, const QRect& item) const {
    const QRect text = item.adjusted(8, 4, -8, -4);
    return {text, QFontMetrics(sectionFont_).elidedText(title, Qt::ElideRight, std::max(0, text.width()))};
}

const EntryIconView::Appearance& PickerRowDelegate::badge(std::uint64_t key, const EntryIconView::Fields& fields,
                                                          bool dark) const {
    // A cached look is reused only when the key, the fields and the dark flag all match; otherwise
    // it is computed again.
    if (const auto known = badges_.find(key);
        known != badges_.end() && known->second.fields == fields && known->second.dark == dark)
        return known->second.look;
    // Once maxBadges entries are reached, the whole cache is dropped rather than one entry, which
    // keeps its size bounded.
    if (badges_.size() >= maxBadges)
        badges_.clear();
    auto& cached = badges_[key];
    cached = CachedBadge{fields, dark, EntryIconView::appearanceOf(fields, dark)};
    // The returned reference points into badges_ and holds until badges_ next changes; paint uses
    // it straight away.
    return cached.look;
}

void PickerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const PickerListModel*>(index.model());
    // Only a PickerListModel is drawn; with any other model nothing is painted.
    if (!model)
        return;
    // The list's own colours: the option's palette is the disabled one for section titles, which are not rows.
    const QPalette& palette = option.widget ? option.widget->palette() : option.palette;
    painter->save();
    // Keeps every piece of drawing inside the item's rectangle.
    painter->setClipRect(option.rect);
    const auto place = model->placeOf(index.row());
    // No place means the index is a section title.
    if (!place) {
        const auto section = sectionLayout(model->sectionTitle(index.row()), option.rect);
        painter->setFont(sectionFont_);
        painter->setPen(foreground(palette, Foreground::secondary));
        painter->drawText(section.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, section.shown);
        painter->restore();
        return;
    }

    // Row content is fetched through rowAt on every paint; only the badge is cached.
    const PickerRow row = model->row(*place);
    const RowLayout layout = rowLayout(row, option.rect);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The row under the pointer is filled; the row the keyboard is on (the one Return picks) gets the focus ring,
    // so the two can be told apart when they differ.
    if (option.state & QStyle::State_MouseOver) {
        QPainterPath shape;
        shape.addRoundedRect(layout.highlight, 6, 6);
        painter->fillPath(shape, unemphasizedSelectedContentBackground(palette));
    }
    // State_HasFocus marks the current index of the focused view, so the ring can appear together
    // with the hover fill.
    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(*painter, layout.highlight, 6, palette);
    EntryIconView::paint(*painter, layout.badgeCentre, badgeSize,
                         badge(model->key(*place), row.badge, isDark(palette)));

    const auto text = [&](const QRect& rect, const QFont& font, Foreground level, const QString& shown) {
        // Empty rectangles, such as a missing detail or a width shared down to zero, are skipped.
        if (rect.isEmpty())
            return;
        painter->setFont(font);
        painter->setPen(foreground(palette, level));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    text(layout.name, nameFont_, Foreground::primary, layout.shownName);
    text(layout.detail, detailFont_, Foreground::secondary, layout.shownDetail);
    if (row.productGlyph)
        VelloranGlyphView::paint(*painter, QRectF(layout.productGlyph), *row.productGlyph, glyphSide, row.productTint);
    text(layout.place, detailFont_, Foreground::tertiary, layout.shownPlace);
    if (!row.vault.isEmpty()) {
        text(layout.bar, detailFont_, Foreground::tertiary, bar);
        VelloranGlyphView::paint(*painter, QRectF(layout.vaultGlyph), VelloranCodepoint::vault, glyphSide,
                                 foreground(palette, Foreground::secondary));
        text(layout.vault, detailFont_, Foreground::tertiary, layout.shownVault);
    }
    painter->restore();
}

QSize PickerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const PickerListModel*>(index.model());
    // The width is the list's: rows are as wide as the view and never ask for more.
    return {0, model && model->isSection(index.row()) ? sectionHeight_ : rowHeight_};
}

} // namespace keelfill::views
