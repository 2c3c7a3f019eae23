#pragma once

// The text rules every autofill subsystem follows, over ICU:
// - case mapping by the default (root) Unicode rules, never the user's locale;
// - equality, prefix, suffix and substring tests under canonical equivalence, case-sensitive (lower-case both
//   sides first where a rule says so), and only at character boundaries;
// - ordering by code points after canonical composition (NFC), not a locale's collation;
// - a "character" is an extended grapheme cluster, and lengths count characters.
//
// Texts are UTF-8. They are expected to be well-formed (bytes from outside become text through utf8::decode);
// an ill-formed sequence is treated as U+FFFD.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill::text {

// ---- case mapping (full mappings, so one character may become several: "ß" upper-cases to "SS")

std::string lower(std::string_view text);
std::string upper(std::string_view text);
// The title-case mapping of one character (the first letter of a capitalised word: "ǆ" gives "ǅ").
std::string titlecase(std::string_view character);

// ---- canonical equivalence

// The canonical composition (NFC) of the text.
std::string nfc(std::string_view text);

bool equal(std::string_view a, std::string_view b);
// Whether text starts (ends) with the characters of prefix (suffix): "e" is not a prefix of "é", even when the
// latter is written as "e" and a combining accent. The empty text is a prefix and a suffix of every text.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
// Whether the characters of part occur in text as a run of whole characters. The empty part occurs in every text.
bool contains(std::string_view text, std::string_view part);

// ---- ordering

// Code point by code point after NFC; canonically equivalent texts compare equal.
std::strong_ordering compare(std::string_view a, std::string_view b);
// A key whose plain byte order is that order (the NFC form: UTF-8 byte order is code point order). For sorting many
// texts, compute each key once.
std::string orderKey(std::string_view text);

// ---- characters

// The characters (extended grapheme clusters) of the text, as views into it.
std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
// The last n characters (all of the text when it has fewer).
std::string_view lastCharacters(std::string_view text, std::size_t n);
// Cuts the text at every character that is exactly the ASCII separator and drops the empty pieces. A separator
// that carries a combining mark is not a separator.
std::vector<std::string_view> split(std::string_view text, char separator);

// Properties of one character, by its Unicode properties:
// lower-case: it is cased, upper-casing changes it and lower-casing does not (upper-case the reverse);
// number: its first code point has a numeric type; letter: its first code point is alphabetic.
bool isLowercase(std::string_view character);
bool isUppercase(std::string_view character);
bool isNumber(std::string_view character);
bool isLetter(std::string_view character);

// ---- code point classes

// White space without line breaks: the space separators (general category Zs) and the tab.
bool isWhitespace(char32_t codePoint) noexcept;
// White space and line breaks: the above plus U+000A to U+000D, U+0085, U+2028 and U+2029 (the Unicode White_Space
// property).
bool isWhitespaceOrNewline(char32_t codePoint) noexcept;
// Letters, marks and digits of every script (general categories L, M and N).
bool isAlphanumeric(char32_t codePoint) noexcept;

// The text without leading and trailing code points of the class.
std::string_view trimWhitespace(std::string_view text) noexcept;
std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept;

// ---- numbers

// A base-10 integer: an optional "+" or "-", then one or more ASCII digits and nothing else, within the range of
// a signed 64-bit integer. "-0" is 0.
std::optional<std::int64_t> parseInt64(std::string_view text) noexcept;

} // namespace keelfill::text
