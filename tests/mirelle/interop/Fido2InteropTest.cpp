// Interoperation with python-fido2: what it writes, the library reads; what the library writes, it reads and
// verifies.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "cbor/Reader.h"
#include "crypto/EcKey.h"
#include "crypto/Ed25519Key.h"
#include "crypto/Random.h"
#include "crypto/RsaKey.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"
#include "webauthn/AttestationObject.h"

using namespace mirelle::webauthn;
using mirelle::cbor::Value;
using namespace mirelle::test;
using nlohmann::json;

namespace {

// The peer is always checked and run with this one interpreter, so havePeer and runPeer agree on
// which Python installation must hold fido2.
constexpr const char* kPython = "/usr/bin/python3";

std::string peerScript() {
    return (keel::test::sourceDir() / "tests/mirelle/interop/fido2_peer.py").string();
}

// The peer counts as present only when the interpreter exists and a one-line program importing
// both fido2 and cryptography exits with 0.
bool havePeer() {
    if (!keel::test::haveProgram(kPython))
        return false;
    return keel::test::runProcess({kPython, "-c", "import fido2, cryptography"}).exitCode == 0;
}

// Expands to a bare if statement, so it must stand as a whole statement at the top of a test;
// GTEST_SKIP returns from the test body, so nothing after it runs without the peer.
#define PEER_OR_SKIP()                                                                                                 \
    if (!havePeer())                                                                                                   \
    GTEST_SKIP() << "python3-fido2 is not installed for /usr/bin/python3"

// Runs the script with the mode as its argument and input on stdin, then parses stdout as JSON; a
// failed run is recorded but parsing still goes ahead, and json::parse throws on output that is
// not JSON.
json runPeer(const std::string& mode, const std::string& input = {}) {
    const auto result = keel::test::runProcess({kPython, peerScript(), mode}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return json::parse(result.out);
}

// A CBOR decode failure is recorded and a default Value is returned, so the caller goes on and
// fails on its own checks instead of stopping here.
Value readValue(const std::vector<std::uint8_t>& bytes) {
    mirelle::cbor::Reader reader(bytes);
    auto value = reader.readValue();
    EXPECT_TRUE(value.has_value());
    return value ? *value : Value();
}

// The peer passes every byte string as hex text.
std::vector<std::uint8_t> hexOf(const json& j) {
    return hex(j.get<std::string>());
}

TEST(Fido2Interop, ReadsWhatFido2Writes) {
    PEER_OR_SKIP();
    const json cases = runPeer("make");
    // The peer's "make" mode must produce nine cases; any other count means the script and this
    // test no longer agree.
    ASSERT_EQ(cases.size(), 9u);
    json rewritten = json::array();
    for (const json& c : cases) {
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        const auto object = AttestationObject::from_bytes(hexOf(c["object"]));
        ASSERT_TRUE(object.has_value()) << object.error().message();
        EXPECT_EQ(object->fmt, c["fmt"].get<std::string>());
        const AuthenticatorData& data = object->auth_data;
        EXPECT_EQ(data.flags, c["flags"].get<int>());
        EXPECT_EQ(data.sign_count, c["counter"].get<std::uint32_t>());
        // The fixed-size arrays are copied into a byte sequence so toHex can compare them with
        // fido2's hex.
        EXPECT_EQ(toHex({data.rp_id_hash.begin(), data.rp_id_hash.end()}), c["rpIdHash"].get<std::string>());
        ASSERT_TRUE(data.attested_credential_data.has_value());
        const AttestedCredentialData& attested = *data.attested_credential_data;
        EXPECT_EQ(toHex({attested.aaguid.begin(), attested.aaguid.end()}), c["aaguid"].get<std::string>());
        EXPECT_EQ(toHex(attested.credential_id), c["credentialId"].get<std::string>());

        // The COSE key alone reads as the key inside the authenticator data, with the numbers fido2 wrote.
        const auto key = CredentialPublicKey::from_value(readValue(hexOf(c["coseKey"])));
        ASSERT_TRUE(key.has_value()) << key.error().message();
        EXPECT_EQ(*key, attested.credential_public_key);
        const json& cose = c["cose"];
        // JSON object keys are strings, so fido2's COSE labels arrive as "3", "-1", "-2" and "-3".
        EXPECT_EQ(key->alg, cose["3"].get<std::int64_t>());
        // The key's kind decides which labels to compare: RSA n and e under -1 and -2, EC2 x and y
        // under -2 and -3; anything else is taken as OKP, which must be curve 6 with x under -2.
        if (const auto* rsa = std::get_if<CoseKeyInfo::Rsa>(&key->key_info.kind)) {
            EXPECT_EQ(toHex(rsa->n), cose["-1"].get<std::string>());
            EXPECT_EQ(toHex(rsa->e), cose["-2"].get<std::string>());
        } else if (const auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&key->key_info.kind)) {
            EXPECT_EQ(toHex(std::get<Coordinates::Uncompressed>(ec2->coords.point).x), cose["-2"].get<std::string>());
            EXPECT_EQ(toHex(std::get<Coordinates::Uncompressed>(ec2->coords.point).y), cose["-3"].get<std::string>());
        } else {
            const auto& okp = std::get<CoseKeyInfo::OKP>(key->key_info.kind);
            EXPECT_EQ(okp.curve, 6);
            EXPECT_EQ(toHex(std::get<Coordinates::Compressed>(okp.coords.point).x), cose["-2"].get<std::string>());
        }

        ASSERT_TRUE(object->att_stmt.has_value());
        // A packed statement from fido2 must carry no x5c certificate chain; every other statement
        // must be "none".
        if (const auto* packed = std::get_if<Packed>(&object->att_stmt->kind)) {
            EXPECT_EQ(packed->alg, c["statement"]["alg"].get<std::int64_t>());
            EXPECT_EQ(toHex(packed->sig), c["statement"]["sig"].get<std::string>());
            EXPECT_FALSE(packed->x5c.has_value());
        } else {
            EXPECT_TRUE(std::holds_alternative<AttestationStatement::None>(object->att_stmt->kind));
        }
        // A case with extensions is checked only on its re-encoded extensions; it is neither
        // compared byte for byte nor sent back to fido2.
        if (!c["extensions"].is_null()) {
            EXPECT_EQ(toHex(data.extensions.encode()), c["extensions"].get<std::string>());
            continue;
        }
        EXPECT_TRUE(data.extensions.isNull());
        const auto rewrittenData = AuthenticatorData::to_vec(data);
        ASSERT_TRUE(rewrittenData.has_value());
        if (name.starts_with("EdDSA")) {
            // fido2's Ed25519 key has no label -3; the library writes its Ed25519 keys with -3 = false, so the
            // authenticator data written again is longer by that entry (fido2 reads that form: see below).
            EXPECT_EQ(rewrittenData->size(), object->raw_auth_data.size() + 2);
            continue;
        }
        // Written again by the library, the object is byte for byte what fido2 signed, and still verifies.
        EXPECT_EQ(toHex(*rewrittenData), toHex(object->raw_auth_data));
        // Only cases whose authenticator data re-encodes byte for byte get here; the whole object
        // is written again and queued with the client data hash fido2 needs to check the
        // signature.
        const auto written = AttestationObject::to_bytes(*object);
        ASSERT_TRUE(written.has_value());
        rewritten.push_back({{"name", name}, {"object", toHex(*written)}, {"clientDataHash", c["clientDataHash"]}});
    }
    // Nine cases less those with extensions and the EdDSA ones must leave four to send back.
    ASSERT_EQ(rewritten.size(), 4u);

    // In "check" mode the peer answers one result per object, holding "verified" on success or an
    // "error" text otherwise.
    const json checked = runPeer("check", rewritten.dump());
    ASSERT_EQ(checked.size(), rewritten.size());
    for (const json& r : checked) {
        SCOPED_TRACE(r["name"].get<std::string>());
        EXPECT_TRUE(r.contains("verified")) << r.value("error", "");
    }
}

// A key pair of the crypto module: its COSE public key and a signer.
struct Credential {
    std::string name;
    CredentialPublicKey key;
    // Null when fido2 has no verifier for the algorithm; such a credential gets only a "none"
    // object.
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> sign;
};

// Fresh P-256, P-384, Ed25519 and RSA-2048 keys on each call; each private key is held by a
// shared_ptr that the signer lambda captures, so the key outlives this function inside the
// std::function. The COSE algorithms are -7, -35, -8 and -257, with EC2 curves 1 and 2 and OKP
// curve 6.
std::vector<Credential> credentials() {
    using namespace mirelle::crypto;
    std::vector<Credential> out;
    auto p256 = std::make_shared<EcPrivateKey>(*EcPrivateKey::generate(Curve::P256));
    const EcPublicKey p256Public = *p256->publicKey();
    out.push_back({"ES256",
                   {2, -7, CoseKeyInfo::EC2{1, Coordinates::Uncompressed{p256Public.x, p256Public.y}}},
                   [p256](auto message) { return *p256->sign(message); }});
    auto p384 = std::make_shared<EcPrivateKey>(*EcPrivateKey::generate(Curve::P384));
    const EcPublicKey p384Public = *p384->publicKey();
    out.push_back({"ES384",
                   {2, -35, CoseKeyInfo::EC2{2, Coordinates::Uncompressed{p384Public.x, p384Public.y}}},
                   nullptr}); // fido2 reads this key but has no ES384 verifier
    auto ed = std::make_shared<Ed25519PrivateKey>(*Ed25519PrivateKey::generate());
    const auto edPublic = *ed->publicKey();
    out.push_back({"EdDSA",
                   {1, -8, CoseKeyInfo::OKP{6, Coordinates::Compressed{{edPublic.begin(), edPublic.end()}, 0x02}}},
                   [ed](auto message) { return *ed->sign(message); }});
    auto rsa = std::make_shared<RsaPrivateKey>(*RsaPrivateKey::generate(2048));
    const RsaPublicKey rsaPublic = *rsa->publicKey();
    out.push_back({"RS256", {3, -257, CoseKeyInfo::Rsa{rsaPublic.n, rsaPublic.e}}, [rsa](auto message) {
                       return *rsa->sign(message);
                   }});
    return out;
}

// Each credential yields a "none" object and, when it has a signer, a "packed" object signed with
// its own key; fido2 parses and verifies them all and reports back what it read.
TEST(Fido2Interop, Fido2ReadsAndVerifiesWhatWeWrite) {
    PEER_OR_SKIP();
    json objects = json::array();
    std::vector<Credential> creds = credentials();
    for (const Credential& cred : creds) {
        AuthenticatorData data;
        // A fixed pattern of bytes 0, 1, 2, … stands in the relying party hash, so every object
        // carries the same one.
        for (std::size_t i = 0; i < data.rp_id_hash.size(); ++i)
            data.rp_id_hash[i] = static_cast<std::uint8_t>(i);
        // 0x5D is 0x40 | 0x10 | 0x08 | 0x04 | 0x01: attested data present, backup state, backup
        // eligible, user verified and user present; fido2 must report the same value back.
        data.flags = 0x5D;
        data.sign_count = 0;
        std::vector<std::uint8_t> credentialId(16);
        // A random 16-byte credential id, so each run writes different objects.
        ASSERT_TRUE(mirelle::crypto::osRandomBytes(credentialId));
        data.attested_credential_data = AttestedCredentialData{{}, credentialId, cred.key};
        data.attested_credential_data->aaguid.fill(0x7A);
        const std::vector<std::uint8_t> clientDataHash(32, 0x42);

        // A "none" object needs no signature, so even the ES384 key, which fido2 cannot verify, is
        // still parsed by it.
        AttestationObject none{data, {}, "none", AttestationStatement(AttestationStatement::None{})};
        objects.push_back({{"name", cred.name + " none"},
                           {"object", toHex(*AttestationObject::to_bytes(none))},
                           {"clientDataHash", toHex(clientDataHash)}});
        if (cred.sign) {
            // Packed attestation signs the encoded authenticator data followed by the client data
            // hash, the same 32 bytes of 0x42 that are sent to the peer.
            const auto signedBytes = concat({*AuthenticatorData::to_vec(data), clientDataHash});
            AttestationObject packed{
                data,
                {},
                "packed",
                AttestationStatement(Packed{cred.key.alg, cred.sign(signedBytes), std::nullopt, std::nullopt})};
            objects.push_back({{"name", cred.name + " packed"},
                               {"object", toHex(*AttestationObject::to_bytes(packed))},
                               {"clientDataHash", toHex(clientDataHash)}});
        }
    }

    const json checked = runPeer("check", objects.dump());
    // The peer answers once per object sent; each result's name leads back to its credential.
    ASSERT_EQ(checked.size(), objects.size());
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const json& r = checked[i];
        const std::string name = r["name"];
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.contains("verified")) << r.value("error", "");
        EXPECT_EQ(r["flags"].get<int>(), 0x5D);
        // The aaguid filled with 0x7A, as fido2 reports it in hex.
        EXPECT_EQ(r["aaguid"].get<std::string>(), "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a");
        // Names are "<credential> none" or "<credential> packed", so the credential name followed
        // by a space picks out the credential.
        const auto cred = *std::find_if(creds.begin(), creds.end(),
                                        [&](const Credential& c) { return name.starts_with(c.name + " "); });
        EXPECT_EQ(r["cose"]["3"].get<std::int64_t>(), cred.key.alg);
        // The key fido2 parsed out of our bytes is ours.
        std::visit(
            [&](const auto& info) {
                using T = std::decay_t<decltype(info)>;
                if constexpr (std::is_same_v<T, CoseKeyInfo::Rsa>) {
                    EXPECT_EQ(r["cose"]["-1"].get<std::string>(), toHex(info.n));
                    EXPECT_EQ(r["cose"]["-2"].get<std::string>(), toHex(info.e));
                } else if constexpr (std::is_same_v<T, CoseKeyInfo::EC2>) {
                    EXPECT_EQ(r["cose"]["-2"].get<std::string>(),
                              toHex(std::get<Coordinates::Uncompressed>(info.coords.point).x));
                    EXPECT_EQ(r["cose"]["-3"].get<std::string>(),
                              toHex(std::get<Coordinates::Uncompressed>(info.coords.point).y));
                } else {
                    EXPECT_EQ(r["cose"]["-2"].get<std::string>(),
                              toHex(std::get<Coordinates::Compressed>(info.coords.point).x));
                    // The library writes its Ed25519 keys with label -3 set to false, and fido2
                    // must read that entry back.
                    EXPECT_FALSE(r["cose"]["-3"].get<bool>());
                }
            },
            cred.key.key_info.kind);
    }
}

} // namespace
