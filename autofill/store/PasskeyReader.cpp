/*
 * Turns a vault entry into a PasskeyRecord when it carries the fields a passkey needs. Both entry
 * kinds are mapped field by field onto an EntryView of references, so a single read function
 * checks them: a non-empty username and private key, and a credential id and user handle that
 * decode to bytes, or else nothing. The relying party comes from the entry's data object,
 * lowercased, and may be absent without failing the record. Records of AutofillEntry carry the
 * entry's three field keys and are marked not decrypted; those of ZorvexAutofillEntry carry no
 * keys and are marked decrypted.
 */
#include "autofill/store/PasskeyReader.h"

#include <string>

#include "autofill/support/Base64.h"
#include "autofill/support/Hex.h"
#include "autofill/support/Json.h"
#include "autofill/support/Text.h"
#include "platform/JsonNesting.h"

namespace keelfill::PasskeyReader {

namespace {

// What a passkey entry's data object says of its relying party.
struct PasskeyCredentials {
    std::optional<std::string> PasskeyRpID;
};
KEELFILL_JSON_FIELDS(PasskeyCredentials, PasskeyRpID)

struct PasskeyData {
    std::optional<PasskeyCredentials> Credentials;
};
KEELFILL_JSON_FIELDS(PasskeyData, Credentials)

std::optional<Bytes> uuidBytes(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(16);
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hex::digitValue(text[i]);
        const int low = hex::digitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

// Holds references only, so a view must not outlive the entry it was built from; each record call
// builds and uses one within the call.
struct EntryView {
    const std::optional<std::string>& id;
    const std::optional<std::string>& vaultId;
    const std::optional<std::string>& name;
    const std::optional<SecretString>& data;
    const std::optional<std::string>& label;
    const std::optional<std::string>& url;
    const std::optional<std::string>& username;
    const std::optional<SecretString>& privateKey;
    const std::optional<std::string>& passkeyID;
    const std::optional<std::string>& userHandle;
};

// The keys are taken by value so they can be moved into the record.
std::optional<PasskeyRecord> read(const EntryView& entry, EntryCryptor::Keys keys, bool isDecrypted) {
    if (!entry.username || entry.username->empty())
        return std::nullopt;
    if (!entry.privateKey || entry.privateKey->empty())
        return std::nullopt;
    if (!entry.passkeyID)
        return std::nullopt;
    auto credentialId = decodeCredentialId(*entry.passkeyID);
    if (!credentialId)
        return std::nullopt;
    if (!entry.userHandle)
        return std::nullopt;
    auto userHandle = decodeBinary(*entry.userHandle);
    if (!userHandle)
        return std::nullopt;

    PasskeyRecord record;
    // A missing id, vault id or name becomes an empty text, and an empty URL leaves the host
    // unset.
    record.entryId = entry.id.value_or("");
    record.vaultId = entry.vaultId.value_or("");
    record.name = entry.name.value_or("");
    record.displayName = *entry.username;
    record.credentialId = std::move(*credentialId);
    record.userHandle = std::move(*userHandle);
    record.privateKey = *entry.privateKey;
    record.keys = std::move(keys);
    record.isDecrypted = isDecrypted;
    if (entry.url && !entry.url->empty())
        record.host = *entry.url;
    record.corvel = entry.label;
    // A missing data object only leaves relyingParty empty; the record is still returned.
    record.relyingParty = relyingParty(entry.data ? std::optional<std::string_view>(*entry.data) : std::nullopt);
    return record;
}

// The empty vault id bound into the view for an AutofillEntry; it lives at namespace scope so the
// reference outlives each call.
const std::optional<std::string> none;

} // namespace

// The dashed UUID form is tried first, so such an id yields its 16 bytes; any other text is read
// as base64.
std::optional<Bytes> decodeCredentialId(std::string_view text) {
    if (auto bytes = uuidBytes(text))
        return bytes;
    return decodeBinary(text);
}

// First plain base64::decode; failing that, "-" and "_" become "+" and "/" and pads are added up
// to a multiple of four, so "ab_" becomes "ab/=". An empty result counts as failure, so an empty
// text gives nothing.
std::optional<Bytes> decodeBinary(std::string_view text) {
    if (auto bytes = base64::decode(text); bytes && !bytes->empty())
        return bytes;
    std::string normalised(text);
    for (auto& c : normalised) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (normalised.size() % 4 != 0)
        normalised.push_back('=');
    if (auto bytes = base64::decode(normalised); bytes && !bytes->empty())
        return bytes;
    return std::nullopt;
}

std::optional<std::string> relyingParty(std::optional<std::string_view> data) {
    if (!data)
        return std::nullopt;
    // Read without a tree of the whole object, whose other texts may be secrets. Deeper nesting than a parsed tree
    // takes, or a "Credentials" or "PasskeyRpID" of another type, names no relying party.
    if (platform::jsonNestsDeeperThan(*data, json::maxNesting))
        return std::nullopt;
    const auto parsed = json::decode<PasskeyData>(*data);
    if (!parsed || !parsed->Credentials || !parsed->Credentials->PasskeyRpID ||
        parsed->Credentials->PasskeyRpID->empty())
        return std::nullopt;
    // Lowercased, so callers get one form whatever case the entry stored.
    return text::lower(*parsed->Credentials->PasskeyRpID);
}

std::optional<PasskeyRecord> record(const AutofillEntry& entry) {
    const EntryView view{entry.id,  none,           entry.name,       entry.data,      entry.corvel,
                         entry.url, entry.username, entry.privateKey, entry.passkeyID, entry.userHandle};
    return read(view, EntryCryptor::Keys{entry.passwordKey, entry.sensitiveKey, entry.personalKey}, false);
}

std::optional<PasskeyRecord> record(const ZorvexAutofillEntry& entry) {
    const EntryView view{entry.entryId, entry.vaultId,  entry.name,       entry.data,      entry.zorvex,
                         entry.url,     entry.username, entry.privateKey, entry.passkeyID, entry.userHandle};
    return read(view, EntryCryptor::Keys{}, true);
}

} // namespace keelfill::PasskeyReader
