/*
 * Tests COSE public keys as CBOR. They check exact bytes written for EC2, OKP and RSA keys, round
 * trips through the reader, and the order in which the reader's checks refuse malformed maps. Two
 * tests check the octet and base64 text forms of curve points, and two check COSE algorithm
 * numbers, names and CBOR encodings. Expected bytes are built from hex fragments joined to
 * repeated filler bytes, and comparisons go through toHex so a mismatch prints readable text.
 */
#include <gtest/gtest.h>

#include "cbor/Reader.h"
#include "cbor/Writer.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "tests/mirelle/CoseTestKeys.h"
#include "tests/mirelle/TestBytes.h"
#include "webauthn/CoseAlgorithmCbor.h"

using namespace mirelle::webauthn;
using mirelle::cbor::Map;
using mirelle::cbor::Value;
using namespace mirelle::test;

namespace {

// Fixed test keys, each filled with one repeated byte. The Ed25519 prefix picks the
// compressed-point prefix, which the writer turns into the -3 boolean.
CredentialPublicKey es384Key() {
    return {2, -35, CoseKeyInfo::EC2{2, Coordinates::Uncompressed{repeat(0x33, 48), repeat(0x44, 48)}}};
}
CredentialPublicKey ed25519Key(std::uint8_t prefix = 0x02) {
    return {1, -8, CoseKeyInfo::OKP{6, Coordinates::Compressed{repeat(0x55, 32), prefix}}};
}
CredentialPublicKey rsaKey() {
    return {3, -257, CoseKeyInfo::Rsa{repeat(0xC7, 256), hex("010001")}};
}

// On a CBOR read failure this records a test failure and returns a default Value, so the calling
// test keeps running and fails later in from_value instead of crashing.
Value readValue(const std::vector<std::uint8_t>& bytes) {
    mirelle::cbor::Reader reader(bytes);
    auto value = reader.readValue();
    EXPECT_TRUE(value.has_value());
    return value ? *value : Value();
}

TEST(CoseKey, WrittenBytesByKind) {
    struct Case {
        const char* name;
        CredentialPublicKey key;
        std::vector<std::uint8_t> bytes;
    };
    // Each row's bytes are the complete expected encoding. The last row gives key_type 99, but its
    // output must equal the ES256 key's bytes, because the writer takes kty from the key_info
    // variant.
    const Case cases[] = {
        {"ES256", es256Key(),
         concat({hex("a5 0102 0326 2001 21 5820"), repeat(0x11, 32), hex("22 5820"), repeat(0x22, 32)})},
        {"ES384", es384Key(),
         concat({hex("a5 0102 03 3822 2002 21 5830"), repeat(0x33, 48), hex("22 5830"), repeat(0x44, 48)})},
        {"Ed25519, even", ed25519Key(0x02), concat({hex("a5 0101 0327 2006 21 5820"), repeat(0x55, 32), hex("22 f4")})},
        {"Ed25519, odd", ed25519Key(0x03), concat({hex("a5 0101 0327 2006 21 5820"), repeat(0x55, 32), hex("22 f5")})},
        {"RSA-2048", rsaKey(), concat({hex("a4 0103 03 390100 20 590100"), repeat(0xC7, 256), hex("21 43 010001")})},
        // kty comes from the kind, never from key_type.
        {"kty from the kind", {99, -7, es256Key().key_info}, *CredentialPublicKey::to_bytes(es256Key())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = CredentialPublicKey::to_bytes(c.key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(toHex(*bytes), toHex(c.bytes));
    }
    // These pin the total encoded lengths of three of the keys.
    EXPECT_EQ(CredentialPublicKey::to_bytes(es256Key())->size(), 77u);
    EXPECT_EQ(CredentialPublicKey::to_bytes(ed25519Key())->size(), 44u);
    EXPECT_EQ(CredentialPublicKey::to_bytes(rsaKey())->size(), 272u);

    // An EC2 key with no point cannot be written, and to_bytes returns an error instead of bytes.
    const CredentialPublicKey noPoint{2, -7, CoseKeyInfo::EC2{1, Coordinates::None{}}};
    EXPECT_EQ(CredentialPublicKey::to_bytes(noPoint).error().message(), "Invalid coordinates");
}

// Every written key must read back equal to the original, including both Ed25519 prefixes.
TEST(CoseKey, WrittenKeysReadBack) {
    for (const CredentialPublicKey& key : {es256Key(), es384Key(), ed25519Key(0x02), ed25519Key(0x03), rsaKey()}) {
        const auto read = CredentialPublicKey::from_value(readValue(*CredentialPublicKey::to_bytes(key)));
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(*read, key);
    }
}

// A COSE_Key map from (label, value) pairs.
Value coseMap(std::initializer_list<std::pair<std::int64_t, Value>> entries) {
    // Labels are inserted as CBOR integers in list order, so each row can leave out exactly the
    // entries a check needs to be missing.
    Map map;
    for (const auto& [label, value] : entries)
        map.insert(Value::integer(label), value);
    return Value::map(map);
}

// Each row gets past every earlier check and fails at one later check, so the rows together pin
// the order of the checks in from_value.
TEST(CoseKey, RefusalsInCheckOrder) {
    const Value x32 = Value::bytes(repeat(1, 32)), y32 = Value::bytes(repeat(2, 32));
    const Value n256 = Value::bytes(repeat(3, 256)), e3 = Value::bytes(hex("010001"));
    struct Case {
        const char* name;
        Value key;
        const char* message;
    };
    // The order is: map shape, then labels 1 and 3, then the algorithm. After that the algorithm
    // must agree with the kty, checked before any curve or coordinate, which is why "alg -7 with
    // kty 3" fails without a curve problem. Then come the curve, x, y, and finally the RSA
    // modulus, exponent and size. A 3-byte exponent and a 256-byte modulus pass, while a 4-byte
    // exponent or a 512-byte modulus fail.
    const Case cases[] = {
        {"not a map", Value::array({}), "Invalid Cbor for CredentialPublicKey"},
        {"no labels 1 and 3", coseMap({}), "Key type missing"},
        {"no alg", coseMap({{1, Value::integer(2)}}), "algorithm missing"},
        {"alg not an integer", coseMap({{1, Value::integer(2)}, {3, Value::text("ES256")}}),
         "Cose key type not supported"},
        {"alg -65535", coseMap({{1, Value::integer(3)}, {3, Value::integer(-65535)}}), "Cose key type not supported"},
        {"alg -7 with kty 3", coseMap({{1, Value::integer(3)}, {3, Value::integer(-7)}, {-1, Value::integer(1)}}),
         "Cose key type not supported"},
        {"kty not an integer", coseMap({{1, Value::text("EC2")}, {3, Value::integer(-7)}}),
         "Cose key type not supported"},
        {"EC2 without curve", coseMap({{1, Value::integer(2)}, {3, Value::integer(-7)}}), "curve missing"},
        {"ES256 on P-384",
         coseMap({{1, Value::integer(2)}, {3, Value::integer(-7)}, {-1, Value::integer(2)}, {-2, x32}, {-3, y32}}),
         "Curve does not match the ECDSA algorithm"},
        {"ES384 on P-256",
         coseMap({{1, Value::integer(2)}, {3, Value::integer(-35)}, {-1, Value::integer(1)}, {-2, x32}, {-3, y32}}),
         "Curve does not match the ECDSA algorithm"},
        {"33-byte x",
         coseMap({{1, Value::integer(2)},
                  {3, Value::integer(-7)},
                  {-1, Value::integer(1)},
                  {-2, Value::bytes(repeat(1, 33))},
                  {-3, y32}}),
         "x coordinate missing or invalid"},
        {"x as text",
         coseMap({{1, Value::integer(2)}, {3, Value::integer(-7)}, {-1, Value::integer(1)}, {-2, Value::text("x")}}),
         "x coordinate missing or invalid"},
        {"no y", coseMap({{1, Value::integer(2)}, {3, Value::integer(-7)}, {-1, Value::integer(1)}, {-2, x32}}),
         "y coordinate missing or invalid"},
        {"short y",
         coseMap({{1, Value::integer(2)},
                  {3, Value::integer(-7)},
                  {-1, Value::integer(1)},
                  {-2, x32},
                  {-3, Value::bytes(repeat(2, 31))}}),
         "y coordinate missing or invalid"},
        {"y as integer",
         coseMap({{1, Value::integer(2)},
                  {3, Value::integer(-7)},
                  {-1, Value::integer(1)},
                  {-2, x32},
                  {-3, Value::integer(0)}}),
         "y coordinate missing or invalid"},
        {"OKP with y as integer",
         coseMap({{1, Value::integer(1)},
                  {3, Value::integer(-8)},
                  {-1, Value::integer(6)},
                  {-2, x32},
                  {-3, Value::integer(1)}}),
         "y coordinate missing or invalid"},
        {"OKP without y, short x",
         coseMap({{1, Value::integer(1)},
                  {3, Value::integer(-8)},
                  {-1, Value::integer(6)},
                  {-2, Value::bytes(repeat(1, 31))}}),
         "x coordinate missing or invalid"},
        {"OKP without curve", coseMap({{1, Value::integer(1)}, {3, Value::integer(-8)}, {-2, x32}}), "curve missing"},
        {"OKP with kty 2", coseMap({{1, Value::integer(2)}, {3, Value::integer(-8)}}), "Cose key type not supported"},
        {"RSA without n", coseMap({{1, Value::integer(3)}, {3, Value::integer(-257)}, {-2, e3}}),
         "Invalid modulus for RSA key type"},
        {"RSA e as integer",
         coseMap({{1, Value::integer(3)}, {3, Value::integer(-257)}, {-1, n256}, {-2, Value::integer(65537)}}),
         "Invalid exponent for RSA key type"},
        {"RSA 4-byte exponent",
         coseMap({{1, Value::integer(3)}, {3, Value::integer(-257)}, {-1, n256}, {-2, Value::bytes(hex("00010001"))}}),
         "Invalid RSA"},
        {"RSA-4096",
         coseMap({{1, Value::integer(3)}, {3, Value::integer(-257)}, {-1, Value::bytes(repeat(3, 512))}, {-2, e3}}),
         "Invalid RSA"},
        {"RSA with kty 2", coseMap({{1, Value::integer(2)}, {3, Value::integer(-257)}, {-1, n256}, {-2, e3}}),
         "Cose key type not supported"},
    };
    // Every refusal in this table carries Error::Kind::Other, so only the message tells them
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = CredentialPublicKey::from_value(c.key);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().kind(), Error::Kind::Other);
        EXPECT_EQ(key.error().message(), c.message);
    }
}

TEST(CoseKey, AcceptedVariants) {
    const Value x32 = Value::bytes(repeat(1, 32));
    // The curve of an OKP key is not compared with anything.
    const auto okpCurve1 = CredentialPublicKey::from_value(coseMap({{1, Value::integer(1)},
                                                                    {3, Value::integer(-8)},
                                                                    {-1, Value::integer(1)},
                                                                    {-2, x32},
                                                                    {-3, Value::boolean(false)}}));
    // The OKP curve value 1 is kept as given, and a -3 of false reads as compressed prefix 0x02.
    ASSERT_TRUE(okpCurve1.has_value());
    EXPECT_EQ(std::get<CoseKeyInfo::OKP>(okpCurve1->key_info.kind).curve, 1);
    EXPECT_EQ(std::get<CoseKeyInfo::OKP>(okpCurve1->key_info.kind).coords,
              Coordinates(Coordinates::Compressed{repeat(1, 32), 0x02}));

    // A standard Ed25519 COSE_Key has no label -3; it reads as the library's own Ed25519 keys do, and is written
    // back with -3 = false.
    const auto standardEd25519 = CredentialPublicKey::from_value(
        coseMap({{1, Value::integer(1)}, {3, Value::integer(-8)}, {-1, Value::integer(6)}, {-2, x32}}));
    ASSERT_TRUE(standardEd25519.has_value()) << standardEd25519.error().message();
    EXPECT_EQ(*standardEd25519,
              (CredentialPublicKey{1, -8, CoseKeyInfo::OKP{6, Coordinates::Compressed{repeat(1, 32), 0x02}}}));
    EXPECT_EQ(toHex(*CredentialPublicKey::to_bytes(*standardEd25519)),
              toHex(concat({hex("a5 0101 0327 2006 21 5820"), repeat(1, 32), hex("22 f4")})));
    // An EC2 key still needs its y.
    EXPECT_EQ(CredentialPublicKey::from_value(
                  coseMap({{1, Value::integer(2)}, {3, Value::integer(-7)}, {-1, Value::integer(1)}, {-2, x32}}))
                  .error()
                  .message(),
              "y coordinate missing or invalid");

    // A compressed EC2 point; labels the key does not use are ignored.
    const auto compressed = CredentialPublicKey::from_value(coseMap({{1, Value::integer(2)},
                                                                     {3, Value::integer(-7)},
                                                                     {-1, Value::integer(1)},
                                                                     {-2, x32},
                                                                     {-3, Value::boolean(true)},
                                                                     {7, Value::text("ignored")}}));
    // For EC2, a boolean -3 means a compressed point: true gives prefix 0x03. Label 7 is not read.
    ASSERT_TRUE(compressed.has_value());
    EXPECT_EQ(std::get<CoseKeyInfo::EC2>(compressed->key_info.kind).coords,
              Coordinates(Coordinates::Compressed{repeat(1, 32), 0x03}));
}

TEST(CoseKey, CoordinatesOctetsAndTextForm) {
    const Coordinates compressed(Coordinates::Compressed{repeat(0xAB, 32), 0x03});
    EXPECT_EQ(toHex(compressed.to_vec()), toHex(concat({hex("03"), repeat(0xAB, 32)})));
    const Coordinates uncompressed(Coordinates::Uncompressed{repeat(1, 32), repeat(2, 32)});
    // The uncompressed octet form is 0x04 followed by x and y, 1 + 32 + 32 = 65 bytes. The
    // compressed form is the prefix byte followed by x. A default Coordinates is empty in both the
    // octet and text forms.
    EXPECT_EQ(uncompressed.to_vec().size(), 65u);
    EXPECT_EQ(uncompressed.to_vec()[0], 0x04);
    EXPECT_TRUE(Coordinates().to_vec().empty());
    EXPECT_EQ(Coordinates().to_text(), "");

    // to_text writes without '=' padding, and from_text must restore each point, both compressed
    // and uncompressed, at 32 and 48 bytes.
    for (const Coordinates& point :
         {compressed, uncompressed, Coordinates(Coordinates::Uncompressed{repeat(3, 48), repeat(4, 48)}),
          Coordinates(Coordinates::Compressed{repeat(5, 48), 0x02})}) {
        const std::string text = point.to_text();
        EXPECT_EQ(text.find('='), std::string::npos);
        const auto back = Coordinates::from_text(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, point);
    }

    // The rows are built with padding, so from_text must also accept padded URL-safe input.
    const auto text = [](const std::vector<std::uint8_t>& bytes) {
        return mirelle::codec::base64Encode(bytes, mirelle::codec::Base64Alphabet::UrlSafe,
                                            mirelle::codec::Base64Padding::Write);
    };
    struct Case {
        std::string text;
        const char* message;
    };
    // An empty input or the prefix 0x05 has no usable prefix. An uncompressed point needs 2 × 32
    // or 2 × 48 bytes after 0x04, so 63 fails, and a compressed point needs 32 or 48 after its
    // prefix, so 33 fails. '+' is refused at offset 0, so from_text decodes only the URL-safe
    // alphabet.
    const Case cases[] = {
        {"", "Key prefix missing"},
        {text(hex("05")), "Key prefix missing"},
        {text(concat({hex("04"), repeat(1, 63)})), "Key is wrong length"},
        {text(concat({hex("02"), repeat(1, 33)})), "Key is wrong length"},
        {"+AAA", "Invalid symbol at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto point = Coordinates::from_text(c.text);
        ASSERT_FALSE(point.has_value());
        EXPECT_EQ(point.error().message(), c.message);
    }
    // A decoding failure keeps the base64 error kind rather than being turned into Other.
    EXPECT_EQ(Coordinates::from_text("+AAA").error().kind(), Error::Kind::Base64Error);
}

TEST(CoseAlgorithm, NumbersAndNames) {
    // Each row must map number to identifier, identifier back to number, and identifier to name.
    const std::tuple<std::int32_t, CoseAlgorithmIdentifier, const char*> cases[] = {
        {-8, CoseAlgorithmIdentifier::Ed25519, "Ed25519"},
        {-7, CoseAlgorithmIdentifier::ES256, "ES256"},
        {-257, CoseAlgorithmIdentifier::RSA, "RSA"},
        {-65535, CoseAlgorithmIdentifier::RS1, "RS1"},
        {-65534, CoseAlgorithmIdentifier::NotSupported, "NotSupported"},
        {-35, CoseAlgorithmIdentifier::ES384, "ES384"},
    };
    for (const auto& [number, alg, name] : cases) {
        EXPECT_EQ(coseAlgorithmFromNumber(number), alg);
        EXPECT_EQ(coseAlgorithmNumber(alg), number);
        EXPECT_EQ(coseAlgorithmName(alg), name);
    }
    // Any number not in the table maps to NotSupported.
    EXPECT_EQ(coseAlgorithmFromNumber(-36), CoseAlgorithmIdentifier::NotSupported);
    EXPECT_EQ(coseAlgorithmFromNumber(0), CoseAlgorithmIdentifier::NotSupported);
}

TEST(CoseAlgorithm, CborForms) {
    struct Case {
        std::vector<std::uint8_t> input;
        std::optional<CoseAlgorithmIdentifier> alg;
        const char* message;
    };
    // Each input is one CBOR item. The text "EC2" reads as ES256, unsigned integers 0 to 5 are
    // accepted as indexes, and 6 is refused. Names are compared with exact case, and negative
    // integers, booleans, null, floats and longer arrays are refused as identifiers.
    const Case cases[] = {
        {hex("65 4553323536"), CoseAlgorithmIdentifier::ES256, nullptr},
        {hex("63 454332"), CoseAlgorithmIdentifier::ES256, nullptr}, // "EC2"
        {hex("45 4553333834"), CoseAlgorithmIdentifier::ES384, nullptr},
        {hex("00"), CoseAlgorithmIdentifier::Ed25519, nullptr},
        {hex("05"), CoseAlgorithmIdentifier::ES384, nullptr},
        {hex("82 63 525341 f6"), CoseAlgorithmIdentifier::RSA, nullptr},
        {hex("82 63 525331 f7"), CoseAlgorithmIdentifier::RS1, nullptr},
        {hex("a1 6c 4e6f74537570706f72746564 f6"), CoseAlgorithmIdentifier::NotSupported, nullptr},
        {hex("26"), std::nullopt, "invalid type: negative integer, expected variant identifier"},
        {hex("06"), std::nullopt, "invalid value: unsigned integer, expected variant index 0 <= i < 6"},
        {hex("65 4553353132"), std::nullopt,
         "unknown variant `ES512`, expected one of `Ed25519`, `EC2`, `ES256`, `RSA`, `RS1`, `NotSupported`, `ES384`"},
        {hex("65 6573323536"), std::nullopt,
         "unknown variant `es256`, expected one of `Ed25519`, `EC2`, `ES256`, `RSA`, `RS1`, `NotSupported`, `ES384`"},
        {hex("f5"), std::nullopt, "invalid type: boolean, expected variant identifier"},
        {hex("f6"), std::nullopt, "invalid type: null, expected variant identifier"},
        {hex("f93c00"), std::nullopt, "invalid type: float, expected variant identifier"},
        {hex("83 63 525341 f6 f6"), std::nullopt, "invalid type: array, expected variant identifier"},
        {hex("82 63 525341 01"), std::nullopt, "invalid type: unsigned integer, expected unit variant at offset 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.input));
        mirelle::cbor::Reader reader(c.input);
        const auto alg = readCoseAlgorithm(reader);
        if (c.alg) {
            ASSERT_TRUE(alg.has_value()) << alg.error().message();
            EXPECT_EQ(*alg, *c.alg);
            // A successful read must consume the whole item, leaving nothing behind in the reader.
            EXPECT_TRUE(reader.atEnd());
        } else {
            ASSERT_FALSE(alg.has_value());
            EXPECT_EQ(alg.error().message(), c.message);
        }
    }
    // "EC2" is written back under its proper name.
    mirelle::cbor::Writer writer;
    // Because "EC2" reads as ES256, writing ES256 back must produce the text "ES256", shown in the
    // expected hex.
    writeCoseAlgorithm(writer, CoseAlgorithmIdentifier::ES256);
    EXPECT_EQ(toHex(writer.data()), "654553323536");
}

} // namespace
