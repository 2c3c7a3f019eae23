/*
 * Implements the package's text rules over ICU, with ASCII shortcuts wherever plain byte logic
 * gives the same answer. The comparing functions first bring both sides to one normal form through
 * normalized, which returns a view of either the input or a caller-owned buffer, so that buffer
 * must outlive the view. Questions about character boundaries go through one ICU break iterator
 * per thread. BreakScope points that iterator at one text, and Boundaries sets it up only when a
 * non-ASCII byte is involved. Trimming walks code points from both ends with utf8::next and
 * previousStart.
 */
#include "autofill/support/Text.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "autofill/support/Utf8.h"

namespace keelfill::text {
namespace {

// The root locale: case mapping never follows the user's language.
constexpr const char* rootLocale = "";

bool isAscii(std::string_view text) noexcept {
    // Bytes below 0x80 are whole code points on their own, which is what lets the ASCII shortcuts
    // skip ICU.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::StringPiece piece(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

template <class Map> std::string mapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    map(piece(text), sink, status);
    if (U_FAILURE(status))
        return std::string(text); // only on memory exhaustion
    return out;
}

const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    // A function-local static, so the lookup happens once, on the first call, with thread-safe
    // initialisation.
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return *instance;
}

const icu::Normalizer2& nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return *instance;
}

// The text in the normal form: a view of the text itself when it is already normalised, else of buffer.
std::string_view normalized(const icu::Normalizer2& form, std::string_view text, std::string& buffer) {
    // ASCII text is its own NFC and NFD, so it is returned without asking ICU.
    if (isAscii(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // The quick check avoids any copy when the input is already in the requested form.
    if (form.isNormalizedUTF8(piece(text), status) && U_SUCCESS(status))
        return text;
    buffer.clear();
    // Normalising may lengthen the text, so half as much again is reserved; the sink still grows
    // the buffer past that if needed.
    buffer.reserve(text.size() + text.size() / 2);
    icu::StringByteSink<std::string> sink(&buffer);
    status = U_ZERO_ERROR;
    form.normalizeUTF8(0, piece(text), sink, nullptr, status);
    // On failure the caller compares the text as it stands instead of failing the whole call.
    if (U_FAILURE(status))
        return text;
    return buffer;
}

// A character break iterator per thread: creating one is costly, resetting its text is cheap.
icu::BreakIterator* characterIterator() {
    // Built once per thread on first use; a null result is caught by BreakScope, which then
    // reports not ok.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return iterator.get();
}

// Points the iterator at UTF-8 text; its positions are then byte offsets.
class BreakScope {
public:
    explicit BreakScope(std::string_view text) : iterator_(characterIterator()) {
        UErrorCode status = U_ZERO_ERROR;
        // The UText wraps the caller's bytes without copying them, so the viewed text must outlive
        // the scope.
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        // Every scope on a thread retargets the same iterator, so a scope must not be used after
        // another has been created on that thread.
        if (iterator_)
            iterator_->setText(&utext_, status);
        ok_ = iterator_ && U_SUCCESS(status);
    }
    ~BreakScope() { utext_close(&utext_); }
    BreakScope(const BreakScope&) = delete;
    BreakScope& operator=(const BreakScope&) = delete;

    bool ok() const { return ok_; }
    icu::BreakIterator& iterator() { return *iterator_; }

private:
    UText utext_ = UTEXT_INITIALIZER;
    icu::BreakIterator* iterator_;
    bool ok_ = false;
};

// Answers whether a character boundary lies at a byte offset of one text; sets up the iterator only when the
// bytes around an offset are not both ASCII.
class Boundaries {
public:
    explicit Boundaries(std::string_view text) : text_(text) {}

    bool at(std::size_t pos) {
        // Offset 0, the end and anything past it always count as boundaries, so matches at either
        // end need no iterator.
        if (pos == 0 || pos >= text_.size())
            return true;
        const auto before = static_cast<unsigned char>(text_[pos - 1]);
        const auto here = static_cast<unsigned char>(text_[pos]);
        if (before < 0x80 && here < 0x80) // ASCII pairs break everywhere except inside CR LF
            return !(before == '\r' && here == '\n');
        // The iterator is set up at most once per Boundaries and reused for every later offset.
        if (!scope_)
            scope_.emplace(text_);
        // Without a working iterator every offset counts as a boundary, so matching falls back to
        // plain byte matching.
        if (!scope_->ok())
            return true;
        return scope_->iterator().isBoundary(static_cast<int32_t>(pos));
    }

private:
    std::string_view text_;
    std::optional<BreakScope> scope_;
};

bool isBoundary(std::string_view text, std::size_t pos) {
    return Boundaries(text).at(pos);
}

// The start of the code point that ends at offset end (end > 0).
std::size_t previousStart(std::string_view text, std::size_t end) noexcept {
    std::size_t start = end - 1;
    // Step back over at most three continuation bytes (10xxxxxx), the most a four-byte sequence
    // has. For "é" (C3 A9) with end 2, start moves from 1 to 0.
    for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i)
        --start;
    // Accept the step back only when it decodes to exactly this code point.
    std::size_t probe = start;
    utf8::next(text, probe);
    // Decoding from 0 in that example stops at 2, so 0 is returned. When decoding does not land on
    // end, the byte at end - 1 is taken as a code point on its own.
    return probe == end ? start : end - 1;
}

// Strips code points of the class from the front by decoding forward, then from the back with
// previousStart. The back loop stops at begin, so a text made wholly of the class gives an empty
// view.
template <class Pred> std::string_view trim(std::string_view text, Pred inClass) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!inClass(utf8::next(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previousStart(text, end);
        std::size_t probe = start;
        if (!inClass(utf8::next(text, probe)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

char32_t firstCodePoint(std::string_view character) noexcept {
    // Returns 0 for the empty text; isNumber and isLetter reject empty input before calling this.
    if (character.empty())
        return 0;
    std::size_t offset = 0;
    return utf8::next(character, offset);
}

// True when any code point has the Cased property, so a base letter followed by a combining mark
// still counts.
bool hasCased(std::string_view character) {
    std::size_t offset = 0;
    while (offset < character.size()) {
        if (u_hasBinaryProperty(static_cast<UChar32>(utf8::next(character, offset)), UCHAR_CASED))
            return true;
    }
    return false;
}

} // namespace

std::string lower(std::string_view text) {
    // For ASCII, root-locale lower-casing is just the A to Z shift, so ICU is skipped.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return mapCase(text, [](icu::StringPiece src, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToLower(rootLocale, 0, src, sink, nullptr, status);
    });
}

std::string upper(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return mapCase(text, [](icu::StringPiece src, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper(rootLocale, 0, src, sink, nullptr, status);
    });
}

std::string titlecase(std::string_view character) {
    // The whole text is one unit and nothing after its first cased letter is lower-cased.
    return mapCase(character, [](icu::StringPiece src, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToTitle(rootLocale, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE, nullptr, src, sink,
                                  nullptr, status);
    });
}

std::string nfc(std::string_view text) {
    std::string buffer;
    const std::string_view result = normalized(nfcInstance(), text, buffer);
    // When normalized answered with the buffer, the buffer is moved out; otherwise the input was
    // already NFC and is copied once.
    return result.data() == buffer.data() ? std::move(buffer) : std::string(result);
}

bool equal(std::string_view a, std::string_view b) {
    // Identical bytes are equal in any form. Two different ASCII texts can never become equal,
    // because normalising leaves ASCII unchanged.
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    std::string bufferA, bufferB;
    return normalized(nfdInstance(), a, bufferA) == normalized(nfdInstance(), b, bufferB);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty())
        return true;
    std::string bufferT, bufferP;
    const auto t = normalized(nfdInstance(), text, bufferT);
    const auto p = normalized(nfdInstance(), prefix, bufferP);
    // A byte prefix in NFD is not enough. With text "e" plus a combining accent and prefix "e",
    // starts_with holds, but offset 1 is no boundary because the accent belongs to the same
    // character, so the result is false.
    return t.starts_with(p) && isBoundary(t, p.size());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    if (suffix.empty())
        return true;
    std::string bufferT, bufferS;
    const auto t = normalized(nfdInstance(), text, bufferT);
    const auto s = normalized(nfdInstance(), suffix, bufferS);
    // The match must start at a character boundary of the text; its end is the end of the text,
    // which is always one.
    return t.ends_with(s) && isBoundary(t, t.size() - s.size());
}

bool contains(std::string_view text, std::string_view part) {
    if (part.empty())
        return true;
    std::string bufferT, bufferP;
    const auto t = normalized(nfdInstance(), text, bufferT);
    const auto p = normalized(nfdInstance(), part, bufferP);
    Boundaries boundaries(t);
    // Every occurrence of the bytes is tried, not only the first. One that cuts through a
    // character is skipped, and the search resumes one byte later.
    for (std::size_t at = t.find(p); at != std::string_view::npos; at = t.find(p, at + 1)) {
        if (boundaries.at(at) && boundaries.at(at + p.size()))
            return true;
    }
    return false;
}

std::strong_ordering compare(std::string_view a, std::string_view b) {
    std::string bufferA, bufferB;
    const auto x = normalized(nfcInstance(), a, bufferA);
    const auto y = normalized(nfcInstance(), b, bufferB);
    const int c = x.compare(y); // char_traits<char> compares as unsigned bytes: UTF-8 byte order is code point order
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::string orderKey(std::string_view text) {
    // This is the same normal form compare uses, so plain string comparison of these keys agrees
    // with compare.
    return nfc(text);
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // In ASCII the only character longer than one byte is CR LF, so every other byte is a
            // character of its own.
            const std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            out.push_back(text.substr(i, n));
            i += n - 1;
        }
        return out;
    }
    BreakScope scope(text);
    // Without a working iterator the whole text is returned as one character.
    if (!scope.ok())
        return {text};
    auto& it = scope.iterator();
    // first() is 0 and each next() is the following boundary as a byte offset, so consecutive
    // pairs mark out the clusters until DONE.
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return out;
}

std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t count = text.size();
        // Each CR LF pair counts once: "a\r\nb" has 4 bytes and 3 characters.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\r' && text[i + 1] == '\n')
                --count;
        return count;
    }
    return characters(text).size();
}

std::string_view lastCharacters(std::string_view text, std::size_t n) {
    const auto chars = characters(text);
    if (n >= chars.size())
        return text;
    // For n of zero, the empty view at the end of text keeps its data pointer inside the text.
    if (n == 0)
        return text.substr(text.size());
    const auto& first = chars[chars.size() - n];
    // The view runs from the n-th character counted from the end to the end of the text: for "abc"
    // and n = 2 it is "bc".
    return text.substr(static_cast<std::size_t>(first.data() - text.data()));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    // cut closes the piece ending at at and starts the next one at next. Empty pieces are dropped,
    // so "a,,b," split on "," gives "a" and "b".
    auto cut = [&](std::size_t at, std::size_t next) {
        if (at > pieceStart)
            pieces.push_back(text.substr(pieceStart, at - pieceStart));
        pieceStart = next;
    };
    if (isAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A CR LF pair is one character, so neither half of it is a separator on its own.
            const bool inPair = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                                (text[i] == '\n' && i > 0 && text[i - 1] == '\r');
            if (text[i] == separator && !inPair)
                cut(i, i + 1);
        }
    } else {
        for (const auto character : characters(text)) {
            if (character.size() == 1 && character[0] == separator) {
                const auto at = static_cast<std::size_t>(character.data() - text.data());
                cut(at, at + 1);
            }
        }
    }
    // The final cut adds the piece after the last separator, when that piece is not empty.
    cut(text.size(), text.size());
    return pieces;
}

bool isLowercase(std::string_view character) {
    // In well-formed UTF-8 a one-byte character is ASCII, so the range a to z alone decides.
    if (character.size() == 1)
        return character[0] >= 'a' && character[0] <= 'z';
    // Both mappings are checked. "ǅ" is cased, but lower-casing changes it too, so it is neither
    // lower-case nor upper-case.
    return hasCased(character) && upper(character) != character && lower(character) == character;
}

bool isUppercase(std::string_view character) {
    if (character.size() == 1)
        return character[0] >= 'A' && character[0] <= 'Z';
    return hasCased(character) && lower(character) != character && upper(character) == character;
}

bool isNumber(std::string_view character) {
    if (character.empty())
        return false;
    // Only the first code point is examined, so a digit carrying a combining mark still counts as
    // a number.
    return u_getIntPropertyValue(static_cast<UChar32>(firstCodePoint(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(std::string_view character) {
    if (character.empty())
        return false;
    return u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_ALPHABETIC);
}

bool isWhitespace(char32_t cp) noexcept {
    // In ASCII only space and tab count; line breaks are left to isWhitespaceOrNewline.
    if (cp < 0x80)
        return cp == ' ' || cp == '\t';
    return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t cp) noexcept {
    return isWhitespace(cp) || (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isAlphanumeric(char32_t cp) noexcept {
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    // One mask test covers every subcategory of letters, marks and numbers.
    return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string_view trimWhitespace(std::string_view text) noexcept {
    return trim(text, isWhitespace);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept {
    return trim(text, isWhitespaceOrNewline);
}

std::optional<std::int64_t> parseInt64(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate negatively: the negative range is one larger.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // The check tests value * 10 - digit >= min by dividing, so the test itself cannot
        // overflow. With value -922337203685477580 and digit 8, (min + 8) / 10 is
        // -922337203685477580, so the digit is accepted and value becomes min. Digit 9 gives
        // -922337203685477579 and is rejected.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // min has no positive counterpart, so "9223372036854775808" is rejected while
        // "-9223372036854775808" is accepted.
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace keelfill::text
