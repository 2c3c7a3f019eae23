/*
 * Builds a fixed-size button showing a white plus symbol and a white label over a rounded gradient
 * that turns lighter under the pointer, and calls the given callback on each click. The two stop
 * lists are function-local statics built on first use and shared by every button; the painting
 * closure only picks one by the hover flag PlainButton passes in.
 */
#include "autofill/views/AddCredentialButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "autofill/views/SystemSymbol.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

const QGradientStops& AddCredentialButton::base() {
    static const QGradientStops stops = {{0.0, QColor::fromRgbF(0.11f, 0.83f, 0.69f)},
                                         {1.0, QColor::fromRgbF(0.06f, 0.60f, 0.50f)}};
    return stops;
}

const QGradientStops& AddCredentialButton::hover() {
    static const QGradientStops stops = {{0.0, QColor::fromRgbF(0.16f, 0.90f, 0.76f)},
                                         {1.0, QColor::fromRgbF(0.08f, 0.68f, 0.57f)}};
    return stops;
}

AddCredentialButton::AddCredentialButton(std::function<void()> onAdd, QWidget* parent)
    : PlainButton(parent), onAdd_(std::move(onAdd)) {
    setToolTip(QStringLiteral("Create a new credential in Velloran Password Manager"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(5);
    auto* plus = new SymbolView(Symbol::plus, 10, Qt::white, this);
    plus->setWeight(1.6); // bold
    row->addWidget(plus, 0, Qt::AlignVCenter);
    auto* label = new TextLine(QStringLiteral("Add entry"), systemFont(12, QFont::Medium), Foreground::primary,
                               Qt::ElideNone, this);
    label->setFixedColor(Qt::white);
    row->addWidget(label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Matches the 8-point corner radius of the painted shape, so the focus ring follows the
    // outline.
    setFocusRadius(8);

    setBackground([](QPainter& painter, const QRectF& area, bool hovering) {
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setStops(hovering ? hover() : base());
        QPainterPath shape;
        // Inset by half a pixel so the 1-pixel border, stroked centred on the path, stays inside
        // the widget.
        shape.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, gradient);
        painter.setPen(QPen(withOpacity(Qt::white, 0.08), 1));
        painter.drawPath(shape);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty callback makes a click do nothing.
        if (onAdd_)
            onAdd_();
    });
}

} // namespace keelfill::views
