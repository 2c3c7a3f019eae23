#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "autofill/store/CryptoLibrary.h"
#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The sealed-file codec of the projection. A sealed file is the standard base64 text of the cipher library's
// output over the percent-encoded (DartUri) UTF-8 JSON text, sealed with the container key. Readers accept white
// space and line breaks around the base64 text and nothing else. Every failure is an absent result.
namespace AutofillContainer {

// The longest a sealed file can be: the base64 text of the longest output the cipher library gives for one
// encryption, with room for white space around it, which readers accept. A longer file is refused unread, so that
// a stray large file in the container costs neither the time nor the memory of reading it.
inline constexpr std::size_t largestFileSize =
    static_cast<std::size_t>(CryptoLibrary::maxEncryptSize + 2) / 3 * 4 + 4096;

// The JSON text inside a sealed file's text: trim, strict standard base64, decrypt, UTF-8, percent-decode.
// The result holds whatever secrets the file holds, so it wipes itself.
std::optional<SecretString> unsealText(std::string_view fileText, std::span<const std::uint8_t> key);
// The same for a file (missing, unreadable or not UTF-8: absent).
std::optional<SecretString> unsealFile(const std::filesystem::path& file, std::span<const std::uint8_t> key);

// The file's JSON decoded as T under the projection's JSON rules (keys equal field names, null is absent, unknown
// keys ignored, a value of the wrong type makes the whole file unreadable).
template <class T> std::optional<T> open(const std::filesystem::path& file, std::span<const std::uint8_t> key) {
    const auto text = unsealFile(file, key);
    if (!text)
        return std::nullopt;
    return json::decode<T>(text->view());
}

// The same from the file's text.
template <class T> std::optional<T> openText(std::string_view fileText, std::span<const std::uint8_t> key) {
    const auto text = unsealText(fileText, key);
    if (!text)
        return std::nullopt;
    return json::decode<T>(text->view());
}

// A vault file as plain JSON objects: present only when the top is an array whose every element is an object. They
// hold the file's secrets in plain strings: json::wipe() each before it goes.
std::optional<std::vector<json::Value>> openRaw(const std::filesystem::path& file, std::span<const std::uint8_t> key);
// The same from the file's text.
std::optional<std::vector<json::Value>> openRawText(std::string_view fileText, std::span<const std::uint8_t> key);

// The complete text of a sealed file holding the objects as a compact JSON array; absent on any failure.
std::optional<std::string> sealRaw(const std::vector<json::Value>& objects, std::span<const std::uint8_t> key);
// The same for a JSON text the caller already holds.
std::optional<std::string> sealText(std::string_view jsonText, std::span<const std::uint8_t> key);

} // namespace AutofillContainer

} // namespace keelfill
