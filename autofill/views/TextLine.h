#pragma once

#include <QString>
#include <QWidget>

#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

// One line of text that never wraps: when the space is short it is cut at the end or in the middle with an
// ellipsis. Its colour is a label level of its palette, or a fixed colour.
class TextLine : public QWidget {
    Q_OBJECT

public:
    TextLine(QString text, QFont font, Foreground level = Foreground::primary, Qt::TextElideMode elide = Qt::ElideRight,
             QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text as drawn in the current width (with the ellipsis when it is cut).
    QString shownText() const;
    Foreground level() const { return level_; }
    void setFixedColor(QColor color);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Foreground level_;
    Qt::TextElideMode elide_;
    QColor fixedColor_;
};

} // namespace keelfill::views
