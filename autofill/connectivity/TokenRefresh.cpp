/*
 * Works out the access token for a workspace request. accessToken reads the token slot on the
 * utility queue. An unreadable slot gives unreachable, and a credential without a slot or an
 * absent slot falls back to the published token. A usable slot token is returned as it is. An
 * expired but renewable token is captured as a Renewal, the refresh lock is requested, and
 * renewUnderLock rereads the slot, posts the refresh-token grant and writes the result back only
 * while the slot still holds the refresh token that was sent. Every outcome reaches the caller
 * through deliver on the main queue.
 */
#include "autofill/connectivity/TokenRefresh.h"

#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/InternetDateTime.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/RefreshLock.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "autofill/connectivity/Url.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Json.h"
#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "platform/dispatch/Queue.h"

namespace keelfill::TokenRefresh {

namespace {

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(NetworkClock::now().time_since_epoch()).count();
}

// Strictly more than the margin ahead of now, both in milliseconds, without overflow.
bool aheadByMoreThanMargin(std::int64_t expiryMilliseconds) {
    const std::int64_t now = nowMilliseconds();
    // Past expiries return early, so the subtraction runs only when expiry exceeds now. Example:
    // with now at 1,000,000 ms, an expiry of 1,060,000 is exactly 60 s ahead and fails, while
    // 1,060,001 passes.
    if (expiryMilliseconds <= now)
        return false;
    return expiryMilliseconds - now > marginSeconds * 1000;
}

bool sameRefreshToken(const SharedTokens& tokens, std::string_view sent) {
    // A slot without a refresh token never matches, so it counts as renewed by the other side.
    return tokens.refreshToken && *tokens.refreshToken == sent;
}

SecretString secret(const std::optional<std::string>& text) {
    // A missing text becomes an empty SecretString, not an absent one.
    return text ? SecretString(*text) : SecretString();
}

// The outcome for tokens that the containing application renewed meanwhile.
Outcome adopted(const SharedTokens& tokens) {
    // Tokens the other side wrote are handed out only while their expiry passes isUsable;
    // otherwise the outcome asks for sign-in rather than renewing again.
    if (isUsable(tokens.expiresAt))
        return Outcome::token(secret(tokens.accessToken));
    return Outcome::signInRequired();
}

Outcome fromPublished(const WorkspaceCredential& credential) {
    ExtensionTrace::Step("token: no shared slot, using the published token");
    if (auto token = publishedToken(credential))
        return Outcome::token(std::move(*token));
    return Outcome::signInRequired();
}

// A snapshot taken before the lock is requested, so renewUnderLock works from fixed values while
// the slot may change.
struct Renewal {
    std::string slot;
    // Supplies the ID token when the answer has none, and always the authority and client id of
    // the renewed set.
    SharedTokens held; // as read before the lock
    SecretString sentRefreshToken;
    SecretString clientId;
    Url endpoint;
};

// Everything after the lock was taken (or could not be set up): blocking keychain and network work.
Outcome renewUnderLock(const Renewal& r) {
    // The other side may have renewed while we waited.
    auto again = SharedTokenSlot::readResult(r.slot);
    // A slot that vanished during the wait means the other side signed out.
    if (std::holds_alternative<SharedTokenSlot::Absent>(again)) {
        ExtensionTrace::Step("token: signed out while we waited");
        return Outcome::signInRequired();
    }
    if (std::holds_alternative<SharedTokenSlot::Unavailable>(again)) {
        ExtensionTrace::Step("token: the slot could not be read after waiting");
        return Outcome::unreachable();
    }
    const auto& current = std::get<SharedTokenSlot::Found>(again).tokens;
    // A changed refresh token shows the other side renewed. Comparing with the token captured
    // before the wait keeps an already-rotated token from being sent.
    if (!sameRefreshToken(current, r.sentRefreshToken.view())) {
        ExtensionTrace::Step("token: the app renewed while we waited, using its token");
        return adopted(current);
    }

    const auto& host = r.endpoint.host();
    // Only the host is traced, with ? when the URL has none.
    ExtensionTrace::Step(fmt::format("token: renewing at {}", host.empty() ? std::string("?") : host));
    const AutofillNetwork::FormFields fields{{"grant_type", SecretString("refresh_token")},
                                             {"refresh_token", r.sentRefreshToken},
                                             {"client_id", r.clientId}};
    const auto answer = AutofillNetwork::session().data(AutofillNetwork::formRequest(r.endpoint, fields));
    // No answer or no status means the request never completed, reported as unreachable.
    if (!answer || !answer->status) {
        ExtensionTrace::Step("token: renewal could not reach the server");
        return Outcome::unreachable();
    }
    const int status = *answer->status;

    if (status >= 200 && status <= 299) {
        auto renewed =
            renewedTokens(answer->body.view(), r.sentRefreshToken.view(), r.held, NetworkClock::secondsSince1970());
        if (!renewed) {
            ExtensionTrace::Step("token: renewal answered without a token");
            return Outcome::unexpectedResponse();
        }
        // A third read after the network call, because the other side can renew while the request
        // is in flight. The write below happens only if the slot still holds the sent refresh
        // token.
        const auto latest = SharedTokenSlot::read(r.slot);
        if (!latest) {
            ExtensionTrace::Step("token: signed out while renewing");
            return Outcome::signInRequired();
        }
        if (!sameRefreshToken(*latest, r.sentRefreshToken.view())) {
            ExtensionTrace::Step("token: the app renewed first, using its token");
            return adopted(*latest);
        }
        // The renewed token is handed out only once it is stored in the slot; a failed write
        // yields signInRequired even with a new token in hand.
        if (!SharedTokenSlot::write(r.slot, *renewed)) {
            ExtensionTrace::Step("token: renewed but could not write it back");
            return Outcome::signInRequired();
        }
        ExtensionTrace::Step("token: renewed and written back");
        return Outcome::token(secret(renewed->accessToken));
    }

    ExtensionTrace::Step(fmt::format("token: renewal refused ({})", status));
    // Example: 503 becomes server(503), and so does 302, since only 400-499 is checked for a
    // refusal.
    if (status < 400 || status > 499)
        return Outcome::server(status);
    // A 4xx without a JSON error that is either an HTML page or a status other than 400 or 401
    // counts as unreachable, not as sign-in.
    if (!isGrantRefusal(status, answer->body.view())) {
        ExtensionTrace::Step("token: refused by something other than the identity provider");
        return Outcome::unreachable();
    }
    const auto latest = SharedTokenSlot::read(r.slot);
    // After a refusal the slot decides. Gone or unchanged means sign-in; a different refresh token
    // with a usable expiry means the other side's token is used.
    if (!latest || sameRefreshToken(*latest, r.sentRefreshToken.view()))
        return Outcome::signInRequired();
    if (!isUsable(latest->expiresAt))
        return Outcome::signInRequired();
    ExtensionTrace::Step("token: refused, but the app had renewed; using its token");
    return Outcome::token(secret(latest->accessToken));
}

void deliver(const std::shared_ptr<Completion>& completion, Outcome outcome) {
    // The completion sits in a shared_ptr so closures on both queues can carry it; each path
    // through accessToken ends in exactly one deliver.
    platform::mainQueue().async(
        [completion, outcome = std::move(outcome)]() mutable { (*completion)(std::move(outcome)); });
}

} // namespace

bool isUsable(std::optional<std::int64_t> expiresAt) {
    // No expiry counts as usable.
    if (!expiresAt)
        return true;
    // limit is the largest seconds value whose millisecond form fits in 64 bits. At or beyond it
    // the expiry is treated as far future, at or below its negative as long past. Example:
    // 1,700,000,000 s becomes 1,700,000,000,000 ms and is checked against the 60 s margin.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (*expiresAt >= limit)
        return true;
    if (*expiresAt <= -limit)
        return false;
    return aheadByMoreThanMargin(*expiresAt * 1000);
}

bool canRefresh(const WorkspaceCredential& credential, const SharedTokens& tokens) {
    if (!tokens.refreshToken || tokens.refreshToken->empty())
        return false;
    if (!credential.tokenEndpoint || credential.tokenEndpoint->empty())
        return false;
    const auto& clientId = tokens.clientId ? tokens.clientId : credential.clientId;
    return clientId && !clientId->empty();
}

std::optional<SecretString> publishedToken(const WorkspaceCredential& credential) {
    if (!credential.accessToken || credential.accessToken->empty())
        return std::nullopt;
    SecretString token(*credential.accessToken);
    // Without an expiry text the token is returned with no time check.
    if (!credential.expiresAtUtc || credential.expiresAtUtc->empty())
        return token;
    const auto expiry = InternetDateTime::parse(*credential.expiresAtUtc);
    if (!expiry || aheadByMoreThanMargin(*expiry))
        return token;
    return std::nullopt;
}

bool isGrantRefusal(int status, std::string_view body) {
    // Any non-empty JSON error string counts as a refusal, whatever the status.
    if (const auto value = json::parse(body); value && value->is_object()) {
        if (const auto error = json::stringMember(*value, "error"); error && !error->empty())
            return true;
    }
    const std::string readable = utf8::decodeLossy(body);
    // A body that starts with < after trimming is taken as an HTML page, so it never counts as a
    // refusal, even with 400 or 401.
    if (text::trimWhitespaceAndNewlines(readable).starts_with("<"))
        return false;
    return status == 400 || status == 401;
}

std::optional<SharedTokens> renewedTokens(std::string_view body, std::string_view sentRefreshToken,
                                          const SharedTokens& held, std::int64_t nowSeconds) {
    auto answer = json::parse(body);
    if (!answer || !answer->is_object())
        return std::nullopt;
    const auto access = json::stringMember(*answer, "access_token");
    if (!access || access->empty())
        return std::nullopt;

    SharedTokens renewed;
    renewed.accessToken = std::string(*access);
    const auto refresh = json::stringMember(*answer, "refresh_token");
    // Example: an answer with only access_token keeps the sent refresh token and the held ID
    // token.
    renewed.refreshToken = std::string(refresh ? *refresh : sentRefreshToken);
    if (const auto id = json::stringMember(*answer, "id_token"))
        renewed.idToken = std::string(*id);
    else
        renewed.idToken = held.idToken;

    const auto lifetime = answer->find("expires_in");
    // expires_in is read by its JSON number kind. Unsigned values above the int64 maximum are
    // dropped, and doubles inside the int64 range are truncated. Example: now 1,700,000,000 and
    // expires_in 3600.9 give expiresAt 1,700,003,600. A non-number leaves expiresAt empty.
    if (lifetime != answer->end() && lifetime->is_number()) {
        std::optional<std::int64_t> seconds;
        if (lifetime->is_number_unsigned()) {
            const auto v = lifetime->get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                seconds = static_cast<std::int64_t>(v);
        } else if (lifetime->is_number_integer()) {
            seconds = lifetime->get<std::int64_t>();
        } else {
            const double v = lifetime->get<double>();
            if (v > -9223372036854775808.0 && v < 9223372036854775808.0)
                seconds = static_cast<std::int64_t>(v); // the fraction cut off
        }
        std::int64_t expiry = 0;
        // The builtin reports overflow instead of wrapping, and the expiry is then left empty.
        if (seconds && !__builtin_add_overflow(nowSeconds, *seconds, &expiry))
            renewed.expiresAt = expiry;
    }
    renewed.authority = held.authority;
    renewed.clientId = held.clientId;

    // The parsed answer held copies of the tokens.
    for (auto& [key, member] : answer->items())
        if (member.is_string())
            wipe(member.get_ref<std::string&>());
    return renewed;
}

bool canSave(const WorkspaceCredential& credential) {
    if (credential.tokenSlot) {
        auto slot = SharedTokenSlot::readResult(*credential.tokenSlot);
        // An unreadable slot gives true straight away; an absent slot or no slot falls through to
        // the published token.
        if (std::holds_alternative<SharedTokenSlot::Unavailable>(slot))
            return true;
        if (auto* found = std::get_if<SharedTokenSlot::Found>(&slot)) {
            if (isUsable(found->tokens.expiresAt))
                return true;
            // An expired slot token counts only when canRefresh allows it. Unlike accessToken,
            // this does not check whether the endpoint URL parses.
            return canRefresh(credential, found->tokens);
        }
    }
    return publishedToken(credential).has_value();
}

void accessToken(WorkspaceCredential credential, Completion completion, std::stop_token cancel) {
    auto done = std::make_shared<Completion>(std::move(completion));
    platform::utilityQueue().async([credential = std::move(credential), done, cancel = std::move(cancel)]() mutable {
        if (!credential.tokenSlot)
            return deliver(done, fromPublished(credential));

        auto slot = SharedTokenSlot::readResult(*credential.tokenSlot);
        if (std::holds_alternative<SharedTokenSlot::Unavailable>(slot)) {
            ExtensionTrace::Step("token: the keychain could not be read");
            return deliver(done, Outcome::unreachable());
        }
        if (std::holds_alternative<SharedTokenSlot::Absent>(slot))
            return deliver(done, fromPublished(credential));

        auto& tokens = std::get<SharedTokenSlot::Found>(slot).tokens;
        if (isUsable(tokens.expiresAt))
            return deliver(done, Outcome::token(secret(tokens.accessToken)));

        // An endpoint that Url::forRequest rejects is treated like a missing one.
        const auto endpoint = credential.tokenEndpoint ? Url::forRequest(*credential.tokenEndpoint) : std::nullopt;
        if (!canRefresh(credential, tokens) || !endpoint) {
            ExtensionTrace::Step("token: expired and nothing to renew it with");
            return deliver(done, Outcome::signInRequired());
        }

        // The refresh token and client id are captured now; renewUnderLock compares the slot with
        // this captured refresh token.
        auto renewal = std::make_shared<Renewal>(
            Renewal{*credential.tokenSlot, tokens, secret(tokens.refreshToken),
                    secret(tokens.clientId ? tokens.clientId : credential.clientId), *endpoint});
        RefreshLock::acquire(
            [renewal, done](RefreshLock::Acquisition acquisition) {
                // A timeout or a cancelled wait gives unreachable. Unshared falls through and
                // renews without a lock, leaving lock null.
                if (std::holds_alternative<RefreshLock::TimedOut>(acquisition))
                    return deliver(done, Outcome::unreachable());
                std::shared_ptr<RefreshLock> lock;
                if (auto* held = std::get_if<RefreshLock::Held>(&acquisition))
                    lock = std::make_shared<RefreshLock>(std::move(held->lock));
                // The lock completion runs on the main queue, so the blocking keychain and network
                // work moves back to the utility queue.
                platform::utilityQueue().async([renewal, done, lock] {
                    auto outcome = renewUnderLock(*renewal);
                    if (lock)
                        lock->release();
                    deliver(done, std::move(outcome));
                });
            },
            std::move(cancel));
    });
}

} // namespace keelfill::TokenRefresh
