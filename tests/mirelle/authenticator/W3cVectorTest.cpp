// The W3C WebAuthn test vectors were signed with deterministic nonces (RFC 6979 for ECDSA), so an authenticator
// that builds the same authenticator data from the same key must produce the vector's signature byte for byte.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include "crypto/Digest.h"
#include "crypto/KeyEncoding.h"
#include "crypto/OpenSsl.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "tests/support/TestSupport.h"

using namespace mirelle::test;
using mirelle::crypto::BnPtr;

namespace {

// PKCS#1 DER of the RSA key with primes p and q and exponent 65537, as the vector's generator made it.
std::vector<std::uint8_t> rsaPkcs1(const std::vector<std::uint8_t>& pBytes, const std::vector<std::uint8_t>& qBytes) {
    mirelle::crypto::BnCtxPtr ctx(BN_CTX_new());
    BnPtr p(BN_bin2bn(pBytes.data(), static_cast<int>(pBytes.size()), nullptr));
    BnPtr q(BN_bin2bn(qBytes.data(), static_cast<int>(qBytes.size()), nullptr));
    BnPtr e(BN_new()), n(BN_new()), d(BN_new()), pm1(BN_new()), qm1(BN_new()), phi(BN_new()), dp(BN_new()),
        dq(BN_new()), qinv(BN_new());
    BN_set_word(e.get(), 65537);
    BN_mul(n.get(), p.get(), q.get(), ctx.get());
    BN_sub(pm1.get(), p.get(), BN_value_one());
    BN_sub(qm1.get(), q.get(), BN_value_one());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get());
    BN_mod(dp.get(), d.get(), pm1.get(), ctx.get());
    BN_mod(dq.get(), d.get(), qm1.get(), ctx.get());
    BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx.get());

    mirelle::crypto::OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
    mirelle::crypto::OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld.get()));
    mirelle::crypto::PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(pctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(pctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()), 1);
    mirelle::crypto::PkeyPtr key(raw);
    auto der = mirelle::crypto::encodePrivateKey(key.get(), mirelle::crypto::PrivateKeyForm::TypeSpecific);
    EXPECT_TRUE(der.has_value());
    return der ? std::vector<std::uint8_t>(der->begin(), der->end()) : std::vector<std::uint8_t>{};
}

// The private-key text for a vector's credential key, or nothing for an algorithm we do not sign with.
std::optional<std::string> privateKeyText(const nlohmann::json& inputs, const std::string& alg) {
    auto hexOf = [&](const char* name) { return hex(inputs.at(name).at("hex").get<std::string>()); };
    if (alg == "ES256")
        return keyText(recordBytes(hexOf("credential_private_key"), "ES256"));
    if (alg == "ES384")
        return keyText(recordBytes(hexOf("credential_private_key"), "ES384"));
    if (alg == "EdDSA")
        return keyText(recordBytes(hexOf("private_key"), "Ed25519"));
    if (alg == "RS256")
        return keyText(recordBytes(rsaPkcs1(hexOf("private_key_p"), hexOf("private_key_q")), "RSA"));
    return std::nullopt;
}

} // namespace

TEST(W3cVectors, AssertionSignaturesByteForByte) {
    KEEL_TESTDATA_OR_SKIP(data);
    std::map<std::string, int> checkedByAlg;
    for (const auto& entry : std::filesystem::directory_iterator(data / "webauthn")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("spec_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path());
        const auto doc = nlohmann::json::parse(in);
        const auto& auth = doc.at("authentication");
        const std::string alg = auth.at("expected").at("alg");
        auto key = privateKeyText(doc.at("generator_inputs").at("registration"), alg);
        if (!key)
            continue; // ES512: not an algorithm of this authenticator
        const auto expectedAuthData = hex(auth.at("response").at("authenticatorData_hex").get<std::string>());
        const auto clientData = hex(auth.at("response").at("clientDataJSON_hex").get<std::string>());
        const auto hash = mirelle::crypto::sha256(clientData);
        const std::string rpId = auth.at("rp_id");

        auto s = sign(rpId.c_str(), key->c_str(), expectedAuthData.at(32), {hash.begin(), hash.end()});
        ASSERT_TRUE(s.success) << s.error;
        // Only where our authenticator data is the vector's can the signatures be compared.
        if (s.authData != expectedAuthData)
            continue;
        EXPECT_EQ(toHex(s.signature), auth.at("response").at("signature_hex").get<std::string>());
        ++checkedByAlg[alg];
    }
    // Every algorithm we sign with met at least one vector.
    for (const char* alg : {"ES256", "ES384", "EdDSA", "RS256"})
        EXPECT_GE(checkedByAlg[alg], 1) << alg;
}
