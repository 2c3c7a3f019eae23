#pragma once

#include <QColor>
#include <string>

#include "autofill/store/AutofillRecord.h"

namespace keelfill::views {

// The colour and fallback label of a record's workspace kind.
namespace WorkspaceTint {

const QColor& cloud();  // (255, 102, 0)
const QColor& zorvex(); // (237, 31, 36)

const QColor& of(const AutofillRecord& record);
// The record's workspace, else "Velloran Server" or "Velloran Cloud" by its kind.
std::string label(const AutofillRecord& record);

} // namespace WorkspaceTint

} // namespace keelfill::views
