// Saves into zorvex (self-hosted) workspaces: the connection data as plain JSON text inside a small body, one POST
// to the vault's entry collection. Nothing is sealed here; the HTTPS session protects it in transit.

#include <ctime>

#include <fmt/format.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/store/AutofillReader.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Text.h"

namespace keelfill::EntryWriter {

namespace {

using namespace detail;

// The credential's user name when it has one (even empty), else the space's, else "".
std::string creator(const AutofillSpace& space, const WorkspaceCredential& credential) {
    // A credential whose userName holds a value wins even when that value is empty; only an absent
    // one falls back to the space's name.
    if (credential.userName)
        return *credential.userName;
    return space.userName.value_or("");
}

// "yyyy-MM-dd HH:mm:ss" in UTC, whatever the device's zone, locale or clock style.
std::string creationTime() {
    // Read through NetworkClock rather than the system clock, so a test that fixes the wall clock
    // also fixes this stamp.
    const std::time_t now = std::chrono::system_clock::to_time_t(NetworkClock::now());
    std::tm utc{};
    // gmtime_r fills the fields in UTC; tm_year counts from 1900 and tm_mon from 0, hence the two
    // offsets below, and each field is zero-padded to its width.
    gmtime_r(&now, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// The request of one zorvex save, built before anything is sent; the body is a SecretString
// because it carries the password or the private key.
struct PreparedPost {
    SecretString bodyText; // a zorvex body holds the password in clear
    Url url;
};

// Checks run in a fixed order: a missing or empty apiBase is reported as Stage::apiBase even when
// the connection text also failed, and every later problem is Stage::build.
std::expected<PreparedPost, Stage> preparePost(const WorkspaceCredential& credential, std::string_view vaultId,
                                               const std::string& entryId,
                                               const std::optional<std::string>& connectionText) {
    if (!credential.apiBase || credential.apiBase->empty())
        return std::unexpected(Stage::apiBase);
    if (!connectionText)
        return std::unexpected(Stage::build);
    // The connection travels as one JSON string under "data", so the server receives JSON text
    // nested inside the body, not a nested object.
    const auto bodyText = json::dump(json::Value{{"id", entryId}, {"data", *connectionText}});
    if (!bodyText)
        return std::unexpected(Stage::build);
    // The base is joined with no separator, so the path begins right after the base's last
    // character.
    auto url = Url::forRequest(fmt::format("{}vaults/{}/entries", *credential.apiBase, vaultId), {vaultId});
    if (!url)
        return std::unexpected(Stage::build);
    return PreparedPost{SecretString(*bodyText), std::move(*url)};
}

// An empty result means the server accepted the POST; callers write the local record only in that
// case.
std::optional<Failure> post(const PreparedPost& prepared, std::string_view accessToken) {
    return send(AutofillNetwork::jsonRequest(prepared.url, "POST", prepared.bodyText.view(), accessToken));
}

} // namespace

SaveResult saveZorvex(const Draft& draft, const AutofillSpace& space, const WorkspaceCredential& credential,
                      std::string_view accessToken, std::span<const std::uint8_t> autofillKey) {
    // One id serves the server entry, the connection's "ID" and the local record, tying the three
    // together.
    const std::string entryId = newEntryId();
    json::Value connection{{"CreatedBy", creator(space, credential)},
                           {"CreationDateTimeString", creationTime()},
                           {"WebBrowserUrl", draft.url},
                           {"ConnectionType", 5},
                           {"ID", entryId},
                           {"RepositoryId", draft.vaultId},
                           {"Name", draft.name},
                           {"Web", json::Value{{"Password", draft.password.view()}, {"UserName", draft.username}}}};
    if (draft.folderPath && !draft.folderPath->empty())
        connection["Group"] = *draft.folderPath;
    auto connectionText = json::dump(connection);
    // The clear password is wiped from the JSON tree once serialized; the serialized text still
    // holds it until preparePost has copied it into the body.
    wipe(connection["Web"]["Password"].get_ref<std::string&>());

    const auto prepared = preparePost(credential, draft.vaultId, entryId, connectionText);
    // The text is wiped whether or not preparing succeeded, before any failure returns.
    if (connectionText)
        wipe(*connectionText);
    if (!prepared) {
        if (prepared.error() == Stage::apiBase) {
            ExtensionTrace::Step("save: zorvex credential carries no apiBase");
            return std::unexpected(Failure::of(Failure::Case::noApiBase));
        }
        // Stage::build is only reached after the apiBase check passed, so apiBase holds a
        // non-empty value here.
        ExtensionTrace::Step(fmt::format("save: could not build the zorvex request for {}", *credential.apiBase));
        return std::unexpected(Failure::of(Failure::Case::badPayload));
    }
    if (auto failure = post(*prepared, accessToken))
        return std::unexpected(*failure);

    // In a high-security vault the local data comes from serverResolvedData with an empty
    // password, so the password is not kept on the device; otherwise it holds user name and
    // password as plain JSON marked decrypted.
    const bool highSecurity = isHighSecurity(space, draft.vaultId);
    const std::string data =
        highSecurity ? serverResolvedData(draft.username, "", entryId)
                     : jsonText(json::Value{
                           {"username", draft.username}, {"password", draft.password.view()}, {"isDecrypted", "true"}});
    json::Value record{{"entryId", entryId}, {"vaultId", draft.vaultId},
                       {"name", draft.name}, {"data", data},
                       {"type", 5},          {"subtype", 0},
                       {"url", draft.url},   {"zorvex", workspaceLabel(space, draft.vaultName)}};
    // Runs only after the server accepted the entry; appendLocalRecord is best effort, so nothing
    // it does changes the result.
    appendLocalRecord(std::move(record), AutofillPaths::Tree::zorvex, space, credential, draft.vaultId, autofillKey);
    // The id was generated in upper case for the server; callers get it in lower case.
    return text::lower(entryId);
}

// Same path as saveZorvex but reports only failure: nullopt means the server accepted, whether or
// not a local record was then written.
std::optional<Failure> saveZorvexPasskey(const PasskeyDraft& draft, const AutofillSpace& space,
                                         const WorkspaceCredential& credential, std::string_view accessToken,
                                         std::span<const std::uint8_t> autofillKey) {
    const std::string entryId = newEntryId();
    const json::Value credentials{{"CredentialType", AutofillReader::passkeySubtype},
                                  {"PasskeyRpID", draft.relyingParty},
                                  {"PasskeyID", draft.credentialId},
                                  {"PasskeyUserHandle", draft.userHandle},
                                  {"PasskeyOtherUI", json::Value{{"DisplayName", draft.displayName}}},
                                  {"PasskeyPrivateKey", draft.privateKey.view()}};
    const json::Value connection{{"WebBrowserUrl", draft.url},
                                 {"ConnectionType", 26},
                                 {"ConnectionSubType", "Passkey"},
                                 {"RepositoryId", draft.vaultId},
                                 {"CreatedBy", creator(space, credential)},
                                 {"CreationDateTimeString", creationTime()},
                                 {"ID", entryId},
                                 {"Name", draft.name},
                                 {"Credentials", credentials}};
    // The same dumped text is both the POST body and, outside high-security vaults, the local
    // record's data.
    const auto connectionText = json::dump(connection);
    const auto prepared = preparePost(credential, draft.vaultId, entryId, connectionText);
    if (!prepared)
        return Failure::of(prepared.error() == Stage::apiBase ? Failure::Case::noApiBase : Failure::Case::badPayload);
    if (auto failure = post(*prepared, accessToken))
        return failure;

    // High-security vaults get no local passkey record at all.
    if (isHighSecurity(space, draft.vaultId))
        return std::nullopt;
    // The record repeats the user handle, display name, private key and credential id as top-level
    // fields beside the full connection text.
    json::Value record{{"entryId", entryId},
                       {"vaultId", draft.vaultId},
                       {"name", draft.name},
                       {"data", *connectionText},
                       {"type", 26},
                       {"subtype", AutofillReader::passkeySubtype},
                       {"url", draft.url},
                       {"zorvex", workspaceLabel(space, draft.vaultName)},
                       {"userHandle", draft.userHandle},
                       {"username", draft.displayName},
                       {"privateKey", draft.privateKey.view()},
                       {"passkeyID", draft.credentialId}};
    // Passkeys go to their own tree, apart from the zorvex tree of password entries.
    appendLocalRecord(std::move(record), AutofillPaths::Tree::zorvexPasskeys, space, credential, draft.vaultId,
                      autofillKey);
    return std::nullopt;
}

} // namespace keelfill::EntryWriter
