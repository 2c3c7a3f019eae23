#include "tools/keelfill-seed/ProjectionSeed.h"

#include <optional>

#include <fmt/format.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"

namespace keelfill::seed {

namespace {

using Error = std::unexpected<std::string>;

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
    std::optional<std::int64_t> type;
    if (request.contains("type")) {
        if (!request["type"].is_number_integer())
            return Error(where + ": \"type\" must be an integer");
        type = request["type"].get<std::int64_t>();
    }
    const auto personal = textMember(entry, "personalKey");
    std::optional<std::string> keyText;
    const char* keyName = nullptr;
    if (personal && !personal->empty())
        keyText = personal, keyName = "personalKey";
    else if (type && *type == 0)
        keyText = textMember(entry, "sensitiveKey"), keyName = "sensitiveKey";
    else
        keyText = textMember(entry, "passwordKey"), keyName = "passwordKey";
    if (!keyText || keyText->empty())
        return Error(fmt::format("{}: the entry has no {} to seal with", where, keyName));
    const auto keyBytes = EntryCryptor::decodeKey(*keyText);
    if (!keyBytes || keyBytes->empty())
        return Error(fmt::format("{}: the entry's {} is not base64", where, keyName));
    const auto cipher = VelloranCrypto::encrypt(
        std::span(reinterpret_cast<const std::uint8_t*>(plain->data()), plain->size()), *keyBytes);
    if (!cipher)
        return Error(where + ": the cipher library could not seal the value");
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
        if (name == "data" || !isSealRequest(value))
            continue;
        auto sealed = seal(value, entry, where + "." + name);
        if (!sealed)
            return Error(sealed.error());
        value = *sealed;
    }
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

std::expected<void, std::string> writeSealed(const std::filesystem::path& file, const std::string& jsonText,
                                             std::span<const std::uint8_t> key) {
    const auto sealed = AutofillContainer::sealText(jsonText, key);
    if (!sealed)
        return Error("sealing " + file.string() + " failed (is libVelloranCrypto.so beside the program?)");
    if (!ContainerFiles::createFolders(file.parent_path()) || !ContainerFiles::writeAtomically(file, *sealed))
        return Error("cannot write " + file.string());
    return {};
}

} // namespace

std::expected<Summary, std::string> writeProjection(const json::Value& input, const std::filesystem::path& root,
                                                    std::span<const std::uint8_t> key) {
    if (!input.is_object())
        return Error("the input must be a JSON object");
    Summary summary;
    std::error_code ec;
    const auto global = root / "global-autofill";
    std::filesystem::remove_all(global, ec);
    for (const auto tree : AutofillPaths::allTrees)
        std::filesystem::remove_all(root / AutofillPaths::rawValue(tree), ec);
    if (!ContainerFiles::createFolders(global))
        return Error("cannot create " + global.string());

    const std::pair<const char*, const char*> globalFiles[] = {{"spaces", "spaces.wksp"},
                                                               {"credentials", "credentials.wksp"},
                                                               {"trustedCertificates", "trusted-certificates.wksp"}};
    for (const auto& [member, fileName] : globalFiles) {
        const auto it = input.find(member);
        if (it == input.end())
            continue;
        if (!it->is_object())
            return Error(fmt::format("\"{}\" must be an object", member));
        if (auto written = writeSealed(global / fileName, json::dump(*it).value_or(""), key); !written)
            return Error(written.error());
        ++summary.globalFiles;
    }

    if (const auto it = input.find("gate"); it != input.end()) {
        std::string text;
        if (it->is_number_integer())
            text = std::to_string(it->get<std::int64_t>());
        else if (it->is_string())
            text = it->get<std::string>();
        else
            return Error("\"gate\" must be an integer or a text");
        if (!ContainerFiles::writeAtomically(global / "lock.orrin", text))
            return Error("cannot write the gate file");
        ++summary.globalFiles;
    }

    const auto vaults = input.find("vaults");
    if (vaults == input.end())
        return summary;
    if (!vaults->is_array())
        return Error("\"vaults\" must be an array");
    for (std::size_t i = 0; i < vaults->size(); ++i) {
        const auto& vault = (*vaults)[i];
        const std::string where = fmt::format("vaults[{}]", i);
        if (!vault.is_object())
            return Error(where + " must be an object");
        const auto treeName = json::stringMember(vault, "tree");
        const auto tree = treeName ? AutofillPaths::treeFromRawValue(*treeName) : std::nullopt;
        if (!tree)
            return Error(where + ".tree must name one of the four tree folders");
        const auto userId = json::stringMember(vault, "userId").value_or("");
        const auto vaultId = json::stringMember(vault, "vaultId").value_or("");
        json::Value stored = json::Value::array();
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
        const auto file =
            root / AutofillPaths::rawValue(*tree) / AutofillPaths::sanitize(userId) / AutofillPaths::sanitize(vaultId);
        if (auto written = writeSealed(file, json::dump(stored).value_or(""), key); !written)
            return Error(written.error());
        ++summary.vaultFiles;
    }
    return summary;
}

} // namespace keelfill::seed
