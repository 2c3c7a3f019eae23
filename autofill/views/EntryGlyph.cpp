/*
 * Picks the glyph and colour of a record's badge. byType maps the entry type and subtype to a
 * default glyph and tint. resolve then lets a custom image name override them: splitCustomName
 * cuts the name into words at capitals, the leading words look up a code point in the custom icon
 * table, and the last word names the colour. isDomainSupported separately tells which type and
 * subtype pairs may show a brand image instead of any glyph.
 */
#include "autofill/views/EntryGlyph.h"

#include <vector>

#include "autofill/support/Text.h"
#include "autofill/views/CustomIconCodepoints.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranTint.h"

namespace keelfill::views {

namespace {

constexpr std::int64_t websiteType = 5;
constexpr std::int64_t credentialType = 26;
constexpr std::int64_t informationType = 32;

// Comparing an empty optional with a number is false, so a missing type falls through every test
// to the no-data glyph in blue. A credential keeps the credential tint whatever its subtype. An
// information entry whose subtype is missing or not listed also ends on the no-data glyph.
EntryGlyph byType(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype) {
    namespace cp = VelloranCodepoint;
    if (type == websiteType)
        return {cp::entryInformationWeb, VelloranTint::sampleBlue()};
    if (type == credentialType) {
        // The base credential glyph stands when the subtype is missing or not one of the cases
        // below. A listed subtype swaps in its own glyph; for example, 25 gives the one-time-code
        // glyph.
        std::int64_t glyph = cp::credentialsBold;
        if (subtype) {
            switch (*subtype) {
            case 25:
                glyph = cp::entryOtp;
                break;
            case 39:
                glyph = cp::entryPasswordList;
                break;
            case 49:
                glyph = cp::apiKey;
                break;
            case 64:
                glyph = cp::entryCertificate;
                break;
            case 66:
                glyph = cp::entryPasskeyFido;
                break;
            default:
                break;
            }
        }
        return {glyph, VelloranTint::credential()};
    }
    if (type == informationType && subtype) {
        switch (*subtype) {
        case 1:
            return {cp::entryInformationAccount, VelloranTint::sampleBlue()};
        case 2:
            return {cp::entryInformationCreditCard, VelloranTint::sampleBlue()};
        case 4:
            return {cp::entryInformationBank, VelloranTint::sampleBlue()};
        case 9:
            return {cp::mail, VelloranTint::sampleBlue()};
        case 11:
            return {cp::entryInformationWeb, VelloranTint::sampleBlue()};
        default:
            break;
        }
    }
    return {cp::noDataEntryBold, VelloranTint::sampleBlue()};
}

bool startsWord(std::string_view character) {
    // Only the first scalar counts: an ASCII capital followed by a combining mark still starts a word.
    return !character.empty() && character[0] >= 'A' && character[0] <= 'Z';
}

} // namespace

std::optional<EntryGlyph::CustomName> EntryGlyph::splitCustomName(const std::string& imageName) {
    std::string name = imageName;
    std::erase(name, '[');
    std::erase(name, ']');
    if (name.empty())
        return std::nullopt;
    // A capital starts a new word, except as the very first character.
    std::vector<std::string> words;
    // Digits and lower-case letters join the word before them, so "SampleKey1Red" splits as
    // "Sample", "Key1", "Red". A name that does not start with a capital still opens its first
    // word with that character.
    for (const auto character : text::characters(name)) {
        if (words.empty() || startsWord(character))
            words.emplace_back(character);
        else
            words.back().append(character);
    }
    CustomName parts;
    // words holds at least one entry here, because the name is not empty. A single word such as
    // "Red" leaves the key empty and makes the whole name the colour word.
    parts.colorWord = words.back();
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        parts.key += words[i];
    return parts;
}

EntryGlyph EntryGlyph::resolve(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype,
                               const std::optional<std::string>& imageName, bool isDarkMode) {
    EntryGlyph glyph = byType(type, subtype);
    // An empty custom name is treated the same as no custom name, so the type's glyph and tint
    // stand unchanged.
    if (!imageName || imageName->empty())
        return glyph;
    const auto custom = splitCustomName(*imageName);
    if (!custom)
        return glyph;
    const auto& table = CustomIconCodepoints::table();
    // If the key is not in the table, the type's glyph stays but the colour below is still
    // replaced. For "[Unknown][Red]", the type's glyph is drawn in the colour of "Red".
    if (const auto found = table.find(custom->key); found != table.end())
        glyph.codepoint = found->second;
    glyph.color = VelloranTint::fromOverrideToken(custom->colorWord, isDarkMode);
    return glyph;
}

bool EntryGlyph::isDomainSupported(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype) {
    if (!type)
        return false;
    if (*type == websiteType)
        return true;
    // Only these pairs count: 26 with subtype 25, and 32 with subtype 11. Any other subtype, or a
    // missing one, compares unequal and gives false.
    if (*type == credentialType)
        return subtype == 25;
    if (*type == informationType)
        return subtype == 11;
    return false;
}

} // namespace keelfill::views
