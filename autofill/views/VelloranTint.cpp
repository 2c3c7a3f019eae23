/*
 * Holds the badge colours as function-local statics, each built on its first call and returned by
 * reference from then on. fromOverrideToken maps a colour word to one of them through a chain of
 * exact comparisons.
 */
#include "autofill/views/VelloranTint.h"

namespace keelfill::views::VelloranTint {

// clang-format off
const QColor& sampleBlue()       { static const QColor c(36, 129, 236);  return c; }
const QColor& sampleDarkGreen()  { static const QColor c(51, 153, 0);    return c; }
const QColor& sampleLightGreen() { static const QColor c(0, 255, 0);     return c; }
const QColor& sampleGrey()       { static const QColor c(120, 120, 120); return c; }
const QColor& sampleOrange()     { static const QColor c(255, 153, 0);   return c; }
const QColor& samplePink()       { static const QColor c(204, 102, 204); return c; }
const QColor& sampleRed()        { static const QColor c(255, 0, 0);     return c; }
const QColor& sampleRoyal()      { static const QColor c(51, 0, 204);    return c; }
const QColor& sampleYellow()     { static const QColor c(234, 182, 102); return c; }
const QColor& sampleBlack()      { static const QColor c(10, 10, 10);    return c; }
const QColor& credential()       { static const QColor c(235, 114, 3);   return c; }
const QColor& defaultDominant()  { static const QColor c(27, 108, 208);  return c; }
// clang-format on

QColor fromOverrideToken(std::string_view word, bool isDarkMode) {
    if (word == "Blue")
        return sampleBlue();
    if (word == "Forest")
        return sampleDarkGreen();
    if (word == "Green")
        return sampleLightGreen();
    if (word == "Grey")
        return sampleGrey();
    if (word == "Orange")
        return sampleOrange();
    if (word == "Purple")
        return samplePink();
    if (word == "Red")
        return sampleRed();
    if (word == "Royal")
        return sampleRoyal();
    if (word == "Yellow")
        return sampleYellow();
    // Black is the only word whose result depends on appearance: white replaces the near-black
    // sample in dark mode.
    if (word == "Black")
        return isDarkMode ? QColor(Qt::white) : sampleBlack();
    // Any other spelling, such as "blue", falls back here, as does any unlisted word such as
    // "Pink".
    return sampleBlue();
}

} // namespace keelfill::views::VelloranTint
