/*
 * Tests AuthenticatorData::from_vec and to_vec on the WebAuthn byte layout. The layout is 32 bytes
 * of relying-party hash, one flags byte and a four-byte big-endian counter. When the AT bit 0x40
 * is set, a 16-byte AAGUID, a two-byte id length, the id and a CBOR key follow. When the ED bit
 * 0x80 is set, one CBOR extensions item follows. from_vec returns the data with the input bytes,
 * and its errors carry a kind. to_vec writes the flags byte as given, writes attested data
 * whenever the field holds it, and leaves read extensions out.
 */
#include <gtest/gtest.h>

#include "cbor/Writer.h"
#include "tests/mirelle/CoseTestKeys.h"
#include "tests/mirelle/TestBytes.h"
#include "webauthn/AuthenticatorData.h"

using namespace mirelle::webauthn;
using mirelle::cbor::Value;
using namespace mirelle::test;

namespace {

std::vector<std::uint8_t> es256KeyBytes() {
    // The result is dereferenced without a check, so the shared ES256 key must encode.
    return *CredentialPublicKey::to_bytes(es256Key());
}

// Hash, flags and a counter of 7.
std::vector<std::uint8_t> header(std::uint8_t flags) {
    // 32 + 1 + 4 = 37 bytes, the whole of an assertion's data; the counter bytes 00000007 read as
    // 7.
    return concat({repeat(0xAA, 32), {flags}, hex("00000007")});
}
// The attested part for a 16-byte credential id, up to (not including) the key.
std::vector<std::uint8_t> attestedPrefix() {
    // 16 + 2 + 16 = 34 bytes. The length 0010 is 16 big-endian, matching the id, and after the
    // 37-byte header the key starts at offset 71.
    return concat({repeat(0xBB, 16), hex("0010"), repeat(0xCC, 16)});
}

TEST(AuthenticatorData, ReadsTheByteLayout) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        bool attested;
        std::vector<std::uint8_t> extensions; // encoded; f6 for null
    };
    // A one-entry map, six bytes long, used wherever ED is set.
    const std::vector<std::uint8_t> extensionMap = hex("a1 63 657874 01");
    // Bytes after the counter are ignored when neither AT nor ED is set. With AT and ED both set,
    // extensions follow the key, and nothing after the key reads as null. ED alone with nothing
    // after the counter is refused instead, as the next test shows.
    const Case cases[] = {
        {"assertion, UP and UV", header(0x05), false, hex("f6")},
        {"extra bytes without ED are ignored", concat({header(0x01), hex("010203")}), false, hex("f6")},
        {"ED without AT", concat({header(0x81), extensionMap}), false, extensionMap},
        {"AT", concat({header(0x45), attestedPrefix(), es256KeyBytes()}), true, hex("f6")},
        {"AT and ED, key then extensions", concat({header(0xC5), attestedPrefix(), es256KeyBytes(), extensionMap}),
         true, extensionMap},
        {"AT and ED, key alone", concat({header(0xC5), attestedPrefix(), es256KeyBytes()}), true, hex("f6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = AuthenticatorData::from_vec(c.input);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        const auto& [data, raw] = *read;
        EXPECT_EQ(raw, c.input);
        EXPECT_EQ(data.rp_id_hash[0], 0xAA);
        EXPECT_EQ(data.flags, c.input[32]);
        EXPECT_EQ(data.sign_count, 7u);
        // Absent extensions are held as CBOR null, which encodes as f6.
        EXPECT_EQ(toHex(data.extensions.encode()), toHex(c.extensions));
        ASSERT_EQ(data.attested_credential_data.has_value(), c.attested);
        if (c.attested) {
            EXPECT_EQ(data.attested_credential_data->aaguid[15], 0xBB);
            EXPECT_EQ(data.attested_credential_data->credential_id, repeat(0xCC, 16));
            EXPECT_EQ(data.attested_credential_data->credential_public_key, es256Key());
        }
    }
}

TEST(AuthenticatorData, RefusesWhatDoesNotRead) {
    const std::vector<std::uint8_t> key = es256KeyBytes();
    // The key's last byte removed, so its CBOR ends early.
    const std::vector<std::uint8_t> keyCutShort(key.begin(), key.end() - 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        Error::Kind kind;
        std::string message;
    };
    // The first five cases run short of fixed-size fields and give IoError; 36 bytes is one short
    // of the header. CBOR offsets count from the start of the CBOR part, not of the data. The
    // 77-byte key cut to 76 ends at offset 76, and a byte after the full key is trailing at offset
    // 77. A key that parses as CBOR but not as a key gives Other.
    const Case cases[] = {
        {"36 bytes", repeat(0, 36), Error::Kind::IoError, "failed to fill whole buffer"},
        {"empty", {}, Error::Kind::IoError, "failed to fill whole buffer"},
        {"AT, AAGUID cut short", concat({header(0x41), repeat(0xBB, 15)}), Error::Kind::IoError,
         "failed to fill whole buffer"},
        {"AT, length cut short", concat({header(0x41), repeat(0xBB, 16), hex("00")}), Error::Kind::IoError,
         "failed to fill whole buffer"},
        {"AT, id cut short", concat({header(0x41), repeat(0xBB, 16), hex("0010"), repeat(0xCC, 15)}),
         Error::Kind::IoError, "failed to fill whole buffer"},
        {"ED, nothing after the counter", header(0x80), Error::Kind::CborError, "EOF while parsing a value"},
        {"ED, two items", concat({header(0x81), hex("00 00")}), Error::Kind::CborError, "trailing data at offset 1"},
        {"AT, no key", concat({header(0x41), attestedPrefix()}), Error::Kind::CborError, "EOF while parsing a value"},
        {"AT, key cut short", concat({header(0x41), attestedPrefix(), keyCutShort}), Error::Kind::CborError,
         "EOF while parsing a value at offset 76"},
        {"AT without ED, a byte after the key", concat({header(0x41), attestedPrefix(), es256KeyBytes(), hex("00")}),
         Error::Kind::CborError, "trailing data at offset 77"},
        {"AT and ED, extensions malformed", concat({header(0xC1), attestedPrefix(), es256KeyBytes(), hex("ff")}),
         Error::Kind::CborError, "unexpected code"},
        {"AT and ED, extensions are two items", concat({header(0xC1), attestedPrefix(), es256KeyBytes(), hex("a0 a0")}),
         Error::Kind::CborError, "trailing data at offset 1"},
        {"AT and ED, key cut short", concat({header(0xC1), attestedPrefix(), hex("a5 01")}), Error::Kind::CborError,
         "EOF while parsing a value at offset 2"},
        {"AT, key not acceptable", concat({header(0x41), attestedPrefix(), hex("a1 0326")}), Error::Kind::Other,
         "Key type missing"},
        {"AT, key not a map", concat({header(0x41), attestedPrefix(), hex("80")}), Error::Kind::Other,
         "Invalid Cbor for CredentialPublicKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = AuthenticatorData::from_vec(c.input);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), c.kind);
        EXPECT_EQ(read.error().message(), c.message);
    }
}

// Flags are taken as given, so each caller chooses whether AT is set.
AuthenticatorData created(std::uint8_t flags) {
    AuthenticatorData data;
    data.rp_id_hash.fill(0xAA);
    data.flags = flags;
    data.sign_count = 0x01020304;
    data.attested_credential_data = AttestedCredentialData{{}, repeat(0xCC, 16), es256Key()};
    data.attested_credential_data->aaguid.fill(0xBB);
    return data;
}

TEST(AuthenticatorData, WritesTheByteLayout) {
    // 0x5D includes the AT bit 0x40.
    const auto bytes = AuthenticatorData::to_vec(created(0x5D));
    ASSERT_TRUE(bytes.has_value());
    // 37 header bytes + 34 attested prefix bytes + 77 key bytes = 148.
    ASSERT_EQ(bytes->size(), 148u);
    EXPECT_EQ((*bytes)[32], 0x5D);
    EXPECT_EQ(toHex({bytes->begin() + 33, bytes->begin() + 37}), "01020304");
    // Bytes 53 and 54 are the big-endian id length 16, after the 37-byte header and the 16-byte
    // AAGUID.
    EXPECT_EQ((*bytes)[53], 0x00);
    EXPECT_EQ((*bytes)[54], 0x10);
    EXPECT_EQ(toHex({bytes->begin() + 71, bytes->begin() + 81}), "a5010203262001215820");
    EXPECT_EQ(toHex(*bytes), toHex(concat({repeat(0xAA, 32), hex("5d 01020304"), attestedPrefix(), es256KeyBytes()})));

    // The flags byte is written as it stands: attested data without AT is still written.
    const auto withoutAt = AuthenticatorData::to_vec(created(0x19));
    ASSERT_TRUE(withoutAt.has_value());
    EXPECT_EQ(withoutAt->size(), 148u);
    EXPECT_EQ((*withoutAt)[32], 0x19);

    // An assertion's data is exactly 37 bytes.
    AuthenticatorData assertion;
    // With no attested data only the 37-byte header is written.
    assertion.flags = 0x1D;
    EXPECT_EQ(AuthenticatorData::to_vec(assertion)->size(), 37u);

    // Nothing but the key can fail; the key's error comes back unchanged.
    AuthenticatorData noPoint = created(0x59);
    // An EC2 key without a point cannot be encoded, and to_vec passes that error through.
    noPoint.attested_credential_data->credential_public_key.key_info = CoseKeyInfo::EC2{1, Coordinates::None{}};
    EXPECT_EQ(AuthenticatorData::to_vec(noPoint).error().message(), "Invalid coordinates");

    AuthenticatorData longId = created(0x59);
    // 65536 does not fit the two-byte length and is refused. 65535 fits and reads back equal
    // through from_vec.
    longId.attested_credential_data->credential_id = repeat(1, 65536);
    EXPECT_EQ(AuthenticatorData::to_vec(longId).error().message(), "Credential id too long");
    longId.attested_credential_data->credential_id = repeat(1, 65535);
    const auto longest = AuthenticatorData::to_vec(longId);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(AuthenticatorData::from_vec(*longest)->first, longId);
}

TEST(AuthenticatorData, ExtensionsAreReadButNeverWritten) {
    const std::vector<std::uint8_t> input =
        concat({header(0xC5), attestedPrefix(), es256KeyBytes(), hex("a1 63 657874 01")});
    auto read = AuthenticatorData::from_vec(input);
    ASSERT_TRUE(read.has_value());
    const auto written = AuthenticatorData::to_vec(read->first);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)[32], 0xC5);
    // The flags byte keeps 0xC5, ED included, while the six extension bytes are left off the end.
    EXPECT_EQ(toHex(*written), toHex({input.begin(), input.end() - 6}));
}

} // namespace
