// The registration verifier against registrations of the library's own authenticator, with statements rebuilt
// around them: each step's refusal, the attestation formats, and the checks that tie a certificate to the
// registration it attests.

#include <functional>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "codec/Base64.h"
#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "mirelle/webauthn/server/SignatureChecks.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/rp/OwnAuthenticator.h"
#include "tests/mirelle/rp/TestCertificates.h"

using namespace mirelle;
using namespace mirelle::test;
using namespace mirelle::webauthn;
using server::CredentialCreationVerifier;

namespace {

// Verifies and turns the result into text: empty on success, otherwise the error's message, so
// cases compare outcomes by plain string equality. A new verifier per call carries no state from
// one case to the next.
std::string outcome(const PublicKeyCredential& credential, const PublicKeyCredentialCreationOptions& options,
                    const std::string& origin = kOrigin) {
    auto result = CredentialCreationVerifier(credential, options, origin).verify();
    return result ? std::string() : result.error().message();
}

// Wraps each DER certificate as a CBOR byte string inside an array, the x5c shape; an empty list
// gives an empty array, which fido-u2f still reports as a missing certificate.
cbor::Value x5cOfDer(std::vector<std::vector<std::uint8_t>> certs) {
    cbor::Value::Array items;
    for (auto& c : certs)
        items.push_back(cbor::Value::bytes(std::move(c)));
    return cbor::Value::array(std::move(items));
}

// The signed data of packed and android-key: authenticator data, then the client data hash.
std::vector<std::uint8_t> attestationMessage(const PublicKeyCredential& credential) {
    // Takes the authenticator data bytes from the credential's own attestation object, so a
    // statement must be signed over the credential it will be attached to; withKey calls this
    // after changing the key for that reason.
    auto object = AttestationObject::from_base64(*credential.response->attestation_object);
    auto message = object->raw_auth_data;
    // The client data is decoded first and hashed as the bytes sent, not as re-encoded JSON.
    const auto hash = crypto::sha256(anyBase64(credential.response->client_data_json));
    message.insert(message.end(), hash.begin(), hash.end());
    return message;
}

// Turns the authenticator's private key text into an OpenSSL key, so a test can sign or certify
// with the credential's own key.
crypto::PkeyPtr credentialPrivateKey(const std::string& privateKeyText) {
    auto pkcs8 = WebauthnAuthenticator::convert_private_key_to_pkcs8_der(privateKeyText);
    // The conversion yields base64 text of the PKCS#8 DER, which is decoded to bytes before
    // parsing.
    const auto der = anyBase64(std::string(pkcs8->begin(), pkcs8->end()));
    const unsigned char* p = der.data();
    // d2i_AutoPrivateKey detects the key type from the DER and advances p; a parse failure comes
    // back as an empty PkeyPtr.
    return crypto::PkeyPtr(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

std::vector<std::uint8_t> aaguidExtension(const UuidBytes& aaguid) {
    // A DER OCTET STRING header for 16 bytes, followed by the AAGUID: the value form the packed
    // check compares with the authenticator data.
    return concat({{0x04, 0x10}, std::vector<std::uint8_t>(aaguid.begin(), aaguid.end())});
}

// A minimal Android key description: version 300, TEE, the challenge, and the given authorization lists.
std::vector<std::uint8_t> keyDescription(const std::vector<std::uint8_t>& challenge,
                                         const std::vector<std::uint8_t>& softwareEnforced) {
    // Each inner length is written as a single byte, so the challenge and softwareEnforced must
    // each stay under 128 bytes for the short DER form; a 32-byte SHA-256 hash fits.
    std::vector<std::uint8_t> content = concat({hex("0202012c 0a0101 0202012c 0a0101"),
                                                {0x04, static_cast<std::uint8_t>(challenge.size())},
                                                challenge,
                                                hex("0400"),
                                                {0x30, static_cast<std::uint8_t>(softwareEnforced.size())},
                                                softwareEnforced,
                                                hex("300e a1053103020102 bf853e03020100")});
    // The outer SEQUENCE length is also a single byte, so the whole content must stay under 128
    // bytes.
    return concat({{0x30, static_cast<std::uint8_t>(content.size())}, content});
}

} // namespace

// Each supported algorithm round-trips: the verifier accepts the registration and reports the
// algorithm number, the AAGUID in hyphenated form, a zero sign count and user verification from
// the default flags.
TEST(RegistrationVerifier, OwnAuthenticatorRegistrationsVerify) {
    for (const auto alg : {CoseAlgorithmIdentifier::ES256, CoseAlgorithmIdentifier::ES384,
                           CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::RSA}) {
        const auto reg = ownRegistration(alg);
        CredentialCreationVerifier verifier(reg.credential, reg.options, kOrigin);
        auto result = verifier.verify();
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->public_key.alg, coseAlgorithmNumber(alg));
        EXPECT_EQ(result->aaguid, "01234567-89ab-cdef-fedc-ba9876543210");
        EXPECT_EQ(result->sign_count, 0u);
        EXPECT_TRUE(result->user_verified);
        // "none" keeps no certificate.
        EXPECT_EQ(verifier.get_cert().error().message(), "certificate is missing or has not been verified yet");
    }
}

// An untouched registration must pass first; each case then breaks exactly one input, so every
// expected message names the step that refused it.
TEST(RegistrationVerifier, RefusesEachBrokenStep) {
    const auto reg = ownRegistration();
    ASSERT_EQ(outcome(reg.credential, reg.options), "");

    auto noResponse = reg.credential;
    noResponse.response.reset();
    auto noObject = reg.credential;
    noObject.response->attestation_object.reset();
    auto badObject = reg.credential;
    // Not base64 at all, so decoding fails before any verification step; this case is checked by
    // error kind below rather than by message.
    badObject.response->attestation_object = "%%%";
    auto uvRequired = ownCreationOptions({CoseAlgorithmIdentifier::ES256}, UserVerificationRequirement::Required);
    auto otherChallenge = reg.options;
    // A well-formed challenge that differs from the one in the client data.
    otherChallenge.challenge = "AAECAwQFBgcICQoLDA0OEA";
    auto otherRp = reg.options;
    otherRp.rp.id = "evil.example";
    auto otherId = reg.credential;
    // An id that decodes to two bytes instead of the sixteen attested.
    otherId.id = urlBase64({0x01, 0x02});
    auto noId = reg.credential;
    noId.id.clear();
    // Requests RSA and ES384 but not ES256, the algorithm of reg.
    auto otherAlgorithms = ownCreationOptions({CoseAlgorithmIdentifier::RSA, CoseAlgorithmIdentifier::ES384});

    struct Case {
        const char* name;
        PublicKeyCredential credential;
        PublicKeyCredentialCreationOptions options;
        std::string origin;
        std::string expected;
    };
    // Each case pairs one broken input with the untouched rest; withClientData cases keep the
    // attestation as made, since format none carries no signature over the client data.
    const std::vector<Case> cases = {
        {"no response", noResponse, reg.options, kOrigin, "Client data must be present for verification"},
        {"no attestation object", noObject, reg.options, kOrigin,
         "attestation object must be present for verification"},
        {"assertion client data", withClientData(reg.credential, clientDataJson("webauthn.get")), reg.options, kOrigin,
         "Wrong request type"},
        {"another challenge", reg.credential, otherChallenge, kOrigin, "Challenges do not match"},
        {"origin with a trailing slash", reg.credential, reg.options, kOrigin + "/", "Wrong origin"},
        {"another relying party", reg.credential, otherRp, kOrigin, "Wrong rp ID"},
        {"user not present", ownRegistration(CoseAlgorithmIdentifier::ES256, kUv | kAt).credential, reg.options,
         kOrigin, "Missing user present flag"},
        {"user not verified", ownRegistration(CoseAlgorithmIdentifier::ES256, kUp | kAt).credential, uvRequired,
         kOrigin, "Missing user verified flag"},
        {"no attested credential data", ownRegistration(CoseAlgorithmIdentifier::ES256, kUp | kUv).credential,
         reg.options, kOrigin, "Missing attested credential data"},
        // The id the relying party would store must be the attested one.
        {"another credential id", otherId, reg.options, kOrigin,
         "Credential id does not match the attested credential data"},
        {"no credential id", noId, reg.options, kOrigin, "Credential id does not match the attested credential data"},
        {"algorithm not asked for", reg.credential, otherAlgorithms, kOrigin,
         "Credential algorithm is not one the options asked for"},
        {"cross-origin", withClientData(reg.credential, clientDataJson("webauthn.create", kChallenge, kOrigin, true)),
         reg.options, kOrigin, "Cross-origin requests are not allowed"},
        {"unknown format", withStatement(reg.credential, "Packed", std::nullopt), reg.options, kOrigin,
         "Attestation format is not supported"},
        {"android-safetynet", withStatement(reg.credential, "android-safetynet", AndroidSafetynet{"1", {0x01}}),
         reg.options, kOrigin, "Attestation format is not supported"},
        {"packed without x5c", withStatement(reg.credential, "packed", Packed{-7, {0x30}, std::nullopt, std::nullopt}),
         reg.options, kOrigin, "Ecdaaa certificate is not supported"},
        {"fido-u2f without x5c", withStatement(reg.credential, "fido-u2f", FidoU2F{{0x30}, std::nullopt}), reg.options,
         kOrigin, "Certificate is missing"},
        {"fido-u2f with an empty x5c", withStatement(reg.credential, "fido-u2f", FidoU2F{{0x30}, x5cOfDer({})}),
         reg.options, kOrigin, "Certificate is missing"},
        {"android-key without x5c", withStatement(reg.credential, "android-key", AndroidKey{-7, {0x30}, std::nullopt}),
         reg.options, kOrigin, "Certificate is missing"},
    };
    // The case name is streamed so a failing expectation shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.credential, c.options, c.origin), c.expected) << c.name;
    // The undecodable attestation object is checked by error kind rather than by message.
    EXPECT_EQ(CredentialCreationVerifier(badObject, reg.options, kOrigin).verify().error().kind(),
              Error::Kind::Base64Error);

    // Without options naming a relying party, the origin names it; an empty parameter list means ES256 or RS256.
    auto defaults = reg.options;
    defaults.rp.id.reset();
    defaults.pub_key_cred_params.clear();
    EXPECT_EQ(outcome(reg.credential, defaults), "");
    // Ed25519 falls outside the default pair, so a registration made with it is refused.
    EXPECT_EQ(outcome(ownRegistration(CoseAlgorithmIdentifier::Ed25519).credential, defaults),
              "Credential algorithm is not one the options asked for");
    // Preferred user verification demands nothing.
    auto preferred = ownCreationOptions({CoseAlgorithmIdentifier::ES256}, UserVerificationRequirement::Preferred);
    // Without kUv the registration still verifies when verification is only preferred, unlike the
    // uvRequired case above.
    EXPECT_EQ(outcome(ownRegistration(CoseAlgorithmIdentifier::ES256, kUp | kAt).credential, preferred), "");
}

// Packed attestation with a two-certificate x5c: a leaf issued by a self-signed test CA, whose key
// signs the authenticator data followed by the client data hash.
TEST(RegistrationVerifier, PackedFullAttestationWithItsCertificate) {
    auto reg = ownRegistration();
    const auto caKey = p256Key();
    const auto ca = makeTestCertificate(caKey.get(), caKey.get(), nullptr, "Test Attestation CA", true);
    const auto attestationKey = p256Key();
    // Every leaf shares one attestation key, so the single signature sig fits any leaf made here
    // and only the extensions differ between cases.
    const auto makeLeaf = [&](std::vector<TestExtension> extensions) {
        return derOf(
            makeTestCertificate(attestationKey.get(), caKey.get(), ca.get(), "Test Authenticator", false, extensions)
                .get());
    };
    const auto sig = signSha256(attestationKey.get(), attestationMessage(reg.credential));
    // The chain is leaf first, CA second; -7 is the COSE ES256 identifier, matching the P-256
    // attestation key.
    const auto packedWith = [&](std::vector<std::uint8_t> leaf, std::vector<std::uint8_t> signature) {
        return withStatement(
            reg.credential, "packed",
            Packed{-7, std::move(signature), x5cOfDer({std::move(leaf), derOf(ca.get())}), std::nullopt});
    };

    // The AAGUID extension, marked non-critical, carrying the registration's own AAGUID, so the
    // comparison passes.
    const auto leaf = makeLeaf({{"1.3.6.1.4.1.45724.1.1.4", false, aaguidExtension(kOwnAaguid)}});
    CredentialCreationVerifier verifier(packedWith(leaf, sig), reg.options, kOrigin);
    ASSERT_TRUE(verifier.verify().has_value());
    // On success the verifier keeps the leaf, the first x5c entry, not the CA.
    EXPECT_EQ(verifier.get_cert()->der(), leaf);

    // The certificate names another authenticator model.
    UuidBytes other = kOwnAaguid;
    // Flipping every bit of the last byte is enough to make the two AAGUIDs differ.
    other[15] ^= 0xFF;
    EXPECT_EQ(
        outcome(packedWith(makeLeaf({{"1.3.6.1.4.1.45724.1.1.4", false, aaguidExtension(other)}}), sig), reg.options),
        "Invalid certificate: AAGUID extension does not match the AAGUID of the authenticator data");
    // No AAGUID extension at all is fine.
    EXPECT_EQ(outcome(packedWith(makeLeaf({}), sig), reg.options), "");
    // A signature over other bytes.
    auto wrongSig = signSha256(attestationKey.get(), textBytes("something else"));
    EXPECT_EQ(outcome(packedWith(leaf, wrongSig), reg.options), "Attestation signature is invalid");
    // An algorithm the attestation check does not do.
    auto eddsa = withStatement(reg.credential, "packed", Packed{-8, sig, x5cOfDer({leaf}), std::nullopt});
    EXPECT_EQ(outcome(eddsa, reg.options), "Unsupported attestation algorithm -8");

    // A failed verification leaves the kept certificate as it was.
    CredentialCreationVerifier again(packedWith(leaf, wrongSig), reg.options, kOrigin);
    EXPECT_FALSE(again.verify().has_value());
    EXPECT_FALSE(again.get_cert().has_value());

    // With trust anchors the chain must lead to one of them.
    CredentialCreationVerifier trusted(packedWith(leaf, sig), reg.options, kOrigin);
    // The anchor is set before verify and is the CA that issued the leaf.
    trusted.set_trust_anchors({*x509::parse_certificate(derOf(ca.get()))});
    EXPECT_TRUE(trusted.verify().has_value());
    const auto otherCaKey = p256Key();
    const auto otherCa = makeTestCertificate(otherCaKey.get(), otherCaKey.get(), nullptr, "Other CA", true);
    CredentialCreationVerifier untrusted(packedWith(leaf, sig), reg.options, kOrigin);
    // An unrelated self-signed CA is the only anchor, so the chain cannot reach it: the error is a
    // certificate error and no certificate is kept.
    untrusted.set_trust_anchors({*x509::parse_certificate(derOf(otherCa.get()))});
    auto refused = untrusted.verify();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::CertificateError);
    EXPECT_FALSE(untrusted.get_cert().has_value());
}

// An android-key statement passes only when the leaf's key is the credential key and its key
// description carries this registration's client data hash; changing either alone is refused with
// its own message.
TEST(RegistrationVerifier, AndroidKeyCertificateMustDescribeThisKeyAndThisRegistration) {
    auto reg = ownRegistration();
    const auto credentialKey = credentialPrivateKey(reg.privateKey);
    ASSERT_TRUE(credentialKey);
    const auto caKey = p256Key();
    const auto ca = makeTestCertificate(caKey.get(), caKey.get(), nullptr, "Test Keystore CA", true);
    const auto message = attestationMessage(reg.credential);
    // The client data hash the key description must carry as its attestation challenge.
    const auto clientDataHash = crypto::sha256(anyBase64(reg.credential.response->client_data_json));
    const std::vector<std::uint8_t> hash(clientDataHash.begin(), clientDataHash.end());

    // Issues a leaf for key from the test CA with the given key description, then signs the
    // attestation message with that same key, so the signature always verifies and only the
    // certificate's contents decide.
    const auto statement = [&](EVP_PKEY* key, const std::vector<std::uint8_t>& description) {
        const auto leaf = makeTestCertificate(key, caKey.get(), ca.get(), "Android Keystore Key", false,
                                              {{"1.3.6.1.4.1.11129.2.1.17", false, description}});
        return withStatement(reg.credential, "android-key",
                             AndroidKey{-7, signSha256(key, message), x5cOfDer({derOf(leaf.get()), derOf(ca.get())})});
    };

    // The credential's own key and the right challenge: accepted.
    EXPECT_EQ(outcome(statement(credentialKey.get(), keyDescription(hash, {})), reg.options), "");
    // The attested key is not the credential key, although it signed the registration.
    const auto otherKey = p256Key();
    EXPECT_EQ(outcome(statement(otherKey.get(), keyDescription(hash, {})), reg.options),
              "Attestation certificate key does not match the credential public key");
    // The key was attested for another registration.
    auto otherHash = hash;
    // One bit flipped in the first byte of the hash.
    otherHash[0] ^= 0x01;
    EXPECT_EQ(outcome(statement(credentialKey.get(), keyDescription(otherHash, {})), reg.options),
              "Android key attestation challenge does not match the client data");
    // A key every application may use.
    EXPECT_EQ(outcome(statement(credentialKey.get(), keyDescription(hash, hex("bf84580205 00"))), reg.options),
              "Android key is valid for all applications");
}

// Neither Ed25519 nor ES384 is a P-256 key, so both registrations are refused as "Invalid key
// type"; the lone 0x30 signature never decides the result.
TEST(RegistrationVerifier, FidoU2fNeedsAnUncompressedP256Key) {
    const auto caKey = p256Key();
    const auto cert = makeTestCertificate(caKey.get(), caKey.get(), nullptr, "U2F", false);
    for (const auto alg : {CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::ES384}) {
        const auto reg = ownRegistration(alg);
        const auto u2f = withStatement(reg.credential, "fido-u2f", FidoU2F{{0x30}, x5cOfDer({derOf(cert.get())})});
        EXPECT_EQ(outcome(u2f, reg.options), "Invalid key type");
    }
}

// Signed by the credential key itself yet without x5c, this gets the same refusal as the packed
// case without x5c in RefusesEachBrokenStep.
TEST(RegistrationVerifier, PackedSelfAttestationIsNotSupported) {
    const auto reg = ownRegistration();
    const auto key = credentialPrivateKey(reg.privateKey);
    const auto self = withStatement(
        reg.credential, "packed",
        Packed{-7, signSha256(key.get(), attestationMessage(reg.credential)), std::nullopt, std::nullopt});
    EXPECT_EQ(outcome(self, reg.options), "Ecdaaa certificate is not supported");
}

// A credential key that is no point of its curve could never verify an assertion: the registration is refused
// instead of handing the relying party a key to store. Format "none" lets the key be changed without a signature.
TEST(RegistrationVerifier, AKeyThatIsNoPointOfItsCurveIsRefused) {
    // Decodes the attestation object, writes point into EC2 or OKP coordinates depending on which
    // variant the algorithm produced, and re-encodes; std::get throws for any other key kind.
    const auto withPoint = [](CoseAlgorithmIdentifier alg, Coordinates point) {
        auto reg = ownRegistration(alg);
        auto object = AttestationObject::from_base64(*reg.credential.response->attestation_object);
        auto& info = object->auth_data.attested_credential_data->credential_public_key.key_info.kind;
        if (auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&info))
            ec2->coords = std::move(point);
        else
            std::get<CoseKeyInfo::OKP>(info).coords = std::move(point);
        reg.credential.response->attestation_object = *AttestationObject::to_base64(std::move(*object));
        return reg;
    };
    // A vector of size bytes filled with fill, then first and last set; for size 32, first 0 and
    // last 1 it is the big-endian number 1.
    const auto bytes = [](std::size_t size, std::uint8_t first, std::uint8_t fill, std::uint8_t last) {
        std::vector<std::uint8_t> b(size, fill);
        b.front() = first;
        b.back() = last;
        return b;
    };
    const struct {
        const char* name;
        CoseAlgorithmIdentifier alg;
        Coordinates point;
    } cases[] = {
        {"P-256 (1, 1)", CoseAlgorithmIdentifier::ES256,
         Coordinates::Uncompressed{bytes(32, 0, 0, 1), bytes(32, 0, 0, 1)}},
        {"P-384 (1, 1)", CoseAlgorithmIdentifier::ES384,
         Coordinates::Uncompressed{bytes(48, 0, 0, 1), bytes(48, 0, 0, 1)}},
        {"P-256 compressed, x beyond the field", CoseAlgorithmIdentifier::ES256,
         Coordinates::Compressed{bytes(32, 0xFF, 0xFF, 0xFF), 0x02}},
        // Little-endian y with the sign bit: 1 is the neutral element; 2^255 - 19 is y = p, not reduced.
        {"Ed25519 neutral element (small order)", CoseAlgorithmIdentifier::Ed25519,
         Coordinates::Compressed{bytes(32, 0x01, 0, 0), 0x02}},
        {"Ed25519 y = p (not canonical)", CoseAlgorithmIdentifier::Ed25519,
         Coordinates::Compressed{bytes(32, 0xED, 0xFF, 0x7F), 0x02}},
    };
    // Every case must get the same message, whether the point is off its curve, of small order or
    // not canonical.
    for (const auto& c : cases) {
        const auto reg = withPoint(c.alg, c.point);
        EXPECT_EQ(outcome(reg.credential, reg.options), "Invalid public key or signature") << c.name;
    }
}

namespace {

// Writes number big-endian, left-padded with zeros to width bytes; BN_bn2binpad returns width on
// success and -1 when the number needs more bytes.
std::vector<std::uint8_t> bigEndian(const BIGNUM* number, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    EXPECT_EQ(BN_bn2binpad(number, out.data(), static_cast<int>(width)), static_cast<int>(width));
    return out;
}

// The modulus of a new 1024-bit RSA key, zero-padded in front to the 256 bytes of a 2048-bit one.
std::vector<std::uint8_t> paddedSmallModulus() {
    // A 1024-bit modulus fills 128 bytes, so bigEndian puts 128 zero bytes in front of it to reach
    // 256; the length then looks like a 2048-bit key, and only the bit count shows it is smaller.
    crypto::PkeyPtr small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    BIGNUM* n = nullptr;
    // The caller owns the BIGNUM returned through n and frees it after copying.
    EXPECT_EQ(EVP_PKEY_get_bn_param(small.get(), "n", &n), 1);
    auto bytes = bigEndian(n, 256);
    BN_free(n);
    return bytes;
}

// The registration with its credential key changed; format "none" as made, or packed with a new attestation
// certificate whose key signs the changed authenticator data.
PublicKeyCredential withKey(OwnRegistration& reg, const std::function<void(CredentialPublicKey&)>& change,
                            bool packed) {
    // The change is applied to the decoded object, so the re-encoded authenticator data carries
    // the changed key.
    auto object = AttestationObject::from_base64(*reg.credential.response->attestation_object);
    change(object->auth_data.attested_credential_data->credential_public_key);
    // A copy is changed, so reg itself stays the same across the none and packed runs.
    auto credential = reg.credential;
    auto changed = AttestationObject::to_base64(std::move(*object));
    EXPECT_TRUE(changed.has_value());
    // If encoding fails, the failure is recorded and the attestation object becomes empty text.
    credential.response->attestation_object = changed.value_or("");
    if (!packed)
        return credential;
    // Each call makes a new self-signed attestation certificate that signs the attestation message
    // of the changed credential, so the packed signature holds and only the key can cause a
    // refusal.
    const auto attestationKey = p256Key();
    const auto cert =
        makeTestCertificate(attestationKey.get(), attestationKey.get(), nullptr, "Test Authenticator", false);
    const auto sig = signSha256(attestationKey.get(), attestationMessage(credential));
    return withStatement(credential, "packed", Packed{-7, sig, x5cOfDer({derOf(cert.get())}), std::nullopt});
}

} // namespace

// A registration whose key every later assertion would refuse is refused itself, with the assertion's own text.
TEST(RegistrationVerifier, AKeyNoAssertionAcceptsIsRefusedWithTheAssertionsText) {
    // Generated once and shared by every case that uses it.
    const auto smallModulus = paddedSmallModulus();
    // Makes a change for RSA keys: n is replaced only when the given modulus is non-empty, and e
    // always.
    const auto setRsa = [](std::vector<std::uint8_t> n, std::vector<std::uint8_t> e) {
        return [n = std::move(n), e = std::move(e)](CredentialPublicKey& key) {
            auto& rsa = std::get<CoseKeyInfo::Rsa>(key.key_info.kind);
            if (!n.empty())
                rsa.n = n;
            rsa.e = e;
        };
    };
    const struct {
        const char* name;
        CoseAlgorithmIdentifier alg;
        std::function<void(CredentialPublicKey&)> change;
        std::string expected;
    } cases[] = {
        {"RSA modulus of 1024 bits in 256 bytes", CoseAlgorithmIdentifier::RSA,
         setRsa(smallModulus, {0x01, 0x00, 0x01}), "RSA public key is smaller than 2048 bits"},
        {"RSA exponent 1", CoseAlgorithmIdentifier::RSA, setRsa({}, {0x00, 0x00, 0x01}),
         "Invalid RSA public key: public exponent out of range"},
        {"RSA exponent even", CoseAlgorithmIdentifier::RSA, setRsa({}, {0x01, 0x00, 0x00}),
         "Invalid RSA public key: public exponent out of range"},
        {"RSA exponent zero", CoseAlgorithmIdentifier::RSA, setRsa({}, {0x00, 0x00, 0x00}),
         "Invalid RSA public key: public exponent out of range"},
        {"OKP on X25519", CoseAlgorithmIdentifier::Ed25519,
         [](CredentialPublicKey& key) { std::get<CoseKeyInfo::OKP>(key.key_info.kind).curve = 4; },
         "Unsupported algorithm"},
        {"OKP on Ed448", CoseAlgorithmIdentifier::Ed25519,
         [](CredentialPublicKey& key) { std::get<CoseKeyInfo::OKP>(key.key_info.kind).curve = 7; },
         "Unsupported algorithm"},
    };
    // Each changed key is judged first as an assertion would judge it, then inside a registration
    // in both formats; all three must give the same message, and both registrations the
    // assertion's error kind.
    for (const auto& c : cases) {
        auto reg = ownRegistration(c.alg);
        // What an assertion says of the changed key, whatever it signed.
        auto key = CredentialCreationVerifier(reg.credential, reg.options, kOrigin).verify()->public_key;
        c.change(key);
        const auto assertion =
            server::verify_assertion_signature(key, textBytes("message"), std::vector<std::uint8_t>(256));
        ASSERT_FALSE(assertion.has_value()) << c.name;
        EXPECT_EQ(assertion.error().message(), c.expected) << c.name;

        // Both none and packed are run, so the refusal cannot depend on the attestation format.
        for (const bool packed : {false, true}) {
            CredentialCreationVerifier verifier(withKey(reg, c.change, packed), reg.options, kOrigin);
            const auto result = verifier.verify();
            ASSERT_FALSE(result.has_value()) << c.name << (packed ? " (packed)" : " (none)");
            EXPECT_EQ(result.error().message(), c.expected) << c.name << (packed ? " (packed)" : " (none)");
            EXPECT_EQ(result.error().kind(), assertion.error().kind()) << c.name;
        }
    }
    // The same registrations unchanged verify, in both formats.
    for (const auto alg : {CoseAlgorithmIdentifier::RSA, CoseAlgorithmIdentifier::Ed25519}) {
        auto reg = ownRegistration(alg);
        for (const bool packed : {false, true})
            EXPECT_EQ(outcome(withKey(
                                  reg, [](CredentialPublicKey&) {}, packed),
                              reg.options),
                      "")
                << static_cast<int>(alg) << packed;
    }
}
