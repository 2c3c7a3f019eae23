#pragma once

#include <QString>

namespace keelfill::views {

// The icon font: looked up by family, registered for this process from the bundle resource "VelloranIcons.ttf"
// when the system does not have it already. Needs the application object to exist.
namespace VelloranFont {

inline const QString familyName = QStringLiteral("velloran-icons");

// Whether glyphs of the family can be drawn; worked out once per process, on first use, and never again (a
// failed registration is not retried).
bool isAvailable();

} // namespace VelloranFont

} // namespace keelfill::views
