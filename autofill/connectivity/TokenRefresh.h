#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "autofill/connectivity/SharedTokens.h"
#include "autofill/store/WorkspaceCredential.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The access token of every workspace request: the token the containing application shares in the token slot
// while it has more than a minute left, else a renewal with the refresh-token grant under the refresh lock, written
// back to the slot. Without a slot, the token published in the workspace credential.
namespace TokenRefresh {

// A token counts as usable while its expiry lies strictly more than this far ahead (or when it has none).
inline constexpr std::int64_t marginSeconds = 60;

struct Outcome {
    enum class Case {
        token,              // accessToken holds a usable token
        server,             // the token endpoint answered `status`, outside 200-299 and 400-499
        signInRequired,     // no token and no means to get one without the user
        unreachable,        // slot unreadable, lock not obtained, endpoint unreachable, or a 4xx that is no refusal
        unexpectedResponse, // a 2xx answer without a usable token
    };
    Case kind = Case::signInRequired;
    SecretString accessToken{};
    int status = 0;

    static Outcome token(SecretString accessToken) { return {Case::token, std::move(accessToken), 0}; }
    static Outcome server(int status) { return {Case::server, {}, status}; }
    static Outcome signInRequired() { return {Case::signInRequired, {}, 0}; }
    static Outcome unreachable() { return {Case::unreachable, {}, 0}; }
    static Outcome unexpectedResponse() { return {Case::unexpectedResponse, {}, 0}; }
};

using Completion = std::function<void(Outcome)>;

// Works on the utility queue, waits for the lock on the main queue, and hands the outcome to the completion on
// the main queue, exactly once. A stop request ends a wait for the lock as unreachable. Never fails otherwise.
void accessToken(WorkspaceCredential credential, Completion completion, std::stop_token cancel = {});

// Whether a usable token is at hand or can be renewed without the user. Reads the keychain, sends nothing.
// Blocking (the keychain); fine on the main thread for the file and scripted keychains.
bool canSave(const WorkspaceCredential& credential);

// A refresh token, a token endpoint and a client id (the tokens' own when present, even empty, else the
// credential's) are all there and not empty.
bool canRefresh(const WorkspaceCredential& credential, const SharedTokens& tokens);

// The credential's own access token, unless its expiry (ISO 8601, with or without fractional seconds) is readable
// and no more than a minute ahead. An unreadable expiry does not block it.
std::optional<SecretString> publishedToken(const WorkspaceCredential& credential);

// Whether an expiry (seconds since 1970) leaves the token usable now.
bool isUsable(std::optional<std::int64_t> expiresAt);

// Whether a refused answer comes from the identity provider refusing the grant: a JSON "error" text, or, unless
// the body is an HTML page, status 400 or 401.
bool isGrantRefusal(int status, std::string_view body);

// The token set a 2xx grant answer makes, or nothing when the answer carries no usable access token: the new
// access token; refresh and ID tokens from the answer when they are texts, else the ones sent and held; the expiry
// from "expires_in" (now plus that many seconds; none without it, or when the sum leaves 64 bits); authority and
// client id unchanged.
std::optional<SharedTokens> renewedTokens(std::string_view body, std::string_view sentRefreshToken,
                                          const SharedTokens& held, std::int64_t nowSeconds);

} // namespace TokenRefresh

} // namespace keelfill
