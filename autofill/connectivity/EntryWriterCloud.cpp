// Saves into cloud workspaces: the secret sealed with a fresh password key, the connection data sealed with the
// workspace key, both entry keys in the metadata, one PUT to the vault's entry.

#include <fmt/format.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/CorvelHash.h"
#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/store/AutofillReader.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Text.h"

namespace keelfill::EntryWriter {

namespace {

using namespace detail;

// The two fresh 32-byte keys of one entry: password seals the secret, and both go base64-encoded
// into the metadata.
struct EntryKeys {
    SecretBytes password;
    SecretBytes sensitive;
};

std::optional<EntryKeys> generateEntryKeys() {
    // Both keys must exist, or no entry is made: the first failure returns nullopt.
    auto password = VelloranCrypto::generateKey(32);
    if (!password)
        return std::nullopt;
    auto sensitive = VelloranCrypto::generateKey(32);
    if (!sensitive)
        return std::nullopt;
    return EntryKeys{std::move(*password), std::move(*sensitive)};
}

json::Value metadata(std::string_view name, const EntryKeys& keys) {
    // The numbers are the fixed values these saves send; only name and the two keys vary. The
    // permissions start empty.
    return json::Value{
        {"name", name},
        {"connectionType", 5},
        {"type", 0},
        {"version", 1},
        {"vaultVersion", 6},
        {"passwordKey", base64::encode(keys.password)},
        {"sensitiveKey", base64::encode(keys.sensitive)},
        {"permissions", json::Value{{"groups", json::Value::object()}, {"users", json::Value::object()}}}};
}

// What is left once the payload is built: the PUT, its answer, and the record to keep locally on success.
struct PreparedPut {
    // The same id that the body carries and that appears in the URL path.
    std::string entryId;
    // Request body text; it holds the sealed data and both entry keys.
    SecretString bodyText;
    // The entry's URL under the vault's entries path.
    Url url;
};

// Steps shared by both cloud saves from the API base on. `connectionText` is absent when the connection data
// could not be written as JSON; that counts as a body that cannot be built.
std::expected<PreparedPut, Stage> preparePut(const WorkspaceCredential& credential, std::string_view vaultId,
                                             const std::string& entryId, const json::Value& body,
                                             bool payloadWritable) {
    // A missing or empty API base is reported first, as its own stage, so that callers can tell it
    // apart from a body that cannot be built.
    if (!credential.apiBase || credential.apiBase->empty())
        return std::unexpected(Stage::apiBase);
    const auto bodyText = json::dump(body);
    if (!bodyText || !payloadWritable)
        return std::unexpected(Stage::build);
    // The API base is used as a prefix with no separator added. A base ending in "/", such as
    // "base/", gives "base/vaults/V1/entries/E1".
    auto url = Url::forRequest(fmt::format("{}vaults/{}/entries/{}", *credential.apiBase, vaultId, entryId),
                               {vaultId, entryId});
    if (!url)
        return std::unexpected(Stage::build);
    return PreparedPut{entryId, SecretString(*bodyText), std::move(*url)};
}

std::optional<Failure> put(const PreparedPut& prepared, std::span<const std::uint8_t> workspaceKey,
                           std::string_view accessToken) {
    auto request = AutofillNetwork::jsonRequest(prepared.url, "PUT", prepared.bodyText.view(), accessToken);
    // The corvel-hash header is added only when the workspace key has 32 bytes. send then judges
    // the answer by its status.
    return send(CorvelHash::adding(workspaceKey, std::move(request)));
}

} // namespace

SaveResult saveCloud(const Draft& draft, const AutofillSpace& space, const WorkspaceCredential& credential,
                     std::string_view accessToken, std::span<const std::uint8_t> autofillKey) {
    // The workspace key seals the connection data and gives the request its tag, so without it
    // nothing can be sent.
    const auto workspaceKey = credential.workspaceKeyData();
    if (!workspaceKey) {
        ExtensionTrace::Step("save: cloud has no workspace key");
        return std::unexpected(Failure::of(Failure::Case::noWorkspaceKey));
    }
    const auto keys = generateEntryKeys();
    if (!keys) {
        ExtensionTrace::Step("save: generateKey failed");
        return std::unexpected(Failure::of(Failure::Case::cannotGenerateKeys));
    }
    // Only the password is sealed with the entry's password key; everything else in the connection
    // is sealed with the workspace key.
    const auto sealedPassword = VelloranCrypto::encrypt(bytesOf(draft.password.view()), keys->password);
    if (!sealedPassword) {
        ExtensionTrace::Step("save: sealing the password failed");
        return std::unexpected(Failure::of(Failure::Case::cannotSealPassword));
    }
    // The id is drawn only after every earlier step has succeeded.
    const std::string entryId = newEntryId();
    // The sealed password is used twice: in the envelope sent now and in the local envelope
    // written after success.
    const std::string sealedData = base64::encode(*sealedPassword);

    // The envelope is JSON text nested as a string value under "SafePassword", not as an object.
    const std::string envelope = jsonText(json::Value{{"Data", sealedData}, {"Type", 1}});
    const json::Value connection{{"WebBrowserUrl", draft.url},
                                 {"ConnectionType", 5},
                                 {"ID", entryId},
                                 {"Name", draft.name},
                                 {"Web", json::Value{{"SafePassword", envelope}, {"UserName", draft.username}}}};
    const auto connectionText = json::dump(connection);
    // The "{}" fallback only lets sealing go ahead. Because connectionText is absent, preparePut
    // then returns Stage::build, so "{}" is never sent.
    SecretString connectionBytes(connectionText.value_or("{}"));
    const auto sealedConnection = VelloranCrypto::encrypt(bytesOf(connectionBytes.view()), *workspaceKey);
    if (!sealedConnection) {
        ExtensionTrace::Step(
            fmt::format("save: sealing the connection data failed (key {} bytes)", workspaceKey->size()));
        return std::unexpected(Failure::of(Failure::Case::cannotSealConnection));
    }

    json::Value meta = metadata(draft.name, *keys);
    if (draft.folderId && !draft.folderId->empty())
        meta["parentId"] = *draft.folderId;
    const json::Value body{{"id", entryId}, {"data", base64::encode(*sealedConnection)}, {"metadata", meta}};

    const auto prepared = preparePut(credential, draft.vaultId, entryId, body, connectionText.has_value());
    if (!prepared) {
        if (prepared.error() == Stage::apiBase) {
            ExtensionTrace::Step("save: cloud credential carries no apiBase");
            return std::unexpected(Failure::of(Failure::Case::noApiBase));
        }
        // apiBase can be dereferenced here because the apiBase stage already passed, so only the
        // body or URL step failed.
        ExtensionTrace::Step(fmt::format("save: could not build the cloud request for {}", *credential.apiBase));
        return std::unexpected(Failure::of(Failure::Case::badPayload));
    }
    // A refused or failed PUT returns before anything is written locally, so the local file never
    // gets an entry that the server lacks.
    if (auto failure = put(*prepared, *workspaceKey, accessToken))
        return std::unexpected(*failure);

    // Locally the envelope carries two more keys; a high-security vault keeps no entry keys and marks the
    // password as one the server resolves.
    const bool highSecurity = isHighSecurity(space, draft.vaultId);
    const std::string localEnvelope =
        jsonText(json::Value{{"Data", sealedData}, {"Type", 1}, {"url", nullptr}, {"connectionIdLinked", nullptr}});
    // The data field differs by vault: in a high-security vault it is the server-resolved form,
    // which names the entry id; otherwise it is the plain username and envelope pair.
    json::Value record{{"id", entryId},
                       {"name", draft.name},
                       {"data", highSecurity
                                    ? serverResolvedData(draft.username, localEnvelope, entryId)
                                    : jsonText(json::Value{{"username", draft.username}, {"password", localEnvelope}})},
                       {"corvel", workspaceLabel(space, draft.vaultName)},
                       {"type", 5},
                       {"subtype", 0},
                       {"url", draft.url}};
    if (!highSecurity) {
        record["sensitiveKey"] = base64::encode(keys->sensitive);
        record["passwordKey"] = base64::encode(keys->password);
    }
    // The local record is best effort. appendLocalRecord returns nothing, and the save counts as
    // done once the server has accepted it.
    appendLocalRecord(std::move(record), AutofillPaths::Tree::cloud, space, credential, draft.vaultId, autofillKey);
    // The id is returned in lower case whatever case newEntryId produced.
    return text::lower(entryId);
}

std::optional<Failure> saveCloudPasskey(const PasskeyDraft& draft, const AutofillSpace& space,
                                        const WorkspaceCredential& credential, std::string_view accessToken,
                                        std::span<const std::uint8_t> autofillKey) {
    const auto workspaceKey = credential.workspaceKeyData();
    if (!workspaceKey) {
        ExtensionTrace::Step("passkey save: cloud has no workspace key");
        return Failure::of(Failure::Case::noWorkspaceKey);
    }
    const auto keys = generateEntryKeys();
    if (!keys)
        return Failure::of(Failure::Case::cannotGenerateKeys);
    // The private-key text plays the password's part: it is sealed with the entry's password key.
    const auto sealedKey = VelloranCrypto::encrypt(bytesOf(draft.privateKey.view()), keys->password);
    if (!sealedKey) {
        ExtensionTrace::Step("passkey save: sealing the private key failed");
        return Failure::of(Failure::Case::cannotSealPassword);
    }
    const std::string entryId = newEntryId();

    // The envelope is JSON text with empty source ids, used both in the sealed connection and in
    // the local record.
    const std::string envelope = jsonText(json::Value{
        {"Data", base64::encode(*sealedKey)}, {"SourceConnectionId", ""}, {"SourceRepositoryId", ""}, {"Type", 1}});
    const json::Value credentials{{"CredentialType", AutofillReader::passkeySubtype},
                                  {"PasskeyRpID", draft.relyingParty},
                                  {"PasskeyID", draft.credentialId},
                                  {"PasskeyUserHandle", draft.userHandle},
                                  {"PasskeyOtherUI", json::Value{{"DisplayName", draft.displayName}}},
                                  {"SafePasskeyPrivateKey", envelope}};
    const json::Value connection{{"WebBrowserUrl", draft.url},
                                 {"ConnectionType", 26},
                                 {"ID", entryId},
                                 {"Name", draft.name},
                                 {"Credentials", credentials}};
    const auto connectionText = json::dump(connection);
    // As in saveCloud, the "{}" fallback is sealed but never sent, because preparePut refuses when
    // connectionText is absent.
    const auto sealedConnection = VelloranCrypto::encrypt(bytesOf(connectionText.value_or("{}")), *workspaceKey);
    if (!sealedConnection)
        return Failure::of(Failure::Case::cannotSealConnection);

    const json::Value body{
        {"id", entryId}, {"data", base64::encode(*sealedConnection)}, {"metadata", metadata(draft.name, *keys)}};
    const auto prepared = preparePut(credential, draft.vaultId, entryId, body, connectionText.has_value());
    if (!prepared)
        return Failure::of(prepared.error() == Stage::apiBase ? Failure::Case::noApiBase : Failure::Case::badPayload);
    if (auto failure = put(*prepared, *workspaceKey, accessToken))
        return failure;

    // A high-security vault gets no local passkey record at all, whereas the login save still
    // writes one there.
    if (isHighSecurity(space, draft.vaultId))
        return std::nullopt;
    // connectionText is known to hold a value here, since preparePut would have failed without it.
    // The record stores the connection unsealed, together with both entry keys.
    json::Value record{{"id", entryId},
                       {"name", draft.name},
                       {"data", *connectionText},
                       {"corvel", workspaceLabel(space, draft.vaultName)},
                       {"type", 26},
                       {"subtype", AutofillReader::passkeySubtype},
                       {"url", draft.url},
                       {"sensitiveKey", base64::encode(keys->sensitive)},
                       {"passwordKey", base64::encode(keys->password)},
                       {"userHandle", draft.userHandle},
                       {"username", draft.displayName},
                       {"privateKey", envelope},
                       {"passkeyID", draft.credentialId}};
    appendLocalRecord(std::move(record), AutofillPaths::Tree::cloudPasskeys, space, credential, draft.vaultId,
                      autofillKey);
    return std::nullopt;
}

} // namespace keelfill::EntryWriter
