/*
 * Checks how AttestationObject turns CBOR bytes into fmt, parsed authenticator data and an
 * optional statement, and back. Writing is pinned byte for byte for the record a new passkey gets.
 * Reading must accept other key orders, integer keys, the array form, indefinite maps and unknown
 * keys, yet refuse bad input with a fixed error kind, message and offset, down to every truncated
 * prefix. Further cases cover extensions lost on rewrite, padded and unpadded standard base64, and
 * the public sample registrations. The helpers share one fixed authenticator data, so every
 * expected byte string is built from it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "cbor/Reader.h"
#include "cbor/Writer.h"
#include "tests/mirelle/CoseTestKeys.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"
#include "webauthn/AttestationObject.h"

using namespace mirelle::webauthn;
using mirelle::cbor::Value;
using namespace mirelle::test;

namespace {

// One fixed authenticator data with attested credential data, each field filled with a repeated
// byte so it stands out in written output. The aaguid starts from the braced {} and is filled
// afterwards.
AuthenticatorData createdData() {
    AuthenticatorData data;
    data.rp_id_hash.fill(0xAA);
    data.flags = 0x5D;
    data.attested_credential_data = AttestedCredentialData{{}, repeat(0xCC, 16), es256Key()};
    data.attested_credential_data->aaguid.fill(0xBB);
    return data;
}

std::vector<std::uint8_t> createdDataBytes() {
    return *AuthenticatorData::to_vec(createdData());
}

// What the library creates for a new passkey: format "none".
AttestationObject createdObject() {
    return AttestationObject{createdData(), {}, "none", AttestationStatement(AttestationStatement::None{})};
}

// CBOR text and byte-string items made with the library's own writer, so the hand-built inputs
// below carry the same headers the reader expects.
std::vector<std::uint8_t> text(std::string_view t) {
    mirelle::cbor::Writer writer;
    writer.writeText(t);
    return writer.take();
}
std::vector<std::uint8_t> bytes(const std::vector<std::uint8_t>& b) {
    mirelle::cbor::Writer writer;
    writer.writeBytes(b);
    return writer.take();
}

TEST(AttestationObject, WrittenBytesOfACreatedPasskey) {
    // The expected bytes are a fixed header for the three text keys followed by the authenticator
    // data written on its own. This pins both the key order and that authData is embedded
    // unchanged.
    const auto written = AttestationObject::to_bytes(createdObject());
    ASSERT_TRUE(written.has_value());
    const std::vector<std::uint8_t> expected =
        concat({hex("a3 63 666d74 64 6e6f6e65 67 61747453746d74 a0 68 6175746844617461 58 94"), createdDataBytes()});
    EXPECT_EQ(toHex(*written), toHex(expected));
    // The fixed headers in this test are written for authenticator data of exactly this size, so
    // changing createdData breaks these checks together.
    EXPECT_EQ(createdDataBytes().size(), 148u);

    const auto read = AttestationObject::from_bytes(*written);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Reading keeps raw_auth_data byte for byte next to the parsed auth_data.
    EXPECT_EQ(read->raw_auth_data, createdDataBytes());
    EXPECT_EQ(read->auth_data, createdData());
    EXPECT_EQ(read->fmt, "none");
    EXPECT_EQ(read->att_stmt, AttestationStatement(AttestationStatement::None{}));

    // Without a statement, "attStmt" is null, not an empty map.
    AttestationObject noStatement = createdObject();
    noStatement.fmt = "unknown";
    noStatement.att_stmt.reset();
    EXPECT_EQ(toHex(*AttestationObject::to_bytes(noStatement)),
              toHex(concat({hex("a3 63 666d74 67 756e6b6e6f776e 67 61747453746d74 f6 68 6175746844617461 58 94"),
                            createdDataBytes()})));

    // A packed statement goes out in canonical key order.
    AttestationObject packed = createdObject();
    packed.fmt = "packed";
    packed.att_stmt = AttestationStatement(Packed{-7, {1, 2}, Value::array({Value::bytes(hex("30"))}), std::nullopt});
    EXPECT_EQ(toHex(*AttestationObject::to_bytes(packed)),
              toHex(concat({hex("a3 63 666d74 66 7061636b6564 67 61747453746d74 a3 63616c67 26 63736967 42 0102 "
                                "63783563 81 41 30 68 6175746844617461 58 94"),
                            createdDataBytes()})));
}

TEST(AttestationObject, ReadingForms) {
    const auto dataBytes = bytes(createdDataBytes());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        const char* fmt;
        // Whether a statement survives reading, not whether the input had one.
        bool statement;
    };
    // Every form must decode to the same authenticator data. A statement the format cannot read is
    // dropped rather than failing the whole object, as "packed without sig", "capital P" and the
    // text statement show: statement is false while fmt is kept exactly as given.
    const Case cases[] = {
        {"keys in another order",
         concat({hex("a3"), text("authData"), dataBytes, text("attStmt"), hex("a0"), text("fmt"), text("none")}),
         "none", true},
        {"integer keys", concat({hex("a3 00"), dataBytes, hex("01"), text("none"), hex("02 a0")}), "none", true},
        {"array form", concat({hex("83"), dataBytes, text("none"), hex("a0")}), "none", true},
        {"indefinite map",
         concat({hex("bf"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), dataBytes,
                 hex("ff")}),
         "none", true},
        {"none with a statement",
         concat({hex("a3"), text("fmt"), text("none"), text("attStmt"), hex("a1 63736967 40"), text("authData"),
                 dataBytes}),
         "none", true},
        {"packed without sig",
         concat({hex("a3"), text("fmt"), text("packed"), text("attStmt"), hex("a1 63616c67 26"), text("authData"),
                 dataBytes}),
         "packed", false},
        {"capital P",
         concat({hex("a3"), text("fmt"), text("Packed"), text("attStmt"), hex("a2 63616c67 26 63736967 40"),
                 text("authData"), dataBytes}),
         "Packed", false},
        {"statement that is text",
         concat({hex("a3"), text("fmt"), text("fido-u2f"), text("attStmt"), text("abc"), text("authData"), dataBytes}),
         "fido-u2f", false},
        {"unknown keys skipped",
         concat({hex("a4"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), dataBytes,
                 text("extra"), hex("82 01 02")}),
         "none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = AttestationObject::from_bytes(c.input);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(read->fmt, c.fmt);
        EXPECT_EQ(read->att_stmt.has_value(), c.statement);
        EXPECT_EQ(read->auth_data, createdData());
        // Written back, always with the text keys in the fixed order.
        const auto written = AttestationObject::to_bytes(*read);
        ASSERT_TRUE(written.has_value());
        // Only the first four bytes are compared. They must be identical for every case, whatever
        // the input form, since output always starts with the map header and the fmt key.
        EXPECT_EQ(toHex({written->begin(), written->begin() + 4}), "a363666d");
    }
}

TEST(AttestationObject, Refusals) {
    const auto dataBytes = bytes(createdDataBytes());
    const auto object =
        concat({hex("a3"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), dataBytes});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        // Kinds separate the layers: CborError for the outer record, IoError when the byte string
        // is too short to hold authenticator data, and Other when authData is not bytes at all.
        Error::Kind kind;
        std::string message;
    };
    // Offsets count the one-byte headers text() writes for short strings, so "fmt" takes 4 bytes
    // and "none" 5. An offending item is reported where it starts: the second fmt key at 1+4+5 =
    // 10, the integer at 1+4 = 5. A missing field is reported at the end of the map: 1+4+5+8+1 =
    // 19 for "no authData", and 10 plus the 9 bytes of text("authData") plus the data for "no
    // attStmt".
    const Case cases[] = {
        {"authData as text",
         concat({hex("a3"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), text("abc")}),
         Error::Kind::Other, "Cannot proceed without auth data"},
        {"no authData", concat({hex("a2"), text("fmt"), text("none"), text("attStmt"), hex("a0")}),
         Error::Kind::CborError, "missing field `authData` at offset 19"},
        {"no attStmt", concat({hex("a2"), text("fmt"), text("none"), text("authData"), dataBytes}),
         Error::Kind::CborError, "missing field `attStmt` at offset " + std::to_string(10 + 9 + dataBytes.size())},
        {"fmt twice", concat({hex("a3"), text("fmt"), text("none"), text("fmt"), text("none"), text("attStmt")}),
         Error::Kind::CborError, "duplicate field `fmt` at offset 10"},
        {"fmt as integer", concat({hex("a1"), text("fmt"), hex("01")}), Error::Kind::CborError,
         "invalid type: unsigned integer, expected a string at offset 5"},
        {"array of 2", concat({hex("82"), dataBytes, text("none")}), Error::Kind::CborError,
         "invalid length 2, expected struct RawAttestationObject with 3 elements at offset " +
             std::to_string(1 + dataBytes.size() + 5)},
        {"not a record", hex("40"), Error::Kind::CborError,
         "invalid type: byte string, expected struct RawAttestationObject"},
        {"byte after the object", concat({object, hex("00")}), Error::Kind::CborError,
         "trailing data at offset " + std::to_string(object.size())},
        {"authenticator data too short",
         concat({hex("a3"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), hex("41 00")}),
         Error::Kind::IoError, "failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = AttestationObject::from_bytes(c.input);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), c.kind);
        EXPECT_EQ(read.error().message(), c.message);
    }
}

TEST(AttestationObject, TruncationAtEveryByteIsAnEndOfInputError) {
    AttestationObject packed = createdObject();
    packed.fmt = "packed";
    // The 70-byte signature and 300-byte certificate need multi-byte CBOR length headers, so some
    // cuts also land inside length fields.
    packed.att_stmt = AttestationStatement(
        Packed{-7, repeat(0x30, 70), Value::array({Value::bytes(repeat(0x31, 300))}), std::nullopt});
    const auto whole = *AttestationObject::to_bytes(packed);
    ASSERT_TRUE(AttestationObject::from_bytes(whole).has_value());
    // Every proper prefix, from the empty input upward, must fail as end of input at exactly its
    // own length k, never as another CBOR error.
    for (std::size_t k = 0; k < whole.size(); ++k) {
        SCOPED_TRACE(k);
        const auto read = AttestationObject::from_bytes(std::span(whole).first(k));
        ASSERT_FALSE(read.has_value());
        ASSERT_EQ(read.error().kind(), Error::Kind::CborError);
        EXPECT_TRUE(read.error().cborError()->isEof());
        EXPECT_EQ(read.error().cborError()->offset(), k);
    }
}

TEST(AttestationObject, ExtensionsAreDroppedWhenWrittenAgain) {
    AuthenticatorData data = createdData();
    data.flags = 0xC5;
    // The six appended bytes, a one-entry map, are read as extensions under these flags, and
    // raw_auth_data keeps them.
    const auto dataBytes = concat({*AuthenticatorData::to_vec(data), hex("a1 63 657874 01")});
    const auto input =
        concat({hex("a3"), text("fmt"), text("none"), text("attStmt"), hex("a0"), text("authData"), bytes(dataBytes)});
    const auto read = AttestationObject::from_bytes(input);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->raw_auth_data, dataBytes);
    EXPECT_FALSE(read->auth_data.extensions.isNull());
    // Writing back omits the extensions. The re-read raw data is therefore exactly those six bytes
    // shorter and no longer equals the input.
    const auto written = AttestationObject::from_bytes(*AttestationObject::to_bytes(*read));
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->raw_auth_data, read->raw_auth_data);
    EXPECT_EQ(written->raw_auth_data.size(), dataBytes.size() - 6);
}

TEST(AttestationObject, Base64Forms) {
    const std::string padded = *AttestationObject::to_base64(createdObject());
    EXPECT_EQ(padded.size() % 4, 0u);
    ASSERT_TRUE(AttestationObject::from_base64(padded).has_value());
    // Stripping every '=' must still decode, and to the same object as the padded text.
    std::string unpadded = padded;
    while (!unpadded.empty() && unpadded.back() == '=')
        unpadded.pop_back();
    ASSERT_TRUE(AttestationObject::from_base64(unpadded).has_value());
    EXPECT_EQ(*AttestationObject::from_base64(unpadded), *AttestationObject::from_base64(padded));

    // Only the standard alphabet: a text with the URL-safe characters is refused.
    AttestationObject object = createdObject();
    // Bytes of 0xFF encode to '_' in the URL-safe alphabet. Filling the hash therefore puts a
    // character the standard decoder refuses into the text, which the ASSERT below confirms.
    object.auth_data.rp_id_hash.fill(0xFF);
    const auto bytes = *AttestationObject::to_bytes(object);
    const std::string urlSafe = urlBase64(bytes);
    ASSERT_NE(urlSafe.find_first_of("-_"), std::string::npos);
    const auto refused = AttestationObject::from_base64(urlSafe);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Base64Error);
}

// Registrations of real authenticators and of the published test vectors.
TEST(AttestationObject, PublicRegistrations) {
    KEEL_TESTDATA_OR_SKIP(dir);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "webauthn")) {
        const auto json = nlohmann::json::parse(std::ifstream(entry.path()));
        // A sample either nests its data under "registration" or is the registration itself. Files
        // without attestationObject_b64url are skipped and not counted.
        const auto& reg = json.contains("registration") ? json["registration"] : json;
        if (!reg.contains("attestationObject_b64url"))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++seen;
        const auto& expected = reg["expected"];
        const auto read =
            AttestationObject::from_bytes(fromUrlBase64(reg["attestationObject_b64url"].get<std::string>()));

        const std::string name = entry.path().filename().string();
        // These two expected refusals still count toward seen but skip the field and round-trip
        // checks.
        if (name == "spec_packed_full_es512.json") { // P-521 keys are outside what the library takes
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), "Cose key type not supported");
            continue;
        }
        if (name == "spec_packed_full_rs256.json") { // a 3482-bit modulus
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), "Invalid RSA");
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(read->fmt, expected["fmt"].get<std::string>());
        ASSERT_TRUE(read->att_stmt.has_value());
        // flags_hex is hexadecimal text, hence base 16.
        EXPECT_EQ(read->auth_data.flags, std::stoi(expected["flags_hex"].get<std::string>(), nullptr, 16));
        EXPECT_EQ(read->auth_data.sign_count, expected["sign_count"].get<std::uint32_t>());
        const auto& attested = read->auth_data.attested_credential_data;
        ASSERT_TRUE(attested.has_value());
        EXPECT_EQ(attested->credential_id, fromUrlBase64(expected["credential_id_b64url"].get<std::string>()));
        EXPECT_EQ(toHex({attested->aaguid.begin(), attested->aaguid.end()}), expected["aaguid_hex"].get<std::string>());
        const auto coseBytes = fromUrlBase64(expected["credential_public_key_cose_b64url"].get<std::string>());
        mirelle::cbor::Reader reader(coseBytes);
        // The expected key is parsed by the library from the sample's COSE bytes, so this compares
        // two parsed keys, not raw bytes.
        const auto expectedKey = CredentialPublicKey::from_value(*reader.readValue());
        ASSERT_TRUE(expectedKey.has_value());
        EXPECT_EQ(attested->credential_public_key, *expectedKey);

        if (const auto* packed = std::get_if<Packed>(&read->att_stmt->kind)) {
            // A packed statement must carry x5c exactly when the sample's attestation type is not
            // Self.
            EXPECT_EQ(packed->x5c.has_value(), expected["attestation_type"].get<std::string>() != "Self");
        }
        // What is written reads back to the same object.
        const auto again = AttestationObject::from_bytes(*AttestationObject::to_bytes(*read));
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_EQ(again->att_stmt, read->att_stmt);
        EXPECT_EQ(again->auth_data.attested_credential_data, read->auth_data.attested_credential_data);
    }
    // At least 20 samples must have been read, so an empty or misplaced directory cannot pass
    // silently.
    EXPECT_GE(seen, 20);
}

} // namespace
