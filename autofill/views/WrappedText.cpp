/*
 * Draws plain text wrapped to the widget's width and reports height-for-width so layouts can size
 * it. layoutLines runs QTextLayout for one text width and feeds lines, heightForWidth and
 * painting, so the measured height and the drawn lines agree. setText and font changes call
 * updateGeometry so the layout asks for sizes again.
 */
#include "autofill/views/WrappedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace keelfill::views {

WrappedText::WrappedText(QFont font, Foreground level, QWidget* parent) : QWidget(parent), level_(level) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks and hover go to whatever lies beneath the text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WrappedText::setText(const QString& text) {
    // Unchanged text skips the relayout and repaint.
    if (text_ == text)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void WrappedText::setAlignment(Qt::Alignment alignment) {
    // Vertical bits are dropped, because paintEvent adds AlignVCenter itself.
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

QColor WrappedText::color() const {
    return foreground(palette(), level_);
}

std::vector<std::pair<int, int>> WrappedText::layoutLines(int width) const {
    std::vector<std::pair<int, int>> out;
    // Explicit line breaks are kept; each paragraph wraps on its own.
    QString text = text_;
    // QTextLayout breaks only at LineSeparator. Swapping one character for one keeps every index
    // valid in text_.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is clamped to 1, so a collapsed widget still gets lines.
        line.setLineWidth(std::max(1, width));
        out.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

int WrappedText::textWidth() const {
    return std::max(1, contentsRect().width());
}

QStringList WrappedText::lines(int width) const {
    QStringList out;
    for (const auto& [start, length] : layoutLines(width < 0 ? textWidth() : width))
        out << text_.mid(start, length).trimmed();
    return out;
}

int WrappedText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lineCount = static_cast<int>(layoutLines(width - margins.left() - margins.right()).size());
    // Empty text still gets one line of height. Three lines with a line spacing of 16 and margins
    // of 4 top and bottom give 56.
    return std::max(1, lineCount) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappedText::sizeHint() const {
    // As wide as the longest paragraph on one line; the layout narrows it and asks heightForWidth for the rest.
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const auto& paragraph : text_.split(u'\n'))
        widest = std::max(widest, qCeil(QFontMetricsF(font()).horizontalAdvance(paragraph)));
    const int width = widest + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const {
    // Any width down to one character: the text wraps rather than widen the window.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().averageCharWidth() + margins.left() + margins.right();
    return {width, fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    painter.setFont(font());
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    int y = area.top();
    for (const auto& line : lines(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void WrappedText::changeEvent(QEvent* event) {
    // Sizes depend on font metrics, so a font change must remeasure.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace keelfill::views
