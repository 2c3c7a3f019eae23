#pragma once

#include <QColor>
#include <string_view>

namespace keelfill::views {

// The glyph colours of the icon badges, the same in light and dark appearance, and the colour words that custom
// image names end with.
namespace VelloranTint {

const QColor& sampleBlue();
const QColor& sampleDarkGreen();
const QColor& sampleLightGreen();
const QColor& sampleGrey();
const QColor& sampleOrange();
const QColor& samplePink();
const QColor& sampleRed();
const QColor& sampleRoyal();
const QColor& sampleYellow();
const QColor& sampleBlack();
const QColor& credential();
const QColor& defaultDominant();

// "Blue", "Forest", "Green", "Grey", "Orange", "Purple", "Red", "Royal", "Yellow" and "Black" (white in dark
// appearance), exact and case-sensitive; any other word gives sampleBlue.
QColor fromOverrideToken(std::string_view word, bool isDarkMode);

} // namespace VelloranTint

} // namespace keelfill::views
