// The TPM attestation checks on the real TPM samples, with one field of their statement changed at a time, and
// on AIK certificates made here.

#include <gtest/gtest.h>

#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "tests/mirelle/RpTestData.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/rp/RpSamples.h"
#include "tests/mirelle/rp/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "webauthn/tpm/CertInfo.h"
#include "webauthn/tpm/PublicArea.h"
#include "webauthn/tpm/TpmChecks.h"

using namespace mirelle;
using namespace mirelle::test;
using namespace mirelle::webauthn;

namespace {

// std::get in statement() returns a copy, so tests can change it freely; it throws if the sample's
// statement is not the TPM kind.
struct TpmSample {
    nlohmann::json reg;
    std::string rpId;
    AttestationObject object;
    TPM statement() const { return std::get<TPM>(object.att_stmt->kind); }
};

// The rp_id is read from the top of the file, so these samples must carry it there.
TpmSample tpmSample(const std::filesystem::path& data, const char* name) {
    auto file = readJson(data / "webauthn" / name);
    auto object = AttestationObject::from_bytes(anyBase64(file.at("attestationObject_b64url").get<std::string>()));
    return {file, file.at("rp_id").get<std::string>(), std::move(*object)};
}

// Verifies the sample with its statement (and, when given, authenticator data) replaced.
std::string verifyWith(const TpmSample& sample, const TPM& statement,
                       std::optional<std::vector<std::uint8_t>> authData = std::nullopt) {
    // Copies the parsed object so the shared sample is never changed between checks.
    auto object = sample.object;
    object.att_stmt = AttestationStatement(statement);
    auto bytes = *AttestationObject::to_bytes(object);
    if (authData) {
        // The writer writes the record; put the raw bytes in by rebuilding the map by hand.
        cbor::Map map;
        // The map keys go in the order fmt, attStmt, authData; the statement is encoded through
        // its own to_value, as it is in the normal path.
        map.insert(cbor::Value::text("fmt"), cbor::Value::text("tpm"));
        map.insert(cbor::Value::text("attStmt"), statement.to_value());
        map.insert(cbor::Value::text("authData"), cbor::Value::bytes(*authData));
        bytes = cbor::Value::map(std::move(map)).encode();
    }
    auto reg = sample.reg;
    // Only the attestation object is swapped; the client data and expected challenge stay those of
    // the sample, so only the changed field can cause a failure.
    reg["attestationObject_b64url"] = urlBase64(bytes);
    auto result = server::CredentialCreationVerifier(registrationCredential(reg), creationOptions(reg, sample.rpId),
                                                     reg.at("expected_origin").get<std::string>())
                      .verify();
    return result ? std::string() : result.error().message();
}

// Offset of the attested name's size field in a certInfo.
std::size_t nameOffset(const std::vector<std::uint8_t>& certInfo) {
    auto info = *tpm::CertInfo::from_slice(certInfo);
    // TPM certInfo layout: 4-byte magic, 2-byte type, qualifiedSigner (2-byte size and bytes),
    // extraData (2-byte size and bytes), 17-byte clockInfo, 8-byte firmwareVersion. The attested
    // name's size field follows these. For example, a 34-byte signer and 32-byte extra data give
    // 4+2+2+34+2+32+17+8 = 101.
    return 4 + 2 + 2 + info.qualified_signer.size() + 2 + info.extra_data.size() + 17 + 8;
}

// A subject alternative name with one directory name of the three TCG attributes.
std::vector<std::uint8_t> tpmSan(const std::string& manufacturer, std::uint8_t stringTag = 0x0c) {
    // The three attributes share the same OID bytes except the last one (01, 02, 03). Each value
    // is wrapped in the given string tag, 0x0c (UTF8String) unless a test chooses another.
    const auto attr = [&](std::uint8_t last, const std::string& value, std::uint8_t tag) {
        return derElement(0x30, concat({hex("0605678105 02"), {last}, derElement(tag, textBytes(value))}));
    };
    // All three attributes sit in one RDN SET (0x31), inside one Name SEQUENCE.
    const auto rdn = derElement(
        0x31, concat({attr(0x01, manufacturer, stringTag), attr(0x02, "NPCT6xx", 0x0c), attr(0x03, "id:0007", 0x0c)}));
    // 0xa4 is the directoryName choice of GeneralName, and the outer SEQUENCE is the GeneralNames
    // list.
    return derElement(0x30, derElement(0xa4, derElement(0x30, rdn)));
}

// Extended key usage value holding a single OID, the one the AIK check looks for.
const std::vector<std::uint8_t> kAikEku = hex("3007060567810508 03");

} // namespace

TEST(TpmChecks, StatementFieldsOneAtATime) {
    KEEL_TESTDATA_OR_SKIP(data);
    const auto sample = tpmSample(data, "reg_tpm_rsa_rs256_windows_hello.json");
    // The unchanged statement must verify first, so each later failure can only come from the
    // single change made in it.
    ASSERT_EQ(verifyWith(sample, sample.statement()), "");

    // Each call starts from a fresh copy of the sample's statement, so the changes never build on
    // one another.
    const auto changed = [&](auto&& change) {
        TPM s = sample.statement();
        change(s);
        return verifyWith(sample, s);
    };
    EXPECT_EQ(changed([](TPM& s) { s.alg = -37; }), "Algorithm not supported");
    EXPECT_EQ(changed([](TPM& s) { s.alg = -7; }), "Invalid hash algorithm for AttToBeSigned: -7");
    EXPECT_EQ(changed([](TPM& s) { s.ver = cbor::Value::text("2.0 "); }), "Attestation version not supported");
    EXPECT_EQ(changed([](TPM& s) { s.ver = cbor::Value::integer(2); }), "Attestation version not supported");
    EXPECT_EQ(changed([](TPM& s) { s.x5c.reset(); }), "Aik certificate is missing");
    EXPECT_EQ(changed([](TPM& s) { s.x5c = cbor::Value::array({}); }), "Aik certificate is missing");
    EXPECT_EQ(changed([](TPM& s) { s.x5c = cbor::Value::array({cbor::Value::bytes(hex("3003020100"))}); }),
              "Error parsing aik certificate");
    // Seven bytes cannot hold the magic and type, so reading certInfo stops early.
    EXPECT_EQ(changed([](TPM& s) { s.certInfo.resize(7); }), "failed to fill whole buffer");
    // Flipping one bit of the 4-byte magic is enough for it to stop matching.
    EXPECT_EQ(changed([](TPM& s) { s.certInfo[0] ^= 0x01; }), "CertInfo.magic is different then TPM_GENERATED_VALUE");
    // Byte 5 is the low byte of the 2-byte type that follows the magic.
    EXPECT_EQ(changed([](TPM& s) { s.certInfo[5] = 0x18; }), "Attestation type is invalid");
    // Offset +2 is the first byte of the attested name, its 2-byte name algorithm, so +3 is that
    // algorithm's low byte. 0x04 gives ID 4, which is named but refused. 0x09 is an unknown ID,
    // which from_u16 turns into 0, hence "ID 0" in the message.
    EXPECT_EQ(changed([](TPM& s) { s.certInfo[nameOffset(s.certInfo) + 3] = 0x04; }),
              "PubArea's Tpm Algorithm ID 4 is not supported");
    EXPECT_EQ(changed([](TPM& s) { s.certInfo[nameOffset(s.certInfo) + 3] = 0x09; }),
              "PubArea's Tpm Algorithm ID 0 is not supported");
    // Changing any byte of pubArea changes its hash, so the attested name in certInfo no longer
    // matches it.
    EXPECT_EQ(changed([](TPM& s) { s.pubArea.back() ^= 0x01; }), "Attested name does not match with hash of PubArea");
    EXPECT_EQ(changed([](TPM& s) { s.sig[0] ^= 0x01; }), "Signature validation failed");

    // Authenticator data other than what the TPM certified (its counter changed).
    auto authData = sample.object.raw_auth_data;
    // Authenticator data starts with a 32-byte rpIdHash and a flags byte, so bytes 33 to 36 hold
    // the counter and 36 is its last byte. The statement is left as it was, so its extraData no
    // longer matches the new data.
    authData[36] ^= 0x01;
    EXPECT_EQ(verifyWith(sample, sample.statement(), authData),
              "AttToBeSigned does not match with CertInfo.extra_data");
}

// Calls verify_public_key directly on the real RSA and ECC samples, then on keys with one value
// changed.
TEST(TpmChecks, PublicAreaAgainstTheCredentialKey) {
    KEEL_TESTDATA_OR_SKIP(data);
    const auto rsaSample = tpmSample(data, "reg_tpm_rsa_rs256_windows_hello.json");
    const auto rsaKey = rsaSample.object.auth_data.attested_credential_data->credential_public_key;
    EXPECT_TRUE(tpm::verify_public_key(rsaSample.statement(), rsaKey).has_value());
    auto otherModulus = rsaKey;
    // Flipping the last modulus byte keeps the key well formed but different from the one in
    // pubArea.
    std::get<CoseKeyInfo::Rsa>(otherModulus.key_info.kind).n.back() ^= 0x01;
    EXPECT_EQ(tpm::verify_public_key(rsaSample.statement(), otherModulus).error().message(),
              "PubArea public key parameters does not match with CredentialPublicKey with algorithm -257");

    const auto eccSample = tpmSample(data, "reg_tpm_ecc_es256_webauthnio.json");
    const auto eccKey = eccSample.object.auth_data.attested_credential_data->credential_public_key;
    EXPECT_TRUE(tpm::verify_public_key(eccSample.statement(), eccKey).has_value());
    // The same public area said to be on NIST P-384: curveID follows type, nameAlg, attributes, policy, symmetric
    // and scheme.
    auto p384 = eccSample.statement();
    auto area = *tpm::PublicArea::from_slice(p384.pubArea);
    // The fixed start of the area is type 2, nameAlg 2, attributes 4 and policy size 2, which
    // makes 10 bytes. After the policy bytes come symmetric (2) and scheme (2), so +5 is the low
    // byte of the 2-byte curveID. With an empty policy this is byte 15.
    p384.pubArea[10 + area.auth_policy.size() + 5] = 0x04;
    EXPECT_EQ(tpm::verify_public_key(p384, eccKey).error().message(),
              "PubArea public key parameters does not match with CredentialPublicKey with algorithm -7");
    auto otherY = eccKey;
    // Only Y changes, so the curve check passes and the coordinate check is what fails.
    std::get<Coordinates::Uncompressed>(std::get<CoseKeyInfo::EC2>(otherY.key_info.kind).coords.point).y[0] ^= 1;
    EXPECT_EQ(tpm::verify_public_key(eccSample.statement(), otherY).error().message(),
              "PubArea public key coordinates does not match with EC2 CredentialPublicKey");
    // Key kinds that do not fit the area.
    EXPECT_EQ(tpm::verify_public_key(rsaSample.statement(), eccKey).error().message(),
              "PubArea public key information does not match with CredentialPublicKey");
    EXPECT_EQ(tpm::verify_public_key(eccSample.statement(), rsaKey).error().message(),
              "PubArea public key information does not match with CredentialPublicKey");
    // A public area shorter than its fixed part.
    auto shortArea = eccSample.statement();
    // Nine bytes end partway through the fixed start, before the policy size is complete.
    shortArea.pubArea.resize(9);
    EXPECT_EQ(tpm::verify_public_key(shortArea, eccKey).error().message(), "failed to fill whole buffer");
}

// Each call builds a self-signed P-256 AIK with the given extensions and passes it as the only x5c
// entry of an otherwise default statement. verify_cert is run on its own, with no other checks, so
// the message names the first AIK rule broken.
TEST(TpmChecks, AikCertificateRequirements) {
    const auto key = p256Key();
    const auto aik = [&](std::vector<TestExtension> extensions, const char* subject = nullptr, bool bc = true) {
        TPM statement;
        statement.x5c = cbor::Value::array({cbor::Value::bytes(
            derOf(makeTestCertificate(key.get(), key.get(), nullptr, subject, false, extensions, bc).get()))});
        auto spki = tpm::verify_cert(statement);
        return spki ? std::string() : spki.error().message();
    };
    const TestExtension eku{"2.5.29.37", false, kAikEku};
    // The SAN is critical unless a test says otherwise, and its manufacturer value is a UTF8String
    // unless a tag is given.
    const auto san = [&](const std::string& manufacturer, bool critical = true, std::uint8_t tag = 0x0c) {
        return TestExtension{"2.5.29.17", critical, tpmSan(manufacturer, tag)};
    };
    const std::string sanUnmet = "Requirements for Subject Alternative Name certificate extension are not met";

    EXPECT_EQ(aik({san("id:414D4400"), eku}), "");
    // Text after the eight vendor characters is allowed, in line with parse_vendor_attribute
    // keeping it as rest.
    EXPECT_EQ(aik({san("id:414D4400suffix"), eku}), "");
    EXPECT_EQ(aik({san("id:414d4400"), eku}), sanUnmet); // vendor ids compare case-sensitively
    EXPECT_EQ(aik({san("id:00000000"), eku}), sanUnmet);
    // Without the "id:" prefix the manufacturer value is not read as a vendor.
    EXPECT_EQ(aik({san("414D4400xxx"), eku}), sanUnmet);
    EXPECT_EQ(aik({san("id:414D4400", true, 0x13), eku}), sanUnmet); // a PrintableString is not read
    EXPECT_EQ(aik({san("id:414D4400", false), eku}), "Certificate extension is not critical");
    // A certificate with no SAN at all fails the same SAN rule.
    EXPECT_EQ(aik({eku}), sanUnmet);
    EXPECT_EQ(aik({san("id:414D4400")}), "Requirements for Extended Key Usage certificate extension are not met");
    // An extended key usage that holds some other OID fails just as one that is missing.
    EXPECT_EQ(aik({san("id:414D4400"), {"2.5.29.37", false, hex("300a06082b06010505070302")}}),
              "Requirements for Extended Key Usage certificate extension are not met");
    EXPECT_EQ(aik({san("id:414D4400"), eku}, nullptr, false),
              "Requirements for Basic Constraints certificate extension are not met");
    // Any subject, here a common name, breaks the rule that an AIK subject must be empty.
    EXPECT_EQ(aik({san("id:414D4400"), eku}, "Named AIK"), "Certificate subject is not empty");
}

TEST(TpmChecks, Identifiers) {
    // IDs that are not recognised come back as 0 rather than an error; each value listed below
    // must map to 0.
    EXPECT_EQ(tpm::TpmAlgId::from_u16(0x000B).value, 0x000B);
    for (const std::uint16_t unknown :
         std::initializer_list<std::uint16_t>{0x0000, 0x0002, 0x0003, 0x0009, 0x000E, 0x0011, 0x0024, 0x0045, 0xFFFF})
        EXPECT_EQ(tpm::TpmAlgId::from_u16(unknown).value, 0) << unknown;
    EXPECT_TRUE(tpm::TpmVendor::try_from_bytes("4E544300").has_value());
    // Vendor IDs are looked up case-sensitively, so the lower-case form of an accepted ID is not
    // found.
    EXPECT_EQ(tpm::TpmVendor::try_from_bytes("4e544300").error().message(), "TPM Vendor not found");
    EXPECT_EQ(tpm::parse_vendor_attribute("id:414D4400rest")->vendor, "414D4400");
    EXPECT_EQ(tpm::parse_vendor_attribute("id:414D4400rest")->rest, "rest");
    // A value without the "id:" prefix, and one too short after it, each give a numeric error, 0
    // and 3 respectively.
    EXPECT_EQ(tpm::parse_vendor_attribute("414D4400").error(), 0u);
    EXPECT_EQ(tpm::parse_vendor_attribute("id:414D").error(), 3u);
}
