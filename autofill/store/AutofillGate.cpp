#include "autofill/store/AutofillGate.h"

#include <fstream>
#include <sstream>

#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"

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
    return autofillGateFromRaw(*number).value_or(AutofillGate::appUnlockRequired);
}

AutofillGate readAutofillGate(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return AutofillGate::appUnlockRequired;
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return AutofillGate::appUnlockRequired;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad() || !utf8::isValid(content.view()))
        return AutofillGate::appUnlockRequired;
    return autofillGateFromText(content.view());
}

} // namespace keelfill
