#include "autofill/store/AutofillContainer.h"

#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/DartUri.h"
#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "platform/AtomicFile.h"

namespace keelfill::AutofillContainer {

namespace {

// The file's text. It is not checked for UTF-8 here: any byte outside ASCII is neither white space nor base64,
// so such a file fails to decode all the same. Only a regular file no longer than a sealed file can be is read: a
// folder or a FIFO in a sealed file's place reads as absent, without waiting for a writer.
std::optional<std::string> readFileText(const std::filesystem::path& file) {
    return platform::readWholeFile(file, largestFileSize);
}

} // namespace

std::optional<SecretString> unsealText(std::string_view fileText, std::span<const std::uint8_t> key) {
    const auto trimmed = text::trimWhitespaceAndNewlines(fileText);
    if (trimmed.empty())
        return std::nullopt;
    const auto cipher = base64::decode(trimmed);
    if (!cipher)
        return std::nullopt;
    const auto plain = VelloranCrypto::decrypt(*cipher, key);
    if (!plain)
        return std::nullopt;
    const std::string_view plainText(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (!utf8::isValid(plainText))
        return std::nullopt;
    return DartUri::decodeSecretComponent(plainText);
}

std::optional<SecretString> unsealFile(const std::filesystem::path& file, std::span<const std::uint8_t> key) {
    const auto text = readFileText(file);
    if (!text)
        return std::nullopt;
    return unsealText(*text, key);
}

std::optional<std::vector<json::Value>> openRaw(const std::filesystem::path& file, std::span<const std::uint8_t> key) {
    const auto fileText = readFileText(file);
    if (!fileText)
        return std::nullopt;
    return openRawText(*fileText, key);
}

std::optional<std::vector<json::Value>> openRawText(std::string_view fileText, std::span<const std::uint8_t> key) {
    const auto text = unsealText(fileText, key);
    if (!text)
        return std::nullopt;
    auto value = json::parseContainer(text->view());
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<json::Value> objects;
    objects.reserve(value->size());
    for (auto& element : *value) {
        if (!element.is_object())
            return std::nullopt;
        objects.push_back(std::move(element));
    }
    return objects;
}

std::optional<std::string> sealText(std::string_view jsonText, std::span<const std::uint8_t> key) {
    std::string encoded = DartUri::encodeComponent(jsonText);
    const auto cipher =
        VelloranCrypto::encrypt(std::span(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()), key);
    wipe(encoded);
    if (!cipher)
        return std::nullopt;
    return base64::encode(*cipher);
}

std::optional<std::string> sealRaw(const std::vector<json::Value>& objects, std::span<const std::uint8_t> key) {
    json::Value array = json::Value::array();
    for (const auto& object : objects)
        array.push_back(object);
    auto text = json::dump(array);
    if (!text)
        return std::nullopt;
    auto sealed = sealText(*text, key);
    wipe(*text);
    return sealed;
}

} // namespace keelfill::AutofillContainer
