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
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EntryIconView::setRecord(const AutofillRecord& record) {
    iconDomain_ = record.iconDomain;
    type_ = record.type;
    subtype_ = record.subtype;
    imageName_ = record.imageName;
    update();
}

QSize EntryIconView::sizeHint() const {
    const int side = std::max(1, qCeil(size_ * 1.4));
    return {side, side};
}

std::optional<QImage> EntryIconView::brandImage(bool dark) const {
    if (imageName_ && !imageName_->empty())
        return std::nullopt;
    if (!EntryGlyph::isDomainSupported(type_, subtype_))
        return std::nullopt;
    return AutofillIcons::image(iconDomain_, dark);
}

EntryIconView::Appearance EntryIconView::appearance() const {
    const bool dark = isDark(palette());
    Appearance look;
    look.glyph = EntryGlyph::resolve(type_, subtype_, imageName_, dark);
    look.brand = brandImage(dark);
    look.brandFillsCircle = look.brand && AutofillIcons::hasLikelyBackground(*look.brand);
    look.tint = look.brand ? VelloranTint::defaultDominant() : look.glyph.color;
    return look;
}

void EntryIconView::paintEvent(QPaintEvent*) {
    const Appearance look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const double side = size_ * 1.4;
    const QPointF centre = QRectF(rect()).center();
    const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(look.tint, 0.2));
    painter.drawEllipse(disc);

    const QRectF mark(centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_);
    if (!look.brand) {
        VelloranGlyphView::paint(painter, mark, look.glyph.codepoint, size_, look.tint);
        return;
    }
    const QImage& image = *look.brand;
    QSizeF drawn = QSizeF(image.size());
    drawn.scale(mark.size(), look.brandFillsCircle ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height());
    painter.save();
    if (look.brandFillsCircle) {
        QPainterPath circle;
        circle.addEllipse(mark);
        painter.setClipPath(circle);
    }
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace keelfill::views
