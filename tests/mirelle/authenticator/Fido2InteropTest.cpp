// Passkeys made through the exported functions, checked by python-fido2: its attestation-object parser reads our
// bytes and its COSE key verifies our assertion signatures.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/Digest.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "tests/support/TestSupport.h"

using namespace mirelle::test;

// Each of four algorithms is paired with two assertion flag values, giving eight cases. All cases
// go to a single run of fido2_verify.py as JSON, and that run must exit 0 and print one line per
// case.
TEST(Fido2Interop, CreationsAndAssertionsVerify) {
    const std::string python = "/usr/bin/python3";
    // Skips rather than fails when python3 is absent or its fido2 modules cannot be imported.
    if (!keel::test::haveProgram(python) ||
        keel::test::runProcess({python, "-c", "import fido2.ctap2, fido2.cose"}).exitCode != 0)
        GTEST_SKIP() << "python3-fido2 is not installed";

    nlohmann::json cases = nlohmann::json::array();
    const auto clientDataHash = mirelle::crypto::sha256(textBytes(R"({"type":"webauthn.get","challenge":"x"})"));
    const std::vector<std::uint8_t> hash(clientDataHash.begin(), clientDataHash.end());
    for (std::int32_t alg : {-7, -35, -8, -257}) {
        for (std::uint8_t assertionFlags : {std::uint8_t{0x19}, std::uint8_t{0x1D}}) {
            // The id bytes repeat the low byte of the algorithm number. The RSA case uses a
            // 64-byte id instead of 16.
            const std::vector<std::uint8_t> credentialId(alg == -257 ? 64 : 16, static_cast<std::uint8_t>(alg));
            // Creation adds 0x40 so the attestation object carries the credential and its public
            // key. The assertion flags leave that bit out, keeping assertion authenticator data
            // bare.
            const std::uint8_t creationFlags = static_cast<std::uint8_t>(assertionFlags | 0x40);
            auto created = create({alg}, creationFlags, "login.example.com", kAaguid, credentialId);
            ASSERT_TRUE(created.has_value());
            // Signs the SHA-256 of a fixed get-type client data text, and the same 32 bytes are
            // passed on as client_data_hash.
            auto s = sign("login.example.com", created->privateKey.c_str(), assertionFlags, hash);
            ASSERT_TRUE(s.success) << s.error;
            cases.push_back({{"name", std::to_string(alg) + "/" + std::to_string(assertionFlags)},
                             {"rp_id", "login.example.com"},
                             {"alg", alg},
                             {"creation_flags", creationFlags},
                             {"assertion_flags", assertionFlags},
                             {"aaguid", "8d1a2b3c4d5e6f708192a3b4c5d6e7f8"},
                             {"credential_id", toHex(credentialId)},
                             {"attestation_object", toHex(created->attestationObject)},
                             {"auth_data", toHex(s.authData)},
                             {"client_data_hash", toHex(hash)},
                             {"signature", toHex(s.signature)}});
        }
    }
    const auto script = keel::test::sourceDir() / "tests" / "mirelle" / "authenticator" / "fido2_verify.py";
    auto result = keel::test::runProcess({python, script.string()}, nlohmann::json{{"cases", cases}}.dump());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), static_cast<long>(cases.size())) << result.out;
}
