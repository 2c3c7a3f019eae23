#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/extension_items/ExtensionItems.h"

namespace platform {

// A browser's JSON writer puts a string's lone surrogates (half of a UTF-16 pair, which a page's string may hold)
// into the text as escapes such as "\ud800". JSON allows them; the JSON library refuses them. Text with such escapes
// is read here with each lone surrogate held in its string as the three bytes of its generalised UTF-8 form (ED A0 80
// to ED BF BF), and written back as the escape it came as, so that a message is echoed as it was sent.
namespace LoneSurrogates {

// The value of JSON text that holds lone surrogate escapes in its strings and is valid JSON as it stands otherwise;
// nothing for any other text (text without lone surrogates too: the library reads that).
std::optional<Value> parse(std::string_view text);

// Compact JSON text of the value as Value::dump writes it (text that is not UTF-8 replaced), except that the
// generalised UTF-8 form of a surrogate in a string is written as its escape.
std::string dump(const Value& value);

} // namespace LoneSurrogates

} // namespace platform
