#include "autofill/store/AutofillContainer.h"

#include <algorithm>
#include <iterator>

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
    auto value = json::parseSecretContainer(text->view());
    if (!value)
        return std::nullopt;
    const bool objectsOnly =
        value->is_array() && std::all_of(value->begin(), value->end(), [](const auto& e) { return e.is_object(); });
    if (!objectsOnly) {
        json::wipe(*value);
        return std::nullopt;
    }
    // Moved out, not copied: each object's texts stay in the blocks the caller wipes.
    auto& elements = value->get_ref<json::Value::array_t&>();
    return std::vector<json::Value>(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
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
    // The compact text of the array, written straight into wiping storage: the objects may hold every secret of a
    // vault file.
    SecretString text("[");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i > 0)
            text.push_back(',');
        if (!json::appendSecretDump(objects[i], text))
            return std::nullopt;
    }
    text.push_back(']');
    return sealText(text.view(), key);
}

} // namespace keelfill::AutofillContainer
