/*
 * Exercises the C++ wrapper classes over the passkey C functions. WebAuthnCreationResponse makes a
 * credential and its private-key text, and WebAuthnRequestResponse signs with that text. Creation
 * failures surface as a thrown Err, while an assertion failure is reported through isSuccess and
 * getErrorMessage. The second test also checks that handles move between wrappers.
 */
#include <gtest/gtest.h>

#include "mirelle/binding/Err.h"
#include "mirelle/binding/WebAuthnCreationResponse.h"
#include "mirelle/binding/WebAuthnRequestResponse.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"

using namespace mirelle;
using mirelle::test::kAaguid;
using mirelle::test::kCredentialId16;

namespace {

// Any 32 bytes serve as the client-data hash for these calls.
const std::vector<std::uint8_t> kHash(32, 0x42);
const std::int64_t kDefaultAlgorithms[] = {-7, -257};

// Runs the callable and returns the message of the Err it throws, or a marker text if nothing is
// thrown, so each refusal is one string comparison.
std::string errMessage(auto&& construct) {
    try {
        construct();
    } catch (const Err& e) {
        return e.message;
    }
    return "(no Err thrown)";
}

} // namespace

TEST(Wrappers, RegistrationThenAssertion) {
    WebAuthnCreationResponse created(kAaguid, kCredentialId16, "example.org", 0x5D, kDefaultAlgorithms);
    EXPECT_EQ(created.aaguid(), kAaguid);
    const SecureString privateKey = created.getPrivateKey();
    EXPECT_FALSE(privateKey.empty());
    const auto attestation = created.getAttestationObject();
    EXPECT_EQ(attestation.size(), 30u + 148u); // the map's keys and "none", then the authenticator data

    WebAuthnRequestResponse assertion("example.org", 0x1D, kHash, std::string_view(privateKey));
    ASSERT_TRUE(assertion.isSuccess());
    // 37 bytes: a 32-byte RP ID hash, one flag byte and a 4-byte counter, WebAuthn's authenticator
    // data with no attested credential data.
    EXPECT_EQ(assertion.getAuthData().size(), 37u);
    EXPECT_FALSE(assertion.getSignature().empty());
    EXPECT_EQ(assertion.getErrorMessage(), "");
}

TEST(Wrappers, FailuresAndOwnership) {
    EXPECT_EQ(errMessage([] {
                  WebAuthnCreationResponse("35-character-uuid-xxxxxxxxxxxxxxxxx", kCredentialId16, "example.org", 0x59,
                                           kDefaultAlgorithms);
              }),
              "Invalid parameters");
    const std::int64_t tooWide[] = {-7 - (std::int64_t{1} << 32)}; // would read as -7 if cut to 32 bits
    // -7 - 2^32 is -4294967303; its low 32 bits equal those of -7, so a silent narrowing would
    // accept it instead of refusing it.
    EXPECT_EQ(errMessage([&] { WebAuthnCreationResponse(kAaguid, kCredentialId16, "example.org", 0x59, tooWide); }),
              "Invalid parameters");
    EXPECT_EQ(errMessage([] { WebAuthnCreationResponse(kAaguid, kCredentialId16, "", 0x59, kDefaultAlgorithms); }),
              "Invalid parameters");

    // A failed assertion is an answer, not an exception; its byte values are empty.
    WebAuthnRequestResponse failed("example.org", 0x19, kHash, "not a key");
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_TRUE(failed.getAuthData().empty());
    EXPECT_TRUE(failed.getSignature().empty());
    EXPECT_EQ(failed.getErrorMessage().rfind("Error signing data: ", 0), 0u);

    // Moving hands the handle over: it is freed once, by the last owner (the sanitizer build checks this).
    WebAuthnRequestResponse moved = std::move(failed);
    // After the move the source holds no handle and the target holds the one the source had.
    EXPECT_EQ(failed.intoRaw(), nullptr);
    EXPECT_NE(moved.intoRaw(), nullptr);
    WebAuthnCreationResponse a(kAaguid, kCredentialId16, "example.org", 0x59, kDefaultAlgorithms);
    WebAuthnCreationResponse b(kAaguid, kCredentialId16, "example.org", 0x59, kDefaultAlgorithms);
    // Move assignment onto a wrapper that already holds a handle; b must still answer with a
    // private key afterwards.
    b = std::move(a);
    EXPECT_FALSE(b.getPrivateKey().empty());
}
