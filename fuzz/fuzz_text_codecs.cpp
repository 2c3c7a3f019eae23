// Outside bytes through the shared decoders: base64 in its variants, the percent codec of sealed files, UTF-8
// decoding, typed JSON reading, and the text rules on whatever text those let through. Besides crashes it checks
// the round trips and invariants the callers rely on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "autofill/support/Base64.h"
#include "autofill/support/DartUri.h"
#include "autofill/support/Json.h"
#include "autofill/support/PercentCodec.h"
#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "fuzz/FuzzCheck.h"

namespace {

// A record shape like the projection's, to drive the typed reader over nesting and every field kind.
struct Folder {
    std::optional<std::string> id;
    std::optional<std::string> name;
};
// Lists Folder's members for the typed JSON reading and writing that jsonChecks drives.
KEELFILL_JSON_FIELDS(Folder, id, name)

struct Entry {
    std::optional<std::string> id;
    std::optional<std::string> data;
    std::optional<std::int64_t> type;
    std::optional<int> subtype;
    std::optional<bool> canAdd;
    std::optional<double> ratio;
    std::optional<std::vector<Folder>> folders;
    std::optional<Folder> home;
    // Holds any JSON value as it stands, so arbitrary nesting inside a typed record goes through
    // the same round trips.
    std::optional<keelfill::json::Value> extra;
};
KEELFILL_JSON_FIELDS(Entry, id, data, type, subtype, canAdd, ratio, folders, home, extra)

using keel::fuzz::check;

// Input accepted by any of the four alphabet and padding pairs must survive encode followed by the
// default decode, with decodeSecret giving the same bytes. The raw input must survive encode and
// decode too, whether or not it is valid base64.
void base64Checks(std::string_view input) {
    using namespace keelfill::base64;
    for (const auto alphabet : {Alphabet::standard, Alphabet::standardOrUrlSafe}) {
        for (const auto padding : {Padding::required, Padding::optional}) {
            const auto bytes = decode(input, {alphabet, padding});
            if (!bytes)
                continue;
            const auto again = decode(encode(*bytes));
            check(again && *again == *bytes);
            const auto secret = decodeSecret(input, {alphabet, padding});
            // The four-iterator std::equal also fails when the lengths differ, so a shorter or
            // longer secret is caught.
            check(secret && std::equal(secret->begin(), secret->end(), bytes->begin(), bytes->end()));
        }
    }
    const auto encoded = encode(input);
    const auto back = decode(encoded);
    check(back && std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == input);
}

// Decoded components must be valid UTF-8 and must round trip; encoded output must be pure ASCII.
void percentChecks(std::string_view input) {
    using namespace keelfill;
    if (const auto decoded = DartUri::decodeComponent(input)) {
        check(utf8::isValid(*decoded));
        check(DartUri::decodeComponent(DartUri::encodeComponent(*decoded)) == *decoded);
    }
    const auto encoded = DartUri::encodeComponent(input);
    for (const char c : encoded)
        check(static_cast<unsigned char>(c) < 0x80);
    // Only valid input must come back, since decodeComponent is checked above to produce valid
    // UTF-8 and nothing else.
    if (utf8::isValid(input))
        check(DartUri::decodeComponent(encoded) == std::string(input));
    const auto allowed = percent::encode(input, [](char32_t c) { return text::isAlphanumeric(c); });
    check(utf8::isValid(allowed));
}

// Gets only valid UTF-8. Its characters must join back to t, and the search, trim, split and NFC
// rules must agree with that split.
void textChecks(std::string_view t) {
    using namespace keelfill;
    const auto chars = text::characters(t);
    std::string joined;
    for (const auto c : chars) {
        check(!c.empty());
        joined += c;
        text::isLowercase(c);
        text::isUppercase(c);
        text::isNumber(c);
        text::isLetter(c);
        text::titlecase(c);
    }
    check(joined == t);
    check(text::characterCount(t) == chars.size());
    if (!chars.empty()) {
        check(text::hasPrefix(t, chars.front()));
        check(text::hasSuffix(t, chars.back()));
        check(text::contains(t, chars[chars.size() / 2]));
        // lastCharacters must cut at the same boundary as characters, so its last piece matches.
        check(text::lastCharacters(t, 1) == chars.back());
    }
    const auto composed = text::nfc(t);
    check(utf8::isValid(composed));
    check(text::equal(t, composed));
    check(text::compare(t, composed) == std::strong_ordering::equal);
    check(text::hasPrefix(t, t) && text::hasSuffix(t, t) && text::contains(t, t));
    check(utf8::isValid(text::lower(t)) && utf8::isValid(text::upper(t)));
    const auto trimmed = text::trimWhitespaceAndNewlines(t);
    check(t.find(trimmed) != std::string_view::npos);
    // Trimming only whitespace removes no more than also trimming newlines, so its result is at
    // least as long.
    check(text::trimWhitespace(t).size() >= trimmed.size());
    for (const auto piece : text::split(t, '.'))
        check(!piece.empty());
    text::parseInt64(t);
}

// Reading straight from the text follows the rules of reading the parsed tree: the same result, or nothing for both.
template <class T> void sameAsTree(std::string_view input, const std::optional<keelfill::json::Value>& value) {
    using namespace keelfill;
    // When parsing failed, viaTree is empty and the direct decode must fail too; when both succeed
    // they are compared by their written JSON.
    const auto direct = json::decode<T>(input);
    const auto viaTree = value ? json::read<T>(*value) : std::nullopt;
    check(direct.has_value() == viaTree.has_value());
    if (direct)
        check(json::write(*direct) == json::write(*viaTree));
}

void jsonChecks(std::string_view input) {
    using namespace keelfill;
    const auto value = json::parse(input);
    if (value) {
        // The dump must parse and dump to itself, so dump reaches a fixed form after one pass even
        // where it differs from the input.
        const auto dumped = json::dump(*value);
        check(dumped.has_value());
        const auto reparsed = json::parse(*dumped);
        check(reparsed && json::dump(*reparsed) == dumped);
        json::stringMember(*value, "data");
        json::objectMember(*value, "Credentials");
    } else {
        // Text that does not parse as a value must not parse as a container either.
        check(!json::parseContainer(input));
    }
    sameAsTree<std::vector<Entry>>(input, value);
    sameAsTree<Entry>(input, value);
    if (const auto entries = json::decode<std::vector<Entry>>(input)) {
        // What was read writes back to something that reads the same.
        const auto rewritten = json::read<std::vector<Entry>>(json::write(*entries));
        check(rewritten && rewritten->size() == entries->size());
    }

    // A data object's members as the tree shows them.
    const auto members = json::TextMembers::parse(input);
    // TextMembers reads exactly the inputs that parse to a JSON object, and each key in the tree
    // must be found with the same text stringMember gives.
    check(members.has_value() == (value && value->is_object()));
    if (members) {
        for (const auto& item : value->items()) {
            check(members->has(item.key()));
            check(members->text(item.key()) == json::stringMember(*value, item.key()));
        }
        check(!members->has("\xFF"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes are viewed, not copied, and need no NUL; size zero gives an empty view.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    base64Checks(input);
    percentChecks(input);

    const bool valid = keelfill::utf8::isValid(input);
    // isValid and decode must agree; decodeLossy must always give valid UTF-8 and must change
    // nothing in input that was already valid.
    check(valid == keelfill::utf8::decode(input).has_value());
    const auto lossy = keelfill::utf8::decodeLossy(input);
    check(keelfill::utf8::isValid(lossy));
    if (valid)
        check(lossy == input);
    // Invalid input reaches the text rules only in its lossy form, which is why textChecks may
    // assume valid UTF-8.
    textChecks(valid ? input : std::string_view(lossy));

    jsonChecks(input);
    return 0;
}
