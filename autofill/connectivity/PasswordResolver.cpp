/*
 * Fetches server-held passwords and one-time codes. resolve and oneTimeCode check the record, then
 * look up the container key and the workspace credential on the utility queue. They ask
 * TokenRefresh for an access token and return to the utility queue for the blocking request, and
 * every outcome goes through post to the main queue. send maps HTTP statuses to Failure, and the
 * parsers find keys ignoring case and accept several answer shapes; a cloud answer yields a key
 * that opens the record's sealed password, a zorvex answer carries the password itself.
 */
#include "autofill/connectivity/PasswordResolver.h"

#include <limits>

#include <fmt/format.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/connectivity/Url.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/WorkspaceCredentialStore.h"
#include "autofill/support/PercentCodec.h"
#include "autofill/support/Text.h"
#include "autofill/support/UriSyntax.h"
#include "platform/dispatch/Queue.h"

namespace keelfill::PasswordResolver {

namespace {

// pchar without the escapes: unreserved, sub-delims, ":" and "@".
bool pathSegmentCharacter(char32_t c) {
    // Non-ASCII values are escaped before the ASCII tests run.
    if (c >= 0x80)
        return false;
    const auto ascii = static_cast<char>(c);
    return uri::isUnreserved(ascii) || uri::isSubDelim(ascii) || ascii == ':' || ascii == '@';
}

// The credential of the first workspace whose vault list names the vault.
std::optional<WorkspaceCredential> credentialForVault(const AutofillSource& source, std::string_view vaultId,
                                                      std::span<const std::uint8_t> key) {
    // The search stops at the first matching workspace: its stored credential is returned even
    // when that lookup gives nothing, without trying later workspaces.
    for (const auto& entry : source.spaces()) {
        // A workspace with no vault list counts as having no vaults.
        for (const auto& vault : entry.space.vaults.value_or(std::vector<AutofillVault>{})) {
            if (vault.id && *vault.id == vaultId)
                return WorkspaceCredentialStore::credential(entry.space.id, key);
        }
    }
    return std::nullopt;
}

bool hasApiBase(const WorkspaceCredential& credential) {
    return credential.apiBase && !credential.apiBase->empty();
}

// The token step's outcome as a failure, or nothing for a token.
std::optional<Failure> tokenFailure(const TokenRefresh::Outcome& outcome) {
    // Only a token continues; a required sign-in and an unexpected answer both map to an expired
    // session.
    switch (outcome.kind) {
    case TokenRefresh::Outcome::Case::token:
        return std::nullopt;
    case TokenRefresh::Outcome::Case::server:
        return Failure::server(outcome.status);
    case TokenRefresh::Outcome::Case::unreachable:
        return Failure::offline();
    case TokenRefresh::Outcome::Case::signInRequired:
    case TokenRefresh::Outcome::Case::unexpectedResponse:
        return Failure::sessionExpired();
    }
    // Reached only for a value outside the listed cases.
    return Failure::sessionExpired();
}

std::expected<SecretString, Failure> send(const UrlRequest& request) {
    auto answer = AutofillNetwork::session().data(request);
    // No answer at all, or one without a status, is treated as offline.
    if (!answer || !answer->status)
        return std::unexpected(Failure::offline());
    const int status = *answer->status;
    // Any 2xx hands back the body; 401 means sign in again, 403 a refusal with no server text, and
    // any other status, say 500, becomes server(500).
    if (status >= 200 && status <= 299)
        return std::move(answer->body);
    if (status == 401)
        return std::unexpected(Failure::sessionExpired());
    if (status == 403)
        return std::unexpected(Failure::refused());
    return std::unexpected(Failure::server(status));
}

std::optional<json::Value> object(std::string_view body) {
    auto parsed = json::parse(body);
    // Arrays, scalars and malformed text all give nothing.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

bool isOne(const json::Value& number) {
    // A JSON 1 may arrive as signed, unsigned or floating; each counts, so 1.0 passes while "1" as
    // text does not.
    if (number.is_number_integer())
        return number.get<std::int64_t>() == 1;
    if (number.is_number_unsigned())
        return number.get<std::uint64_t>() == 1;
    return number.is_number_float() && number.get<double>() == 1.0;
}

Failure refusal(const json::Value& answer) {
    // The key is found ignoring case; a non-text message falls back to the plain refusal.
    if (const auto* message = value(answer, "errorMessage"); message && message->is_string())
        return Failure::refused(message->get<std::string>());
    return Failure::refused();
}

// Every queued task shares one completion; the result is moved into the main-queue task, which is
// mutable so it can move the result on again.
template <class T> void post(const std::shared_ptr<std::function<void(T)>>& completion, T result) {
    platform::mainQueue().async(
        [completion, result = std::move(result)]() mutable { (*completion)(std::move(result)); });
}

Result cloud(const AutofillRecord& record, const WorkspaceCredential& credential, std::string_view entryId,
             std::string_view token) {
    // Both ids are escaped as their own path segments; callers have already checked that apiBase
    // is non-empty.
    const auto url =
        Url::forRequest(fmt::format("{}vaults/{}/entries/{}/password-key-permission?permission=5&isCopy=true",
                                    *credential.apiBase, escape(record.vaultId), escape(entryId)),
                        {record.vaultId, entryId});
    // Without a sealed password nothing could be opened, so no request is made.
    if (!record.sealedPassword || !url)
        return std::unexpected(Failure::unreadable());
    auto body = send(AutofillNetwork::getRequest(*url, token));
    if (!body)
        return std::unexpected(body.error());
    auto key = cloudPasswordKey(body->view());
    if (!key)
        return std::unexpected(key.error());
    // Only the password key is set, taken from the server's answer.
    EntryCryptor::Keys keys;
    keys.password = std::move(*key);
    auto password = EntryCryptor::open(*record.sealedPassword, keys);
    // An empty password counts as unreadable, not as a result.
    if (!password || password->empty())
        return std::unexpected(Failure::unreadable());
    return std::move(*password);
}

Result zorvex(const WorkspaceCredential& credential, std::string_view entryId, std::string_view token) {
    const auto url = Url::forRequest(
        fmt::format("{}connections/partial/{}/sensitive-data/resolved-overrides", *credential.apiBase, escape(entryId)),
        {entryId});
    if (!url)
        return std::unexpected(Failure::unreadable());
    // The POST carries an empty JSON object as its body.
    auto body = send(AutofillNetwork::jsonRequest(*url, "POST", "{}", token));
    if (!body)
        return std::unexpected(body.error());
    return zorvexPassword(body->view());
}

} // namespace

std::string Failure::message() const {
    switch (kind) {
    case Case::refused:
        // The server's own explanation wins when it has text; an empty one falls back to the fixed
        // sentence.
        if (text && !text->empty())
            return *text;
        return "The server refused to reveal this password.";
    case Case::server:
        return fmt::format("The server could not provide the password ({}).", status);
    case Case::offline:
        return "This entry is in a high security vault. Its password is fetched from the server, which needs a "
               "connection.";
    case Case::sessionExpired:
        return "This workspace's session has expired. Open Velloran Password Manager, sign in, then try again.";
    case Case::unreadable:
        return "The password of this entry could not be read.";
    }
    // Only for a kind outside the listed cases, matching the unreadable text.
    return "The password of this entry could not be read.";
}

std::string Failure::trace() const {
    switch (kind) {
    case Case::refused:
        return "refused";
    case Case::server:
        return fmt::format("server {}", status);
    case Case::offline:
        return "offline";
    case Case::sessionExpired:
        return "session expired";
    case Case::unreadable:
        return "unreadable";
    }
    return "unreadable";
}

std::string escape(std::string_view identifier) {
    return percent::encode(identifier, pathSegmentCharacter);
}

const json::Value* value(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    // An exact key wins; only then are keys compared in lower case in the object's iteration
    // order, so "PasswordKey" finds "passwordKey", and of two keys differing only in case the
    // first met wins.
    if (const auto exact = object.find(key); exact != object.end())
        return &*exact;
    const std::string wanted = text::lower(key);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (text::lower(it.key()) == wanted)
            return &*it;
    return nullptr;
}

// The view points into the JSON tree and lives only as long as it; callers here copy it into a
// SecretString before the tree goes.
std::optional<std::string_view> text(const json::Value* candidate) {
    if (!candidate)
        return std::nullopt;
    if (candidate->is_string())
        return std::string_view(candidate->get_ref<const std::string&>());
    if (candidate->is_object()) {
        const auto* sensitive = value(*candidate, "sensitiveData");
        if (sensitive && sensitive->is_string())
            return std::string_view(sensitive->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::expected<SecretString, Failure> cloudPasswordKey(std::string_view body) {
    const auto answer = object(body);
    if (!answer)
        return std::unexpected(Failure::unreadable());
    const auto* key = value(*answer, "passwordKey");
    // An empty key string is unreadable, like a missing or non-text one.
    if (!key || !key->is_string() || key->get_ref<const std::string&>().empty())
        return std::unexpected(Failure::unreadable());
    return SecretString(key->get_ref<const std::string&>());
}

Result zorvexPassword(std::string_view body) {
    const auto answer = object(body);
    if (!answer)
        return std::unexpected(Failure::unreadable());
    const auto* result = value(*answer, "result");
    // A missing, non-number or non-1 result is a refusal, carrying the server's errorMessage when
    // there is one.
    if (!result || !result->is_number() || !isOne(*result))
        return std::unexpected(refusal(*answer));

    const auto* data = value(*answer, "data");
    if (!data || !data->is_string())
        return std::unexpected(Failure::unreadable());
    // "data" holds JSON text that is parsed again; its own "data" member is the object carrying
    // the credentials.
    const auto resolved = object(data->get_ref<const std::string&>());
    if (!resolved)
        return std::unexpected(Failure::unreadable());
    const auto* inner = value(*resolved, "data");
    if (!inner || !inner->is_object())
        return std::unexpected(Failure::unreadable());

    const json::Value* candidate = nullptr;
    const auto* winbox = value(*inner, "winboxConfiguration");
    const auto* credentials = value(*inner, "credentials");
    // A winboxConfiguration with any password member is chosen even when that member is not text;
    // credentials is then not consulted, and only passwordItem remains as fallback.
    if (winbox && winbox->is_object() && value(*winbox, "password"))
        candidate = value(*winbox, "password");
    else if (credentials && credentials->is_object())
        candidate = value(*credentials, "password");

    auto password = text(candidate);
    if (!password)
        password = text(value(*inner, "passwordItem"));
    // An empty password is unreadable.
    if (!password || password->empty())
        return std::unexpected(Failure::unreadable());
    return SecretString(*password);
}

OneTimeCodeResult zorvexOneTimeCode(std::string_view body) {
    const auto answer = object(body);
    if (!answer)
        return std::unexpected(Failure::unreadable());
    // Looser than zorvexPassword: a missing or non-number result passes, and only a number other
    // than 1 is a refusal.
    if (const auto* result = value(*answer, "result"); result && result->is_number() && !isOne(*result))
        return std::unexpected(refusal(*answer));
    const auto* data = value(*answer, "data");
    if (!data || !data->is_object())
        return std::unexpected(Failure::unreadable());
    const auto* code = value(*data, "code");
    if (!code || !code->is_string() || code->get_ref<const std::string&>().empty())
        return std::unexpected(Failure::unreadable());

    std::int64_t remaining = 0;
    // A missing or non-number remainingSeconds leaves 0.
    if (const auto* seconds = value(*data, "remainingSeconds"); seconds && seconds->is_number()) {
        if (seconds->is_number_integer()) {
            remaining = seconds->get<std::int64_t>();
        } else if (seconds->is_number_unsigned()) {
            const auto v = seconds->get<std::uint64_t>();
            // Unsigned values above the int64 maximum are clamped to it.
            remaining = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                            ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(v);
        } else {
            const double v = seconds->get<double>();
            // Floats in range are cut toward zero, 29.9 giving 29; out-of-range values and NaN
            // fail the test and leave 0.
            if (v > -9223372036854775808.0 && v < 9223372036854775808.0)
                remaining = static_cast<std::int64_t>(v);
        }
    }
    return OneTimeCode{SecretString(code->get_ref<const std::string&>()), remaining};
}

void resolve(AutofillRecord record, std::shared_ptr<const AutofillSource> source,
             std::function<void(Result)> completion) {
    auto done = std::make_shared<std::function<void(Result)>>(std::move(completion));
    platform::utilityQueue().async([record = std::move(record), source = std::move(source), done]() mutable {
        // Only records marked as needing the server, with a non-empty resolve id and vault id, go
        // on; anything else is unreadable before any lookup.
        if (!record.requiresServer || !record.resolveEntryId || record.resolveEntryId->empty() ||
            record.vaultId.empty())
            return post<Result>(done, std::unexpected(Failure::unreadable()));
        // A null source is treated like one without a container key.
        const auto key = source ? source->containerKey() : std::nullopt;
        if (!key)
            return post<Result>(done, std::unexpected(Failure::unreadable()));
        auto credential = credentialForVault(*source, record.vaultId, *key);
        // No matching workspace or no API base is reported as an expired session, which asks the
        // user to sign in.
        if (!credential || !hasApiBase(*credential))
            return post<Result>(done, std::unexpected(Failure::sessionExpired()));

        // The record and a copy of the credential are kept together for the later task, since the
        // credential itself is moved into TokenRefresh.
        auto shared = std::make_shared<std::pair<AutofillRecord, WorkspaceCredential>>(std::move(record), *credential);
        TokenRefresh::accessToken(std::move(*credential), [shared, done](TokenRefresh::Outcome outcome) {
            if (auto failure = tokenFailure(outcome))
                return post<Result>(done, std::unexpected(*failure));
            // The request is queued back onto the utility queue, so it runs there whatever thread
            // the token callback arrives on.
            auto token = std::make_shared<SecretString>(std::move(outcome.accessToken));
            platform::utilityQueue().async([shared, done, token] {
                const auto& [picked, workspace] = *shared;
                const auto& entryId = *picked.resolveEntryId;
                // The credential picks the route: a cloud workspace opens the sealed password with
                // a fetched key, any other asks the zorvex server for the resolved value.
                post<Result>(done, workspace.isCloud() ? cloud(picked, workspace, entryId, token->view())
                                                       : zorvex(workspace, entryId, token->view()));
            });
        });
    });
}

void oneTimeCode(AutofillRecord record, std::shared_ptr<const AutofillSource> source,
                 std::function<void(OneTimeCodeResult)> completion) {
    auto done = std::make_shared<std::function<void(OneTimeCodeResult)>>(std::move(completion));
    platform::utilityQueue().async([record = std::move(record), source = std::move(source), done]() mutable {
        // Uses the record's own entryId, not resolveEntryId, and needs serverOtp set.
        if (!record.serverOtp || record.entryId.empty() || record.vaultId.empty())
            return post<OneTimeCodeResult>(done, std::unexpected(Failure::unreadable()));
        const auto key = source ? source->containerKey() : std::nullopt;
        if (!key)
            return post<OneTimeCodeResult>(done, std::unexpected(Failure::unreadable()));
        auto credential = credentialForVault(*source, record.vaultId, *key);
        // Only non-cloud workspaces are served; a cloud one is reported as an expired session.
        if (!credential || credential->isCloud() || !hasApiBase(*credential))
            return post<OneTimeCodeResult>(done, std::unexpected(Failure::sessionExpired()));
        // The address is built before the token is fetched, so a bad one fails without touching
        // the network.
        auto url = Url::forRequest(fmt::format("{}resolve-otp/{}", *credential->apiBase, escape(record.entryId)),
                                   {record.entryId});
        if (!url)
            return post<OneTimeCodeResult>(done, std::unexpected(Failure::sessionExpired()));

        auto target = std::make_shared<Url>(std::move(*url));
        TokenRefresh::accessToken(std::move(*credential), [target, done](TokenRefresh::Outcome outcome) {
            if (auto failure = tokenFailure(outcome))
                return post<OneTimeCodeResult>(done, std::unexpected(*failure));
            auto token = std::make_shared<SecretString>(std::move(outcome.accessToken));
            platform::utilityQueue().async([target, done, token] {
                // send's status mapping applies before the body is parsed for a code.
                auto body = send(AutofillNetwork::jsonRequest(*target, "POST", "{}", token->view()));
                if (!body)
                    return post<OneTimeCodeResult>(done, std::unexpected(body.error()));
                post<OneTimeCodeResult>(done, zorvexOneTimeCode(body->view()));
            });
        });
    });
}

} // namespace keelfill::PasswordResolver
