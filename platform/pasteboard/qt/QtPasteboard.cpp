/*
 * Keeps items_ as the pasteboard's contents and pushes all of it to the Qt clipboard on each
 * setString, as one freshly built QMimeData, since setMimeData replaces what the clipboard held.
 */
#include "platform/pasteboard/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

// The cast fails when no application or only a non-GUI one is running, and then there is no
// clipboard.
QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

void QtPasteboard::clearContents() {
    items_.clear();
    if (auto* board = clipboard())
        board->clear();
}

bool QtPasteboard::setString(std::string_view text, std::string_view type) {
    auto* board = clipboard();
    // Refused before items_ changes, so a failed write leaves the remembered contents as they
    // were.
    if (!board)
        return false;
    bool replaced = false;
    for (auto& [t, value] : items_) {
        if (t == type) {
            value = SecretString(text);
            replaced = true;
        }
    }
    if (!replaced)
        items_.emplace_back(std::string(type), SecretString(text));

    auto* mime = new QMimeData; // the clipboard takes it over
    for (const auto& [t, value] : items_) {
        if (t == pasteboardTypeString)
            mime->setText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
        else if (t == pasteboardTypeConcealed)
            mime->setData(passwordManagerHintFormat, QByteArrayLiteral("secret"));
        else
            mime->setData(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())),
                          QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    }
    board->setMimeData(mime);
    return true;
}

} // namespace platform
