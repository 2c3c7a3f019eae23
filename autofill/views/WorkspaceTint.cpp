/*
 * Picks a record's tint colour and display label from its isZorvex flag and workspace name. The
 * colours are function-local statics, so the returned references stay valid for the whole run.
 */
#include "autofill/views/WorkspaceTint.h"

namespace keelfill::views::WorkspaceTint {

const QColor& cloud() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.4f, 0.0f);
    return color;
}

const QColor& zorvex() {
    static const QColor color(237, 31, 36);
    return color;
}

const QColor& of(const AutofillRecord& record) {
    return record.isZorvex ? zorvex() : cloud();
}

std::string label(const AutofillRecord& record) {
    if (!record.workspace.empty())
        return record.workspace;
    return record.isZorvex ? "Velloran Server" : "Velloran Cloud";
}

} // namespace keelfill::views::WorkspaceTint
