#pragma once

// The values that pass between the AutoFill service and a credential provider: service identifiers, credential
// identities, requests and credentials. Plain values, copied freely.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/SecretBytes.h"

namespace platform {

// COSE algorithm numbers as the system lists them (-7 is ES256).
using CoseAlgorithmIdentifier = std::int64_t;

// A relying party's user-verification preference, as the text the system hands over. Only "required" and
// "preferred" mean anything to a provider; every other value counts as discouraged.
using UserVerificationPreference = std::string;
inline constexpr std::string_view userVerificationRequired = "required";
inline constexpr std::string_view userVerificationPreferred = "preferred";
inline constexpr std::string_view userVerificationDiscouraged = "discouraged";

// The site or application a request is for.
struct CredentialServiceIdentifier {
    enum class Type : std::int64_t { domain = 0, url = 1 };
    std::string identifier;
    Type type = Type::domain;

    bool operator==(const CredentialServiceIdentifier&) const = default;
};

struct PasswordCredentialIdentity {
    CredentialServiceIdentifier serviceIdentifier;
    std::string user;
    std::optional<std::string> recordIdentifier;

    bool operator==(const PasswordCredentialIdentity&) const = default;
};

struct PasskeyCredentialIdentity {
    std::string relyingPartyIdentifier;
    std::string userName;
    std::vector<std::uint8_t> credentialID;
    std::vector<std::uint8_t> userHandle;
    std::optional<std::string> recordIdentifier;

    bool operator==(const PasskeyCredentialIdentity&) const = default;
};

struct OneTimeCodeCredentialIdentity {
    CredentialServiceIdentifier serviceIdentifier;
    std::string label;
    std::optional<std::string> recordIdentifier;

    bool operator==(const OneTimeCodeCredentialIdentity&) const = default;
};

using CredentialIdentity =
    std::variant<PasswordCredentialIdentity, PasskeyCredentialIdentity, OneTimeCodeCredentialIdentity>;

// The generic requests (from the passkey generation of the system on). A request may carry an identity of any
// kind; providers check both the request kind and the identity kind.
struct PasswordCredentialRequest {
    CredentialIdentity credentialIdentity;
};

struct PasskeyCredentialRequest {
    CredentialIdentity credentialIdentity;
    std::vector<std::uint8_t> clientDataHash;
    UserVerificationPreference userVerificationPreference{userVerificationPreferred};
    std::vector<CoseAlgorithmIdentifier> supportedAlgorithms; // in the relying party's order; may be empty
};

struct OneTimeCodeCredentialRequest {
    CredentialIdentity credentialIdentity;
};

// A request of a kind this layer does not model (a newer system may send one): only its class name is known.
struct OtherCredentialRequest {
    std::string className;
};

using CredentialRequest = std::variant<PasswordCredentialRequest, PasskeyCredentialRequest,
                                       OneTimeCodeCredentialRequest, OtherCredentialRequest>;

// The unqualified runtime class name of the request object ("ASPasskeyCredentialRequest", ...), for trace lines.
std::string className(const CredentialRequest& request);

// What the system passes with a passkey list request.
struct PasskeyCredentialRequestParameters {
    std::string relyingPartyIdentifier;
    std::vector<std::uint8_t> clientDataHash;
    UserVerificationPreference userVerificationPreference{userVerificationPreferred};
    std::vector<std::vector<std::uint8_t>> allowedCredentials; // empty: any credential of the relying party
};

// ---- credentials a provider completes a request with

struct PasswordCredential {
    std::string user;
    SecretString password;
};

struct OneTimeCodeCredential {
    SecretString code;
};

struct PasskeyAssertionCredential {
    std::vector<std::uint8_t> userHandle;
    std::string relyingParty;
    std::vector<std::uint8_t> signature;
    std::vector<std::uint8_t> clientDataHash;
    std::vector<std::uint8_t> authenticatorData;
    std::vector<std::uint8_t> credentialID;
};

struct PasskeyRegistrationCredential {
    std::string relyingParty;
    std::vector<std::uint8_t> clientDataHash;
    std::vector<std::uint8_t> credentialID;
    std::vector<std::uint8_t> attestationObject;
};

// An error as the platform reports it: a domain, a code, and a text for people.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription{};

    bool operator==(const Error&) const = default;
};

// How a provider cancels a request: this domain, one of these codes, no user information.
inline constexpr std::string_view extensionErrorDomain = "ASExtensionErrorDomain";
enum class ExtensionErrorCode : std::int64_t {
    failed = 0,                    // the request kind is not supported
    userCanceled = 1,              // the user closed the provider's interface
    userInteractionRequired = 100, // a silent request cannot be answered without the user
};
Error extensionError(ExtensionErrorCode code);

} // namespace platform
