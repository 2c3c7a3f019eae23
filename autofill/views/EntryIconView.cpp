/*
 * Draws a record's circular badge. The widget keeps only the four Fields it needs from a record.
 * On every paint it turns them into an Appearance for the palette's current light or dark mode,
 * then hands that to the static paint(). The static pair appearanceOf() and paint() works without
 * the widget, so other code can draw the same badge with its own painter.
 */
#include "autofill/views/EntryIconView.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "autofill/views/AutofillIcons.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/VelloranTint.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

EntryIconView::EntryIconView(const AutofillRecord& record, double size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setRecord(record);
    // The widget is fixed to the badge's square, so layouts never stretch it. For example, size 24
    // gives 34 x 34, because 33.6 is rounded up.
    setFixedSize(sizeHint());
    // Clicks pass through the badge to the row or button beneath it, so the whole row stays
    // clickable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EntryIconView::setRecord(const AutofillRecord& record) {
    fields_ = Fields::of(record);
    update();
}

int EntryIconView::side(double size) {
    return std::max(1, qCeil(size * 1.4));
}

QSize EntryIconView::sizeHint() const {
    return {side(size_), side(size_)};
}

EntryIconView::Appearance EntryIconView::appearanceOf(const Fields& fields, bool dark) {
    Appearance look;
    look.glyph = EntryGlyph::resolve(fields.type, fields.subtype, fields.imageName, dark);
    // A custom image name always shows its glyph; otherwise only some types may show the site's image.
    if ((!fields.imageName || fields.imageName->empty()) && EntryGlyph::isDomainSupported(fields.type, fields.subtype))
        look.brand = AutofillIcons::image(fields.iconDomain, dark);
    // brandFillsCircle can only be true when there is a brand image. The tint of a brand badge
    // ignores the glyph's colour.
    look.brandFillsCircle = look.brand && AutofillIcons::hasLikelyBackground(*look.brand);
    look.tint = look.brand ? VelloranTint::defaultDominant() : look.glyph.color;
    return look;
}

EntryIconView::Appearance EntryIconView::appearance() const {
    return appearanceOf(fields_, isDark(palette()));
}

void EntryIconView::paint(QPainter& painter, QPointF centre, double size, const Appearance& look) {
    // save() and restore() keep the clip and render hints from reaching the caller's painter,
    // which may go on to draw a whole list row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const double discSide = size * 1.4;
    const QRectF disc(centre.x() - discSide / 2, centre.y() - discSide / 2, discSide, discSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(look.tint, 0.2));
    painter.drawEllipse(disc);

    const QRectF mark(centre.x() - size / 2, centre.y() - size / 2, size, size);
    if (!look.brand) {
        VelloranGlyphView::paint(painter, mark, look.glyph.codepoint, size, look.tint);
    } else {
        const QImage& image = *look.brand;
        QSizeF drawn = QSizeF(image.size());
        // An image with its own background is scaled up to cover the mark square, then clipped to
        // the circle inscribed in it. Otherwise the whole image fits inside the square. For
        // example, a 64 x 32 image in a 24 mark becomes 48 x 24 when it fills the circle, or 24 x
        // 12 when it fits.
        drawn.scale(mark.size(), look.brandFillsCircle ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        if (look.brandFillsCircle) {
            QPainterPath circle;
            circle.addEllipse(mark);
            painter.setClipPath(circle);
        }
        painter.drawImage(target, image);
    }
    painter.restore();
}

void EntryIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The appearance is worked out again at each paint, so a change of palette between light and
    // dark shows on the next repaint.
    paint(painter, QRectF(rect()).center(), size_, appearance());
}

} // namespace keelfill::views
