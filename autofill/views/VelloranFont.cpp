/*
 * Registers the icon font at most once per process and reports whether its family can be used.
 */
#include "autofill/views/VelloranFont.h"

#include <QFontDatabase>
#include <QStringList>

#include "platform/bundle/Bundle.h"

namespace keelfill::views::VelloranFont {

namespace {

bool familyKnown() {
    return QFontDatabase::families().contains(familyName, Qt::CaseInsensitive);
}

// The file is added only when the family isn't known already. Success is judged by whether the
// family shows up afterwards, not by what addApplicationFont returns.
bool registerFont() {
    if (familyKnown())
        return true;
    const auto file = platform::Bundle::resourcePath("VelloranIcons", "ttf");
    if (!file)
        return false;
    QFontDatabase::addApplicationFont(QString::fromStdString(file->string()));
    return familyKnown();
}

} // namespace

bool isAvailable() {
    static const bool available = registerFont();
    return available;
}

} // namespace keelfill::views::VelloranFont
