#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "autofill/store/AutofillRecord.h"
#include "autofill/views/EntryGlyph.h"

class QPainter;

namespace keelfill::views {

// The circular badge that starts every record row: a disc tinted at 20 % carrying the website's brand image or a
// glyph of the icon font. The mark is `size` points square, the disc 1.4 times that. Reads only the record's icon
// domain, type, subtype and custom image name (it keeps nothing else of the record, secrets least of all); the
// appearance (dark or light) comes from the palette when it draws. The list rows draw the same badge through
// appearanceOf() and paint().
class EntryIconView : public QWidget {
    Q_OBJECT

public:
    // What the badge is drawn from.
    struct Fields {
        std::optional<std::string> iconDomain;
        std::optional<std::int64_t> type;
        std::optional<std::int64_t> subtype;
        std::optional<std::string> imageName;

        static Fields of(const AutofillRecord& record) {
            return {record.iconDomain, record.type, record.subtype, record.imageName};
        }
        bool operator==(const Fields&) const = default;
    };

    // What the badge draws.
    struct Appearance {
        EntryGlyph glyph;
        std::optional<QImage> brand;
        bool brandFillsCircle = false; // the brand image has its own background: filled and clipped to the circle
        QColor tint;                   // the disc's colour (drawn at 20 %) and the glyph's colour
    };

    explicit EntryIconView(const AutofillRecord& record, double size = 28, QWidget* parent = nullptr);

    void setRecord(const AutofillRecord& record);
    Appearance appearance() const;

    double size() const { return size_; }
    QSize sizeHint() const override;

    // The glyph and tint of the fields, and the brand image when the record may show one and the container has
    // it (looked up and tested for a background through AutofillIcons).
    static Appearance appearanceOf(const Fields& fields, bool dark);
    // Draws the badge centred on `centre`: the disc of side size x 1.4 and the mark of side `size`.
    static void paint(QPainter& painter, QPointF centre, double size, const Appearance& look);
    // The side of the square the badge takes: the disc's, rounded up.
    static int side(double size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fields fields_;
    double size_;
};

} // namespace keelfill::views
