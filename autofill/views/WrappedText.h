#pragma once

#include <QString>
#include <QWidget>

#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

// Plain text (never markup) over as many lines as it takes in the width it is given: lines break between words,
// and inside a word that is wider than the line on its own, so no text ever runs past the widget's edges.
class WrappedText : public QWidget {
    Q_OBJECT

public:
    WrappedText(QFont font, Foreground level, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // Horizontal alignment of each line: Qt::AlignLeft (the default), Qt::AlignHCenter or Qt::AlignRight.
    void setAlignment(Qt::Alignment alignment);
    QColor color() const;

    // The lines as laid out in the given width of text (the widget's own width less its margins by default).
    QStringList lines(int width = -1) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The start and length of each line in `text_`, laid out in a text width.
    std::vector<std::pair<int, int>> layoutLines(int width) const;
    int textWidth() const;

    QString text_;
    Foreground level_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

} // namespace keelfill::views
