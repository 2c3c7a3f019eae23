/*
 * Opens sealed entry fields: envelope parses the JSON form, chooseKey picks which of the entry's
 * three key texts applies, and open chains parsing, key choice, two base64 decodes, decryption and
 * a UTF-8 check, returning nothing at the first step that fails. isSealed uses the same parse, so
 * any text it accepts is one that open will at least try to decrypt.
 */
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

// Binds the members to the capitalised keys "Data" and "Type" for json::decode<Envelope>; the
// unnamed pointer parameter only selects this overload.
[[maybe_unused]] constexpr auto keelfillJsonFields(const Envelope*) {
    return std::tuple{json::field("Data", &Envelope::data), json::field("Type", &Envelope::type)};
}

std::optional<Envelope> envelope(std::string_view text) {
    auto decoded = json::decode<Envelope>(text);
    // An absent or empty "Data" counts as no envelope, so a text such as {"Type":0} is neither
    // sealed nor opened.
    if (!decoded || !decoded->data || decoded->data->empty())
        return std::nullopt;
    return decoded;
}

// Field keys: "-" and "_" read as "+" and "/", missing pads completed by the length alone (remainder 2 gets "==",
// 3 gets "="; 1 fails), then strict standard base64.
constexpr base64::Options keyForm{base64::Alphabet::standardOrUrlSafe, base64::Padding::optional};
// Sealed data: the standard alphabet only, missing pads completed the same way.
constexpr base64::Options dataForm{base64::Alphabet::standard, base64::Padding::optional};

// Returns a reference into `keys`, which must outlive its use. An empty personal key is passed
// over: with "Type" 0 the sensitive key is chosen, with "Type" 2 or no "Type" the password key.
const std::optional<SecretString>& chooseKey(const Envelope& sealed, const Keys& keys) {
    if (keys.personal && !keys.personal->empty())
        return keys.personal;
    if (sealed.type && *sealed.type == 0)
        return keys.sensitive;
    return keys.password;
}

} // namespace

bool isSealed(std::optional<std::string_view> text) {
    // The "{" test keeps plain passwords from being parsed as JSON.
    if (!text || text->empty() || text->front() != '{')
        return false;
    return envelope(*text).has_value();
}

std::optional<SecretBytes> decodeKey(std::string_view text) {
    return base64::decodeSecret(text, keyForm);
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
    const auto cipher = base64::decode(*sealed->data, dataForm);
    if (!cipher)
        return std::nullopt;
    const auto plain = VelloranCrypto::decrypt(*cipher, *key);
    if (!plain)
        return std::nullopt;
    // Plain text that is not valid UTF-8 is refused, so a result is always a valid text.
    const std::string_view plainText(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (!utf8::isValid(plainText))
        return std::nullopt;
    return SecretString(plainText);
}

} // namespace keelfill::EntryCryptor
