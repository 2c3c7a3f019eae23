#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/connectivity/UrlRequest.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/store/WorkspaceCredential.h"
#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Creates new login and passkey entries in a workspace over its REST interface and, once the server accepted one,
// appends the matching record to the local vault file so that it can be filled at once.
namespace EntryWriter {

// A new login entry, as the new-entry form holds it.
struct Draft {
    std::string name;
    std::string url; // sent and stored unchanged
    std::string username;
    SecretString password;
    std::string vaultId;                   // must not be empty
    std::string vaultName;                 // only for the workspace label of the local record
    std::optional<std::string> folderId;   // cloud workspaces
    std::optional<std::string> folderPath; // zorvex workspaces
};

// A new passkey entry, as the new-passkey form builds it from the passkey it just created.
struct PasskeyDraft {
    std::string name;
    std::string url;
    std::string displayName;
    std::string relyingParty;
    std::string credentialId;
    std::string userHandle;  // standard base64
    SecretString privateKey; // the library's private-key text
    std::string vaultId;     // must not be empty
    std::string vaultName;
};

struct Failure {
    enum class Case {
        noVaultSelected,
        sessionExpired,
        noWorkspaceKey,
        cannotGenerateKeys,
        cannotSealPassword,
        cannotSealConnection,
        noApiBase,
        badPayload,
        network,
        unexpectedResponse,
        server,
    };
    Case kind = Case::network;
    int status = 0; // server: the HTTP status

    static Failure of(Case kind) { return {kind, 0}; }
    static Failure server(int status) { return {Case::server, status}; }
    // The failure a token outcome other than a token stands for.
    static Failure from(const TokenRefresh::Outcome& outcome);

    // What the user is told.
    std::string message() const;
    bool operator==(const Failure&) const = default;
};

using SaveResult = std::expected<std::string, Failure>; // the new entry's identifier, lower-case

// Both work on the utility queue (after the token step) and hand their result to the completion on the main
// queue, exactly once. The container key is used only to reseal the local vault file.
void save(Draft draft, AutofillSpace space, SpaceKind kind, WorkspaceCredential credential, SecretBytes autofillKey,
          std::function<void(SaveResult)> completion);
void savePasskey(PasskeyDraft draft, AutofillSpace space, SpaceKind kind, WorkspaceCredential credential,
                 SecretBytes autofillKey, std::function<void(std::optional<Failure>)> completion);

// The pieces, open for tests.

// Sends a save and judges the answer by its status alone (2xx is success). Blocking.
std::optional<Failure> send(const UrlRequest& request);
// Compact JSON text of an object (null for absent values); "{}" when it cannot be written.
std::string jsonText(const json::Value& object);
// A vault counts as high-security unless the workspace lists it with the flag false.
bool isHighSecurity(const AutofillSpace& space, std::string_view vaultId);
// {"username", "password", "resolvePassword": entryId} as JSON text.
std::string serverResolvedData(std::string_view username, std::string_view password, std::string_view entryId);

// The four saves once a token is at hand. Blocking.
SaveResult saveCloud(const Draft& draft, const AutofillSpace& space, const WorkspaceCredential& credential,
                     std::string_view accessToken, std::span<const std::uint8_t> autofillKey);
std::optional<Failure> saveCloudPasskey(const PasskeyDraft& draft, const AutofillSpace& space,
                                        const WorkspaceCredential& credential, std::string_view accessToken,
                                        std::span<const std::uint8_t> autofillKey);
SaveResult saveZorvex(const Draft& draft, const AutofillSpace& space, const WorkspaceCredential& credential,
                      std::string_view accessToken, std::span<const std::uint8_t> autofillKey);
std::optional<Failure> saveZorvexPasskey(const PasskeyDraft& draft, const AutofillSpace& space,
                                         const WorkspaceCredential& credential, std::string_view accessToken,
                                         std::span<const std::uint8_t> autofillKey);

} // namespace EntryWriter

} // namespace keelfill
