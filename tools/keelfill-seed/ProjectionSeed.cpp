/*
 * Builds in memory, from one parsed JSON description, the files a seeded container holds, each as
 * a relative path with its complete text, and counts what it made. The three global members are
 * sealed whole with the given key, and the gate becomes a plain text file. Each vault becomes one
 * sealed file of its entries, and storedEntry first replaces every {"seal": …} request inside an
 * entry with a field envelope sealed by that entry's own key. Any failure returns a message naming
 * the place, such as "vaults[1].entries[0].password", and no partial projection. integerPastRange
 * walks the same input separately for integers past the signed 64-bit range.
 */
#include "tools/keelfill-seed/ProjectionSeed.h"

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "tools/keelfill-seed/SeedInput.h"

namespace keelfill::seed {

namespace {

using Error = std::unexpected<std::string>;

// The value as a signed 64-bit integer; nothing for any other value, a larger integer included.
std::optional<std::int64_t> signedInteger(const json::Value& value) {
    // An unsigned value such as 9223372036854775808, one past the signed maximum, gives nothing
    // instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    // Floating-point values fall through to nothing, so 3.0 is refused where an integer is
    // required.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Any object with a "seal" member counts as a request; whether the request is well formed is
// checked only in `seal`.
bool isSealRequest(const json::Value& value) {
    return value.is_object() && value.contains("seal");
}

std::optional<std::string> textMember(const json::Value& object, const char* key) {
    const auto text = json::stringMember(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The sealed field envelope of {"seal": text, "type": n}, sealed with the entry's key that a reader would choose.
std::expected<std::string, std::string> seal(const json::Value& request, const json::Value& entry,
                                             const std::string& where) {
    const auto plain = json::stringMember(request, "seal");
    if (!plain)
        return Error(where + ": \"seal\" must be a text");
    // Without "type" the envelope carries no "Type", and the key falls to "passwordKey" unless
    // "personalKey" is set.
    std::optional<std::int64_t> type;
    if (request.contains("type")) {
        type = signedInteger(request["type"]);
        if (!type)
            return Error(where + ": \"type\" must be an integer no larger than the projection can hold");
    }
    const auto personal = textMember(entry, "personalKey");
    std::optional<std::string> keyText;
    const char* keyName = nullptr;
    // An empty "personalKey" counts as unset. For example {"seal": "x", "type": 0} with no
    // personal key uses "sensitiveKey", while "type": 5 or no type uses "passwordKey".
    if (personal && !personal->empty())
        keyText = personal, keyName = "personalKey";
    else if (type && *type == 0)
        keyText = textMember(entry, "sensitiveKey"), keyName = "sensitiveKey";
    else
        keyText = textMember(entry, "passwordKey"), keyName = "passwordKey";
    if (!keyText || keyText->empty())
        return Error(fmt::format("{}: the entry has no {} to seal with", where, keyName));
    const auto keyBytes = EntryCryptor::decodeKey(*keyText);
    // A key that decodes to no bytes is refused in the same way as one that is not base64 at all.
    if (!keyBytes || keyBytes->empty())
        return Error(fmt::format("{}: the entry's {} is not base64", where, keyName));
    const auto cipher = VelloranCrypto::encrypt(
        std::span(reinterpret_cast<const std::uint8_t*>(plain->data()), plain->size()), *keyBytes);
    if (!cipher)
        return Error(where + ": the cipher library could not seal the value");
    // The result is the envelope's JSON text, for example {"Data": "<base64 cipher>", "Type": 0},
    // which then stands as the text value of the member.
    json::Value envelope = json::Value::object();
    envelope["Data"] = base64::encode(*cipher);
    if (type)
        envelope["Type"] = *type;
    return json::dump(envelope).value_or("");
}

// The entry as the vault file stores it: sealed values in place, "data" as text.
std::expected<json::Value, std::string> storedEntry(json::Value entry, const std::string& where) {
    if (!entry.is_object())
        return Error(where + ": an entry must be an object");
    for (auto& [name, value] : entry.items()) {
        // "data" is skipped here because its own members are sealed below, and the object as a
        // whole then becomes text.
        if (name == "data" || !isSealRequest(value))
            continue;
        auto sealed = seal(value, entry, where + "." + name);
        if (!sealed)
            return Error(sealed.error());
        value = *sealed;
    }
    // Only a "data" given as an object is rewritten; a "data" already given as text is stored as
    // it stands.
    if (auto it = entry.find("data"); it != entry.end() && it->is_object()) {
        json::Value data = *it;
        for (auto& [name, value] : data.items()) {
            if (!isSealRequest(value))
                continue;
            auto sealed = seal(value, entry, where + ".data." + name);
            if (!sealed)
                return Error(sealed.error());
            value = *sealed;
        }
        *it = json::dump(data).value_or("");
    }
    return entry;
}

// Seals one file's whole JSON text with the container key; a failure is reported as the file's
// path together with a hint about the cipher library.
std::expected<std::string, std::string> sealedText(const std::filesystem::path& file, const std::string& jsonText,
                                                   std::span<const std::uint8_t> key) {
    auto sealed = AutofillContainer::sealText(jsonText, key);
    if (!sealed)
        return Error("sealing " + file.string() + " failed (is libVelloranCrypto.so beside the program?)");
    return std::move(*sealed);
}

} // namespace

std::optional<std::string> integerPastRange(const json::Value& input) {
    // Held in a std::function so that the lambda can call itself for nested arrays and objects.
    const std::function<std::optional<std::string>(const json::Value&, const std::string&)> find =
        [&find](const json::Value& value, const std::string& where) -> std::optional<std::string> {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return numberPastRange(where.empty() ? "input" : where, std::to_string(value.get<std::uint64_t>()));
        // The marked binary holds the number's original text as bytes, which the message repeats.
        if (value.is_binary()) // a number parseInput() marked
            return numberPastRange(where.empty() ? "input" : where,
                                   std::string(value.get_binary().begin(), value.get_binary().end()));
        // The search is depth first, arrays in index order, and stops at the first find, so only
        // one offending number is ever reported.
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto found = find(value[i], fmt::format("{}[{}]", where, i)))
                    return found;
        } else if (value.is_object()) {
            for (const auto& [name, member] : value.items())
                if (auto found = find(member, where.empty() ? name : where + "." + name))
                    return found;
        }
        return std::nullopt;
    };
    return find(input, "");
}

std::expected<Projection, std::string> buildProjection(const json::Value& input, std::span<const std::uint8_t> key) {
    if (!input.is_object())
        return Error("the input must be a JSON object");
    Projection projection;
    auto& summary = projection.summary;
    const std::filesystem::path global = AutofillPaths::globalFolder;
    // Seals and appends one file, so the files come out in processing order: the global files,
    // then the gate, then the vaults in array order.
    const auto add = [&](std::filesystem::path file, const std::string& jsonText) -> std::expected<void, std::string> {
        auto sealed = sealedText(file, jsonText, key);
        if (!sealed)
            return Error(sealed.error());
        projection.files.emplace_back(std::move(file), std::move(*sealed));
        return {};
    };

    // The members are visited in this fixed order; an absent one is skipped, and each present one
    // adds one to globalFiles.
    const std::pair<const char*, const char*> globalFiles[] = {{"spaces", "spaces.wksp"},
                                                               {"credentials", "credentials.wksp"},
                                                               {"trustedCertificates", "trusted-certificates.wksp"}};
    for (const auto& [member, fileName] : globalFiles) {
        const auto it = input.find(member);
        if (it == input.end())
            continue;
        if (!it->is_object())
            return Error(fmt::format("\"{}\" must be an object", member));
        if (auto added = add(global / fileName, json::dump(*it).value_or("")); !added)
            return Error(added.error());
        ++summary.globalFiles;
    }

    // The gate is stored unsealed: an integer is written as its decimal text (7 becomes "7") and a
    // text as it stands.
    if (const auto it = input.find("gate"); it != input.end()) {
        std::string text;
        if (const auto number = signedInteger(*it))
            text = std::to_string(*number);
        else if (it->is_string())
            text = it->get<std::string>();
        else
            return Error("\"gate\" must be an integer or a text");
        projection.files.emplace_back(global / "lock.orrin", std::move(text));
        ++summary.globalFiles;
    }

    // Without "vaults" the projection holds only the global files found above.
    const auto vaults = input.find("vaults");
    if (vaults == input.end())
        return projection;
    if (!vaults->is_array())
        return Error("\"vaults\" must be an array");
    // Each vault has a file of its own: a second vault whose ids name the same file (the same ids, or ids that
    // differ only in characters that cannot stand in a file name) would replace the first one's entries.
    std::map<std::filesystem::path, std::size_t> vaultOfFile;
    for (std::size_t i = 0; i < vaults->size(); ++i) {
        const auto& vault = (*vaults)[i];
        const std::string where = fmt::format("vaults[{}]", i);
        if (!vault.is_object())
            return Error(where + " must be an object");
        const auto treeName = json::stringMember(vault, "tree");
        const auto tree = treeName ? AutofillPaths::treeFromRawValue(*treeName) : std::nullopt;
        if (!tree)
            return Error(where + ".tree must name one of the four tree folders");
        // Missing ids become empty texts before they are sanitized into the path.
        const auto userId = json::stringMember(vault, "userId").value_or("");
        const auto vaultId = json::stringMember(vault, "vaultId").value_or("");
        json::Value stored = json::Value::array();
        // A vault without "entries" still gets a file, holding an empty array.
        if (const auto entries = vault.find("entries"); entries != vault.end()) {
            if (!entries->is_array())
                return Error(where + ".entries must be an array");
            for (std::size_t j = 0; j < entries->size(); ++j) {
                auto entry = storedEntry((*entries)[j], fmt::format("{}.entries[{}]", where, j));
                if (!entry)
                    return Error(entry.error());
                stored.push_back(std::move(*entry));
                ++summary.entries;
            }
        }
        // The vault's file lies at <tree folder>/<sanitized userId>/<sanitized vaultId>.
        const auto file = std::filesystem::path(AutofillPaths::rawValue(*tree)) / AutofillPaths::sanitize(userId) /
                          AutofillPaths::sanitize(vaultId);
        // If vaults[3] maps to the same file as vaults[1], the message reads "vaults[3] and
        // vaults[1] would both be written to …".
        if (const auto [earlier, added] = vaultOfFile.emplace(file, i); !added)
            return Error(
                fmt::format("{} and vaults[{}] would both be written to {}", where, earlier->second, file.string()));
        if (auto added = add(file, json::dump(stored).value_or("")); !added)
            return Error(added.error());
        ++summary.vaultFiles;
    }
    return projection;
}

} // namespace keelfill::seed
