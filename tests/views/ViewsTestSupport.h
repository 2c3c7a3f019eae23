#pragma once

// Shared by the view tests: one offscreen application per test program, the views' resources from the source
// tree, and pictures of widgets written to the build folder for a look.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/views/PickerListView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WindowPicture.h"
#include "tests/support/TestSupport.h"

namespace keelfill::views::test {

// The application object, made on first use with the offscreen platform (unless the environment names another)
// and the views' resources taken from the source tree (unless a test program chose another folder).
inline QApplication& app() {
    static QApplication* instance = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!std::getenv("VELLORAN_RESOURCES_DIR"))
            ::setenv("VELLORAN_RESOURCES_DIR", (keel::test::sourceDir() / "autofill" / "views" / "resources").c_str(),
                     1);
        static int argc = 1;
        static char name[] = "keelfill-view-tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv); // kept for the whole process
    }();
    return *instance;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

// Where the pictures go: <build>/view-pictures.
inline std::filesystem::path pictureDir() {
    auto dir = keel::test::binDir().parent_path() / "view-pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

// Lays the widget out at the size and writes its picture as <name>.png; gives the picture back.
inline QImage savePicture(QWidget& widget, const std::string& name, QSize size = {}) {
    if (size.isValid())
        widget.resize(size);
    else
        widget.adjustSize();
    widget.ensurePolished();
    const QImage picture = pictureOf(&widget, false).toImage(); // as the host takes them: secrets as dots
    picture.save(QString::fromStdString((pictureDir() / (name + ".png")).string()));
    return picture;
}

// A palette of the dark appearance.
inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(40, 40, 40));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    return palette;
}

// Shows the widget as the active window, so that window shortcuts (Escape, Return) reach it.
inline bool showActive(QWidget& widget) {
    widget.show();
    widget.activateWindow();
    QApplication::setActiveWindow(&widget);
    return QTest::qWaitForWindowActive(&widget);
}

// The rows of a pop-up picker, as listed.
inline std::vector<std::string> pickerRows(const QComboBox* picker) {
    std::vector<std::string> out;
    for (int i = 0; i < picker->count(); ++i)
        out.push_back(picker->itemText(i).toStdString());
    return out;
}

// The texts of the widget's text lines, in the order they were made.
inline std::vector<std::string> lineTexts(const QWidget* widget) {
    std::vector<std::string> texts;
    for (const auto* line : widget->findChildren<TextLine*>())
        texts.push_back(line->text().toStdString());
    return texts;
}

// The rows of a picker's list as the user reads them: section titles in capitals, rows by name.
inline std::vector<std::string> listTexts(const PickerListView* list) {
    std::vector<std::string> out;
    const auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out.push_back(model->index(row, 0).data().toString().toStdString());
    return out;
}

// The list row showing this name (section titles are never matched), or -1.
inline int rowNamed(const PickerListView* list, const std::string& name) {
    const auto* model = list->pickerModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (!model->isSection(row) && model->index(row, 0).data().toString().toStdString() == name)
            return row;
    return -1;
}

// Clicks the middle of a list row, scrolled into view, as the user would.
inline void clickRow(PickerListView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// How many pixels of the picture's area differ from `colour` by more than `tolerance` in a channel.
inline int pixelsUnlike(const QImage& picture, const QRect& area, QColor colour, int tolerance = 8) {
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor at = picture.pixelColor(x, y);
            if (std::abs(at.red() - colour.red()) > tolerance || std::abs(at.green() - colour.green()) > tolerance ||
                std::abs(at.blue() - colour.blue()) > tolerance)
                ++count;
        }
    return count;
}

// Whether some pixel of the picture's area is `colour`, give or take `tolerance` in each channel.
inline bool showsColour(const QImage& picture, const QRect& area, QColor colour, int tolerance = 24) {
    const QRect inside = area.intersected(picture.rect());
    return pixelsUnlike(picture, inside, colour, tolerance) < inside.width() * inside.height();
}

// The rectangles, in the list's window, of the rows (not the section titles) the list shows on screen.
inline std::vector<QRect> rowRectsOnScreen(const PickerListView* list, const QWidget* window) {
    std::vector<QRect> out;
    const auto* model = list->pickerModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QRect rect = list->visualRect(model->index(row, 0));
        if (model->isSection(row) || !list->viewport()->rect().contains(rect))
            continue;
        out.emplace_back(list->viewport()->mapTo(window, rect.topLeft()), rect.size());
    }
    return out;
}

// The widget's rectangle in the coordinates of `window` (and of its picture).
inline QRect rectIn(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

// Lets queued work (deferred deletions, layout requests) run.
inline void settle() {
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// While it lives, the application's font (the desktop's) is a larger one.
class LargerDesktopFont {
public:
    explicit LargerDesktopFont(int pixels = 22) : saved_(QApplication::font()) {
        QFont larger = saved_;
        larger.setPixelSize(pixels);
        QApplication::setFont(larger);
    }
    ~LargerDesktopFont() { QApplication::setFont(saved_); }
    LargerDesktopFont(const LargerDesktopFont&) = delete;
    LargerDesktopFont& operator=(const LargerDesktopFont&) = delete;

private:
    QFont saved_;
};

// The buttons, pop-ups and toggles of a window, each with the size it asks for.
inline std::vector<std::string> controlSizes(const QWidget& window) {
    std::vector<std::string> out;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->inherits("QAbstractButton") && !control->inherits("QComboBox"))
            continue;
        const QSize size = control->sizeHint();
        out.push_back(std::string(control->metaObject()->className()) + " " + control->toolTip().toStdString() + " " +
                      std::to_string(size.width()) + "x" + std::to_string(size.height()));
    }
    return out;
}

// The controls the Tab key reaches, in order, once round the window from the one that has the focus.
inline std::vector<QWidget*> tabStops() {
    std::vector<QWidget*> stops;
    QWidget* const first = QApplication::focusWidget();
    for (QWidget* at = first; at && stops.size() < 40;) {
        stops.push_back(at);
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        if (at == first)
            break;
    }
    return stops;
}

} // namespace keelfill::views::test
