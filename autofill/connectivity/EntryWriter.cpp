/*
 * Runs the save of a new login or passkey entry. It checks the vault, fetches an access token,
 * does the blocking save on the utility queue and reports back on the main queue. save and
 * savePasskey bundle their arguments in a shared Job, and hold the completion in a shared_ptr, so
 * that the token callback and the queued work can both reach them. A cloud space goes to the cloud
 * savers; any other kind goes to the zorvex savers. Failure turns each outcome into the text the
 * user sees.
 */
#include "autofill/connectivity/EntryWriter.h"

#include <memory>

#include <fmt/format.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Uuid.h"
#include "platform/dispatch/Queue.h"

namespace keelfill::EntryWriter {

namespace detail {

// The identifier becomes both the entry's id and part of its URL, so there is no fallback value; a
// failed draw ends the process.
std::string newEntryId() {
    const auto id = uuid::randomText();
    if (!id)
        std::abort(); // no randomness: nothing safe can be made
    return *id;
}

std::string workspaceLabel(const AutofillSpace& space, std::string_view vaultName) {
    // A space named "Team" with vault "Main" gives "Team (Main)"; with no name it gives " (Main)".
    return fmt::format("{} ({})", space.name.value_or(""), vaultName);
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    // Views the text's bytes without copying them, so the span is valid only while the text lives.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace detail

namespace {

std::string_view kindWord(SpaceKind kind) {
    // Used only in trace text; every kind other than cloud is written as "zorvex".
    return kind == SpaceKind::cloud ? "cloud" : "zorvex";
}

template <class T> void post(const std::shared_ptr<std::function<void(T)>>& completion, T result) {
    // The lambda copies the shared pointer, so the completion lives until the main queue has run
    // it. It is mutable so that the stored result can be moved into the call.
    platform::mainQueue().async(
        [completion, result = std::move(result)]() mutable { (*completion)(std::move(result)); });
}

// Everything a save needs after the token step. It is shared so that the token callback and the
// utility-queue block both hold it.
template <class DraftType> struct Job {
    DraftType draft;
    AutofillSpace space;
    SpaceKind kind;
    WorkspaceCredential credential;
    SecretBytes autofillKey;
};

} // namespace

Failure Failure::from(const TokenRefresh::Outcome& outcome) {
    switch (outcome.kind) {
    // Only a server outcome carries a status; every other case reports status 0.
    case TokenRefresh::Outcome::Case::server:
        return server(outcome.status);
    case TokenRefresh::Outcome::Case::unreachable:
        return of(Case::network);
    case TokenRefresh::Outcome::Case::unexpectedResponse:
        return of(Case::unexpectedResponse);
    case TokenRefresh::Outcome::Case::signInRequired:
    // A token outcome is not a failure, and callers never pass one here, but it still maps to
    // sessionExpired.
    case TokenRefresh::Outcome::Case::token:
        return of(Case::sessionExpired);
    }
    // Reached only for an enum value outside the listed cases.
    return of(Case::sessionExpired);
}

std::string Failure::message() const {
    switch (kind) {
    case Case::noVaultSelected:
        return "No vault selected. Please choose a destination vault before saving.";
    case Case::sessionExpired:
        return "Your session with this workspace has expired. Open the Velloran Password Manager app to sign in "
               "again, then retry.";
    case Case::noWorkspaceKey:
        return "This workspace has no encryption key available. Open Velloran Password Manager, let it finish "
               "syncing, then retry.";
    case Case::cannotGenerateKeys:
    case Case::cannotSealPassword:
    case Case::cannotSealConnection:
        return "The entry could not be encrypted on this device.";
    case Case::noApiBase:
        return "This workspace has no server address available. Open Velloran Password Manager, then retry.";
    case Case::badPayload:
        return "The entry could not be prepared for sending.";
    case Case::network:
        return "The server could not be reached. Check your connection and try again.";
    case Case::unexpectedResponse:
        return "The server's answer could not be understood.";
    case Case::server:
        return fmt::format("The server refused the request ({}).", status);
    }
    // Reached only for an enum value outside the listed cases.
    return "The server's answer could not be understood.";
}

std::optional<Failure> send(const UrlRequest& request) {
    // Only the status is judged, so the body is counted for the trace rather than kept: an accepted save stays a
    // save however long the answer.
    const auto answer = AutofillNetwork::session().data(request, UrlSession::AnswerBody::countOnly);
    if (!answer) {
        ExtensionTrace::Step(fmt::format("save: request failed \u2014 {}", answer.error().code));
        return Failure::of(Failure::Case::network);
    }
    // An answer with no status did not come from HTTP, so there is no status to judge.
    if (!answer->status) {
        ExtensionTrace::Step("save: non-HTTP response");
        return Failure::of(Failure::Case::unexpectedResponse);
    }
    const int status = *answer->status;
    // Any 2xx counts as saved: 200 and 204 both return no failure. A 409, for example, becomes
    // Failure::server(409), shown as "The server refused the request (409)."
    if (status >= 200 && status <= 299) {
        ExtensionTrace::Step(fmt::format("save: {} ok", status));
        return std::nullopt;
    }
    ExtensionTrace::Step(
        fmt::format("save: {} refused ({} byte body) {}", status, answer->bodyLength, request.url.path()));
    return Failure::server(status);
}

std::string jsonText(const json::Value& object) {
    auto text = json::dump(object);
    // A caller always gets valid JSON text, even when dump fails.
    return text ? std::move(*text) : std::string("{}");
}

bool isHighSecurity(const AutofillSpace& space, std::string_view vaultId) {
    // With no vault list, or no listed vault matching, the answer is true. Vaults without an id
    // are skipped, and the first matching vault decides. Only an explicit false gives false.
    if (!space.vaults)
        return true;
    for (const auto& vault : *space.vaults)
        if (vault.id && *vault.id == vaultId)
            return vault.isHighSecurity.value_or(true);
    return true;
}

std::string serverResolvedData(std::string_view username, std::string_view password, std::string_view entryId) {
    // For ("ann", "pw", "E1") this gives
    // {"username":"ann","password":"pw","resolvePassword":"E1"}.
    return jsonText(json::Value{{"username", username}, {"password", password}, {"resolvePassword", entryId}});
}

void save(Draft draft, AutofillSpace space, SpaceKind kind, WorkspaceCredential credential, SecretBytes autofillKey,
          std::function<void(SaveResult)> completion) {
    auto done = std::make_shared<std::function<void(SaveResult)>>(std::move(completion));
    // An empty vault is refused before any token work. The failure is still posted, so the
    // completion never runs inside this call.
    if (draft.vaultId.empty())
        return post<SaveResult>(done, std::unexpected(Failure::of(Failure::Case::noVaultSelected)));
    // The Job must be built first: it copies credential, which the next line moves into the token
    // request. Reversed, the job would hold a moved-from credential.
    auto job = std::make_shared<Job<Draft>>(
        Job<Draft>{std::move(draft), std::move(space), kind, credential, std::move(autofillKey)});
    TokenRefresh::accessToken(std::move(credential), [job, done](TokenRefresh::Outcome outcome) {
        if (outcome.kind != TokenRefresh::Outcome::Case::token) {
            ExtensionTrace::Step(fmt::format("save: no access token (kind={})", kindWord(job->kind)));
            return post<SaveResult>(done, std::unexpected(Failure::from(outcome)));
        }
        // The token goes into a shared_ptr so the queued block can copy it.
        auto token = std::make_shared<SecretString>(std::move(outcome.accessToken));
        platform::utilityQueue().async([job, done, token] {
            const auto& c = job->credential;
            // The trace records the API base and whether a workspace key exists, but never the key
            // or the token.
            ExtensionTrace::Step(fmt::format("save: start kind={} vault={} apiBase={} key={} canEncrypt={}",
                                             kindWord(job->kind), job->draft.vaultId, c.apiBase.value_or("nil"),
                                             c.workspaceKeyData() ? "true" : "false",
                                             VelloranCrypto::canEncrypt() ? "true" : "false"));
            // The blocking save runs here, off the main queue. Its result, success or failure, is
            // posted once.
            post<SaveResult>(done, job->kind == SpaceKind::cloud
                                       ? saveCloud(job->draft, job->space, c, token->view(), job->autofillKey)
                                       : saveZorvex(job->draft, job->space, c, token->view(), job->autofillKey));
        });
    });
}

void savePasskey(PasskeyDraft draft, AutofillSpace space, SpaceKind kind, WorkspaceCredential credential,
                 SecretBytes autofillKey, std::function<void(std::optional<Failure>)> completion) {
    auto done = std::make_shared<std::function<void(std::optional<Failure>)>>(std::move(completion));
    // Same early refusal as save, posted asynchronously.
    if (draft.vaultId.empty())
        return post<std::optional<Failure>>(done, Failure::of(Failure::Case::noVaultSelected));
    // As in save, the Job copies credential before the next line moves it.
    auto job = std::make_shared<Job<PasskeyDraft>>(
        Job<PasskeyDraft>{std::move(draft), std::move(space), kind, credential, std::move(autofillKey)});
    TokenRefresh::accessToken(std::move(credential), [job, done](TokenRefresh::Outcome outcome) {
        if (outcome.kind != TokenRefresh::Outcome::Case::token) {
            ExtensionTrace::Step("passkey save: no access token");
            return post<std::optional<Failure>>(done, Failure::from(outcome));
        }
        auto token = std::make_shared<SecretString>(std::move(outcome.accessToken));
        platform::utilityQueue().async([job, done, token] {
            const auto& c = job->credential;
            // Only the failure is reported; a passkey save hands back no entry identifier.
            post<std::optional<Failure>>(
                done, job->kind == SpaceKind::cloud
                          ? saveCloudPasskey(job->draft, job->space, c, token->view(), job->autofillKey)
                          : saveZorvexPasskey(job->draft, job->space, c, token->view(), job->autofillKey));
        });
    });
}

} // namespace keelfill::EntryWriter
