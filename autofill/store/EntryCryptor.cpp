#include "autofill/store/EntryCryptor.h"

#include <cstdint>
#include <string>

#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Json.h"
#include "autofill/support/Utf8.h"

namespace keelfill::EntryCryptor {

namespace {

// The sealed form of one field; the keys are capitalised.
struct Envelope {
    std::optional<std::string> data;
    std::optional<std::int64_t> type;
};

[[maybe_unused]] constexpr auto keelfillJsonFields(const Envelope*) {
    return std::tuple{json::field("Data", &Envelope::data), json::field("Type", &Envelope::type)};
}

std::optional<Envelope> envelope(std::string_view text) {
    auto decoded = json::decode<Envelope>(text);
    if (!decoded || !decoded->data || decoded->data->empty())
        return std::nullopt;
    return decoded;
}

// Completes missing "=" pads by the length alone: remainder 2 gets "==", 3 gets "="; 1 stays and fails to decode.
void completePads(std::string& text) {
    switch (text.size() % 4) {
    case 2:
        text.append("==");
        break;
    case 3:
        text.append("=");
        break;
    default:
        break;
    }
}

const std::optional<SecretString>& chooseKey(const Envelope& sealed, const Keys& keys) {
    if (keys.personal && !keys.personal->empty())
        return keys.personal;
    if (sealed.type && *sealed.type == 0)
        return keys.sensitive;
    return keys.password;
}

} // namespace

bool isSealed(std::optional<std::string_view> text) {
    if (!text || text->empty() || text->front() != '{')
        return false;
    return envelope(*text).has_value();
}

std::optional<SecretBytes> decodeKey(std::string_view text) {
    SecretString normalised(text);
    for (auto& c : normalised) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    std::string padded(normalised.view());
    completePads(padded);
    auto key = base64::decodeSecret(padded);
    wipe(padded);
    return key;
}

std::optional<SecretString> open(std::optional<std::string_view> text, const Keys& keys) {
    if (!text)
        return std::nullopt;
    const auto sealed = envelope(*text);
    if (!sealed)
        return std::nullopt;
    const auto& keyText = chooseKey(*sealed, keys);
    if (!keyText || keyText->empty())
        return std::nullopt;
    const auto key = decodeKey(keyText->view());
    if (!key)
        return std::nullopt;
    std::string data = *sealed->data;
    completePads(data);
    const auto cipher = base64::decode(data);
    if (!cipher)
        return std::nullopt;
    const auto plain = VelloranCrypto::decrypt(*cipher, *key);
    if (!plain)
        return std::nullopt;
    const std::string_view plainText(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (!utf8::isValid(plainText))
        return std::nullopt;
    return SecretString(plainText);
}

} // namespace keelfill::EntryCryptor
