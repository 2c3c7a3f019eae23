#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "autofill/store/AutofillRecord.h"
#include "autofill/views/EntryGlyph.h"

namespace keelfill::views {

// The circular badge that starts every record row: a disc tinted at 20 % carrying the website's brand image or a
// glyph of the icon font. The mark is `size` points square, the disc 1.4 times that. Reads only the record's icon
// domain, type, subtype and custom image name (it keeps nothing else of the record, secrets least of all); the
// appearance (dark or light) comes from the palette when it draws.
class EntryIconView : public QWidget {
    Q_OBJECT

public:
    explicit EntryIconView(const AutofillRecord& record, double size = 28, QWidget* parent = nullptr);

    void setRecord(const AutofillRecord& record);

    // What the badge draws now.
    struct Appearance {
        EntryGlyph glyph;
        std::optional<QImage> brand;
        bool brandFillsCircle = false; // the brand image has its own background: filled and clipped to the circle
        QColor tint;                   // the disc's colour (drawn at 20 %) and the glyph's colour
    };
    Appearance appearance() const;

    double size() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> brandImage(bool dark) const;

    std::optional<std::string> iconDomain_;
    std::optional<std::int64_t> type_;
    std::optional<std::int64_t> subtype_;
    std::optional<std::string> imageName_;
    double size_;
};

} // namespace keelfill::views
