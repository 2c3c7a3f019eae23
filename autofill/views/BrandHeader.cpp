/*
 * Builds the header row: BrandLogo paints a process-wide cached image or a gradient square, and
 * BrandHeader lays out the logo, a title and host line, and a round close button. The close
 * button's click and the Escape shortcut, which only clicks that button, both end in the onCancel
 * callback; setHost can change the host line later and hides it when the host is empty.
 */
#include "autofill/views/BrandHeader.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "autofill/views/Controls.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"
#include "platform/bundle/Bundle.h"

namespace keelfill::views {

BrandLogo::BrandLogo(QWidget* parent) : QWidget(parent) {
    setFixedSize(36, 36);
    // Mouse events pass through the logo to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const std::optional<QImage>& BrandLogo::cached() {
    // Initialised once; a missing or undecodable resource is remembered too, so no later call
    // retries the load.
    static const std::optional<QImage> logo = []() -> std::optional<QImage> {
        const auto file = platform::Bundle::resourcePath("app-icon", "png");
        if (!file)
            return std::nullopt;
        QImage image(QString::fromStdString(file->string()));
        if (image.isNull())
            return std::nullopt;
        return image;
    }();
    return logo;
}

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF area(rect());
    if (const auto& logo = cached()) {
        QSizeF fitted = QSizeF(logo->size());
        // A 512 x 256 image fits the 36 x 36 frame as 36 x 18 and is drawn from y = 9, centred.
        fitted.scale(area.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                                 fitted.width(), fitted.height()),
                          *logo);
        return;
    }
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.11f, 0.83f, 0.69f));
    gradient.setColorAt(1, QColor::fromRgbF(0.06f, 0.6f, 0.5f));
    QPainterPath square;
    square.addRoundedRect(area, 8, 8);
    painter.fillPath(square, gradient);
}

BrandHeader::BrandHeader(const std::string& host, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 12);
    row->setSpacing(12);
    row->addWidget(new BrandLogo(this), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    title_ = new TextLine(QStringLiteral("Velloran Password Manager"), systemFont(14, QFont::DemiBold),
                          Foreground::primary, Qt::ElideRight, this);
    host_ = new TextLine(QString(), systemFont(11), Foreground::secondary, Qt::ElideMiddle, this);
    lines->addWidget(title_);
    lines->addWidget(host_);
    // Stretch 1 gives the text column the spare width and keeps the close button at the trailing
    // edge.
    row->addLayout(lines, 1);

    close_ = new CircleSymbolButton(Symbol::xmark, 11, this);
    close_->setToolTip(QStringLiteral("Cancel"));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    bindCancelShortcut(this, [this] { close_->click(); });
    // Runs last because it uses host_, created above.
    setHost(host);
}

void BrandHeader::setHost(const std::string& host) {
    host_->setText(QString::fromStdString(host));
    host_->setVisible(!host.empty());
}

} // namespace keelfill::views
