/*
 * Puts guards around how the JSON parser handles a leading byte-order mark and NUL bytes.
 */
#include "webauthn/JsonText.h"

#include <algorithm>
#include <iterator>

namespace mirelle::webauthn {

std::expected<std::span<const std::uint8_t>, JsonError> jsonTextBeforeNul(std::span<const std::uint8_t> json) {
    constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    // A leading mark is refused as a syntax error at offset 0, even when valid text follows it.
    if (json.size() >= 3 && std::equal(std::begin(kByteOrderMark), std::end(kByteOrderMark), json.begin()))
        return std::unexpected(JsonError("syntax error", 0));
    // With no NUL, find returns end and the whole input is given back.
    const auto nul = std::find(json.begin(), json.end(), std::uint8_t{0});
    return json.first(static_cast<std::size_t>(nul - json.begin()));
}

std::expected<void, JsonError> trailingAfterNul(std::span<const std::uint8_t> json,
                                                std::span<const std::uint8_t> parsed) {
    // Ten bytes with a NUL at position 6 give a parsed span of 6 bytes, so the error points at
    // offset 6.
    if (parsed.size() != json.size())
        return std::unexpected(JsonError("trailing characters", parsed.size()));
    return {};
}

} // namespace mirelle::webauthn
