// Mirelle as a relying party: build the options of a passkey registration, verify what the library's own
// authenticator answers to them, then verify a sign-in (an assertion) made with the new passkey. The program plays
// the browser too; it uses OpenSSL for the random bytes, base64 and SHA-256 that a browser would supply.
//
//   c++ -std=c++23 relying_party.cpp $(pkg-config --cflags --libs mirelle libcrypto) -o relying_party

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mirelle/binding/Err.h>
#include <mirelle/binding/WebAuthnCreationResponse.h>
#include <mirelle/binding/WebAuthnRequestResponse.h>
#include <mirelle/webauthn/server/CredentialCreationBuilder.h>
#include <mirelle/webauthn/server/CredentialCreationVerifier.h>
#include <mirelle/webauthn/server/CredentialRequestBuilder.h>
#include <mirelle/webauthn/server/CredentialRequestVerifier.h>

namespace {

namespace webauthn = mirelle::webauthn;
namespace server = mirelle::webauthn::server;
using Bytes = std::vector<std::uint8_t>;

const std::string kRpId = "example.org";
const std::string kOrigin = "https://example.org";
// The authenticator model's identifier, written into the passkey.
const std::string kAaguid = "6d0d2f2a-8c59-4f0c-9e1d-3b1a2c4d5e6f";
// Authenticator-data flags: user present, backup eligible and backed up; a creation adds attested credential data.
constexpr std::uint8_t kSignInFlags = 0x01 | 0x08 | 0x10;
constexpr std::uint8_t kCreationFlags = kSignInFlags | 0x40;

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

// URL-safe base64 without padding, the form browsers give challenges and credential ids.
std::string base64url(const Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

Bytes sha256(const Bytes& bytes) {
    Bytes digest(32);
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("no SHA-256");
    return digest;
}

// The client data JSON a browser writes for a ceremony.
Bytes clientData(const std::string& type, const std::string& challenge) {
    const std::string json = R"({"type":")" + type + R"(","challenge":")" + challenge + R"(","origin":")" + kOrigin +
                             R"(","crossOrigin":false})";
    return Bytes(json.begin(), json.end());
}

int failed(const char* step, const webauthn::Error& error) {
    std::fprintf(stderr, "%s failed: %s\n", step, error.message().c_str());
    return 1;
}

int run() {
    // The relying party asks for a passkey for one of its users.
    const Bytes userHandle = randomBytes(16);
    auto creationOptions = server::CredentialCreationBuilder()
                               .challenge(base64url(randomBytes(32)))
                               .user(base64url(userHandle), "alice@example.org", "Alice", std::nullopt)
                               .rp(kRpId, "Example", std::nullopt)
                               .add_public_key_credential_param({webauthn::CoseAlgorithmIdentifier::ES256,
                                                                 webauthn::CoseAlgorithmIdentifier::Ed25519})
                               .build();
    if (!creationOptions)
        return failed("building the registration options", creationOptions.error());

    // The authenticator creates the passkey; the browser hands its answer to the relying party.
    const Bytes credentialId = randomBytes(16);
    std::vector<std::int64_t> algorithms;
    for (const auto& parameter : creationOptions->pub_key_cred_params)
        algorithms.push_back(parameter.alg);
    const mirelle::WebAuthnCreationResponse created(kAaguid, credentialId, kRpId, kCreationFlags, algorithms);
    webauthn::PublicKeyCredentialRaw registration{
        .id = base64url(credentialId),
        .raw_id = credentialId,
        .response = webauthn::AuthenticatorAttestationResponseRaw{
            .client_data_json = clientData("webauthn.create", creationOptions->challenge),
            .attestation_object = created.getAttestationObject(),
        }};

    // The relying party verifies the registration and stores the public key and the signature counter.
    server::CredentialCreationVerifier registrationVerifier(
        webauthn::PublicKeyCredential::from_raw(std::move(registration)), *creationOptions, kOrigin);
    const auto registered = registrationVerifier.verify();
    if (!registered)
        return failed("verifying the registration", registered.error());
    std::printf("registration verified: COSE algorithm %lld, sign count %u\n",
                static_cast<long long>(registered->public_key.alg), registered->sign_count);

    // Later the user signs in with the passkey.
    auto requestOptions = server::CredentialRequestBuilder()
                              .challenge(base64url(randomBytes(32)))
                              .rp(kRpId)
                              .allow_credential(base64url(credentialId))
                              .build();
    if (!requestOptions)
        return failed("building the sign-in options", requestOptions.error());
    const Bytes signInClientData = clientData("webauthn.get", requestOptions->challenge);
    const mirelle::WebAuthnRequestResponse assertion(kRpId, kSignInFlags, sha256(signInClientData),
                                                     created.getPrivateKey());
    if (!assertion.isSuccess()) {
        std::fprintf(stderr, "signing the assertion failed: %s\n", assertion.getErrorMessage().c_str());
        return 1;
    }
    webauthn::PublicKeyCredentialRaw signIn{.id = base64url(credentialId),
                                            .raw_id = credentialId,
                                            .response = webauthn::AuthenticatorAttestationResponseRaw{
                                                .client_data_json = signInClientData,
                                                .authenticator_data = assertion.getAuthData(),
                                                .signature = assertion.getSignature(),
                                                .user_handle = userHandle,
                                            }};

    server::CredentialRequestVerifier signInVerifier(webauthn::PublicKeyCredential::from_raw(std::move(signIn)),
                                                     registered->public_key, *requestOptions, kOrigin, userHandle,
                                                     registered->sign_count);
    const auto signedIn = signInVerifier.verify();
    if (!signedIn)
        return failed("verifying the sign-in", signedIn.error());
    std::printf("sign-in verified: sign count %u, user verified: %s\n", signedIn->sign_count,
                signedIn->user_verified ? "yes" : "no");
    return 0;
}

} // namespace

int main() {
    try {
        return run();
    } catch (const mirelle::Err& error) {
        std::fprintf(stderr, "the authenticator refused: %s\n", error.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
