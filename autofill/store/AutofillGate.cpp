/*
 * Turns the gate file into an AutofillGate: readAutofillGate reads the file, autofillGateFromText
 * parses one integer and autofillGateFromRaw maps 0, 1 or 2 to a case. Every failure along this
 * path lands on appUnlockRequired, the locked gate.
 */
#include "autofill/store/AutofillGate.h"

#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "platform/AtomicFile.h"

namespace keelfill {

std::optional<AutofillGate> autofillGateFromRaw(std::int64_t rawValue) {
    switch (rawValue) {
    case 0:
        return AutofillGate::none;
    case 1:
        return AutofillGate::biometric;
    case 2:
        return AutofillGate::appUnlockRequired;
    default:
        return std::nullopt;
    }
}

std::string_view autofillGateName(AutofillGate gate) {
    switch (gate) {
    case AutofillGate::none:
        return "none";
    case AutofillGate::biometric:
        return "biometric";
    case AutofillGate::appUnlockRequired:
        // Breaks to the return below, which also names any value outside the three cases
        // "appUnlockRequired".
        break;
    }
    return "appUnlockRequired";
}

AutofillGate autofillGateFromText(std::string_view content) {
    const auto trimmed = text::trimWhitespaceAndNewlines(content);
    if (trimmed.empty())
        return AutofillGate::appUnlockRequired;
    const auto number = text::parseInt64(trimmed);
    if (!number)
        return AutofillGate::appUnlockRequired;
    // For example " 1\n" trims to "1" and gives biometric; "3" maps to nothing and falls back to
    // the locked gate.
    return autofillGateFromRaw(*number).value_or(AutofillGate::appUnlockRequired);
}

AutofillGate readAutofillGate(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return AutofillGate::appUnlockRequired;
    // Only a regular file counts: a FIFO in its place is unreadable at once rather than a wait for a writer.
    const auto content = platform::readWholeFile(*file);
    // Text that is not valid UTF-8 is locked before any parsing.
    if (!content || !utf8::isValid(*content))
        return AutofillGate::appUnlockRequired;
    return autofillGateFromText(*content);
}

} // namespace keelfill
