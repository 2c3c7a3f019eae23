/*
 * Checks that text written as concealed alongside plain text puts the password-manager hint format
 * on the system clipboard, while plain text alone leaves that format off.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include "platform/pasteboard/qt/QtPasteboard.h"

namespace {

using namespace platform;

TEST(QtPasteboard, ConcealedTextCarriesThePasswordManagerHint) {
    // The offscreen platform has to be chosen before the QGuiApplication is built, because the
    // platform plugin is picked at construction; this lets the clipboard work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QtPasteboard pasteboard;

    pasteboard.clearContents();
    // The concealed entry carries empty text: the visible text expected below comes from the plain
    // string set next, and the concealed type only adds the hint.
    EXPECT_TRUE(pasteboard.setString("", pasteboardTypeConcealed));
    EXPECT_TRUE(pasteboard.setString("123456", pasteboardTypeString));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), "123456");
    EXPECT_EQ(mime->data("x-kde-passwordManagerHint"), QByteArray("secret"));

    // Plain text alone carries no hint.
    pasteboard.clearContents();
    EXPECT_TRUE(pasteboard.setString("hello", pasteboardTypeString));
    mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "hello");
    EXPECT_FALSE(mime->hasFormat("x-kde-passwordManagerHint"));
}

} // namespace
