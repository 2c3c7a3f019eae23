/*
 * Converts credential public keys between COSE_Key CBOR and the library's types, and point
 * coordinates between SEC1-style bytes and unpadded base64url text. from_value checks a parsed
 * CBOR map by its algorithm label and builds the key, using parse_coordinates for curve points.
 * to_bytes writes a key back with the same labels. A compressed point's y is a boolean in CBOR and
 * the 0x02 or 0x03 prefix byte elsewhere.
 */
#include "mirelle/webauthn/CredentialPublicKey.h"

#include "cbor/Writer.h"
#include "codec/Base64.h"
#include "webauthn/CoseKeyValue.h"

namespace mirelle::webauthn {
namespace {

std::unexpected<Error> refuse(const char* text) {
    return std::unexpected(Error::other(text));
}

// A label's value when it is an integer that fits 64 bits.
std::optional<std::int64_t> integerAt(const cbor::Map& map, std::int64_t label) {
    const cbor::Value* value = map.find(label);
    return value ? value->asInt64() : std::nullopt;
}

// Writes the crv, x and y entries of the map; a compressed y becomes true for prefix 0x03 and
// false otherwise. A None point writes only crv, so callers must reject it first.
void writeCoordinates(cbor::Writer& writer, std::int64_t curve, const Coordinates& coords) {
    writer.writeInt(cose::kLabelCrv);
    writer.writeInt(curve);
    if (const auto* c = std::get_if<Coordinates::Compressed>(&coords.point)) {
        writer.writeInt(cose::kLabelX);
        writer.writeBytes(c->x);
        writer.writeInt(cose::kLabelY);
        writer.writeBool(c->y == 0x03);
    } else if (const auto* u = std::get_if<Coordinates::Uncompressed>(&coords.point)) {
        writer.writeInt(cose::kLabelX);
        writer.writeBytes(u->x);
        writer.writeInt(cose::kLabelY);
        writer.writeBytes(u->y);
    }
}

} // namespace

// A compressed point is its prefix byte followed by x; an uncompressed one is 0x04, x and y, for
// example 65 bytes with 32-byte coordinates; a None point gives an empty vector.
std::vector<std::uint8_t> Coordinates::to_vec() const {
    std::vector<std::uint8_t> out;
    if (const auto* c = std::get_if<Compressed>(&point)) {
        out.push_back(c->y);
        out.insert(out.end(), c->x.begin(), c->x.end());
    } else if (const auto* u = std::get_if<Uncompressed>(&point)) {
        out.push_back(0x04);
        out.insert(out.end(), u->x.begin(), u->x.end());
        out.insert(out.end(), u->y.begin(), u->y.end());
    }
    return out;
}

std::string Coordinates::to_text() const {
    return codec::base64Encode(to_vec(), codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
}

std::expected<Coordinates, Error> Coordinates::from_text(std::string_view text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::UrlSafe);
    if (!bytes)
        return std::unexpected(Error::base64(bytes.error()));
    if (bytes->empty() || ((*bytes)[0] != 0x02 && (*bytes)[0] != 0x03 && (*bytes)[0] != 0x04))
        return refuse("Key prefix missing");
    const std::uint8_t prefix = (*bytes)[0];
    const std::span<const std::uint8_t> rest = std::span(*bytes).subspan(1);
    if (prefix == 0x04) {
        // An uncompressed point is split evenly after the prefix: 64 bytes give a 32-byte x and a
        // 32-byte y, 96 bytes two 48-byte halves.
        if (rest.size() != 64 && rest.size() != 96)
            return refuse("Key is wrong length");
        const std::size_t half = rest.size() / 2;
        return Coordinates(Uncompressed{{rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(half)},
                                        {rest.begin() + static_cast<std::ptrdiff_t>(half), rest.end()}});
    }
    if (rest.size() != 32 && rest.size() != 48)
        return refuse("Key is wrong length");
    return Coordinates(Compressed{{rest.begin(), rest.end()}, prefix});
}

// RSA keys become a four-entry map of kty, alg, n and e, and curve keys a five-entry map of kty,
// alg, crv, x and y; alg is written as stored, not derived from the key type.
std::expected<std::vector<std::uint8_t>, Error> CredentialPublicKey::to_bytes(const CredentialPublicKey& key) {
    cbor::Writer writer;
    if (const auto* rsa = std::get_if<CoseKeyInfo::Rsa>(&key.key_info.kind)) {
        writer.writeMapHeader(4);
        writer.writeInt(cose::kLabelKty);
        writer.writeInt(cose::kKtyRsa);
        writer.writeInt(cose::kLabelAlg);
        writer.writeInt(key.alg);
        writer.writeInt(cose::kLabelN);
        writer.writeBytes(rsa->n);
        writer.writeInt(cose::kLabelE);
        writer.writeBytes(rsa->e);
        return writer.take();
    }
    const auto curveKey = [&](std::int64_t kty, std::int64_t curve,
                              const Coordinates& coords) -> std::expected<std::vector<std::uint8_t>, Error> {
        // Refused before anything is written, because the header announces five entries and a None
        // point would supply only three.
        if (std::holds_alternative<Coordinates::None>(coords.point))
            return refuse("Invalid coordinates");
        writer.writeMapHeader(5);
        writer.writeInt(cose::kLabelKty);
        writer.writeInt(kty);
        writer.writeInt(cose::kLabelAlg);
        writer.writeInt(key.alg);
        writeCoordinates(writer, curve, coords);
        return writer.take();
    };
    if (const auto* okp = std::get_if<CoseKeyInfo::OKP>(&key.key_info.kind))
        return curveKey(cose::kKtyOkp, okp->curve, okp->coords);
    const auto& ec2 = std::get<CoseKeyInfo::EC2>(key.key_info.kind);
    return curveKey(cose::kKtyEc2, ec2.curve, ec2.coords);
}

// A boolean y gives a compressed point (true becomes 0x03, false 0x02) and a byte string of the
// same length gives an uncompressed one; a missing y or any other type or length is refused.
std::expected<Coordinates, Error> parse_coordinates(const cbor::Map& map, std::size_t length) {
    const cbor::Value* x = map.find(cose::kLabelX);
    if (!x || !x->asBytes() || x->asBytes()->size() != length)
        return refuse("x coordinate missing or invalid");
    const cbor::Value* y = map.find(cose::kLabelY);
    if (y) {
        if (const auto odd = y->asBool())
            return Coordinates(Coordinates::Compressed{*x->asBytes(), static_cast<std::uint8_t>(*odd ? 0x03 : 0x02)});
        if (y->asBytes() && y->asBytes()->size() == length)
            return Coordinates(Coordinates::Uncompressed{*x->asBytes(), *y->asBytes()});
    }
    return refuse("y coordinate missing or invalid");
}

std::expected<CredentialPublicKey, Error> CredentialPublicKey::from_value(const cbor::Value& value) {
    const cbor::Map* map = value.asMap();
    if (!map)
        return refuse("Invalid Cbor for CredentialPublicKey");
    // Presence and type are checked apart: a missing kty is refused here, while a non-integer kty
    // becomes 0 and fails later against the key type each algorithm requires.
    if (!map->find(cose::kLabelKty))
        return refuse("Key type missing");
    const std::int64_t kty = integerAt(*map, cose::kLabelKty).value_or(0);
    if (!map->find(cose::kLabelAlg))
        return refuse("algorithm missing");
    const std::optional<std::int64_t> alg = integerAt(*map, cose::kLabelAlg);
    if (!alg)
        return refuse("Cose key type not supported");

    switch (*alg) {
    // Accepts only a 256-byte modulus with a 3-byte exponent, so any other size of n or e is
    // refused as "Invalid RSA".
    case -257: {
        if (kty != cose::kKtyRsa)
            return refuse("Cose key type not supported");
        const cbor::Value* n = map->find(cose::kLabelN);
        if (!n || !n->asBytes())
            return refuse("Invalid modulus for RSA key type");
        const cbor::Value* e = map->find(cose::kLabelE);
        if (!e || !e->asBytes())
            return refuse("Invalid exponent for RSA key type");
        if (n->asBytes()->size() != 256 || e->asBytes()->size() != 3)
            return refuse("Invalid RSA");
        return CredentialPublicKey{cose::kKtyRsa, -257, CoseKeyInfo::Rsa{*n->asBytes(), *e->asBytes()}};
    }
    case -8: {
        if (kty != cose::kKtyOkp)
            return refuse("Cose key type not supported");
        if (!map->find(cose::kLabelCrv))
            return refuse("curve missing");
        // The curve of an OKP key is taken as it comes.
        const std::int64_t curve = integerAt(*map, cose::kLabelCrv).value_or(0);
        // An Ed25519 key is its x alone, and standard COSE_Keys carry no label -3 for it; such a key is held the
        // way the library holds the keys it makes itself, as a compressed point with the even prefix.
        if (!map->find(cose::kLabelY)) {
            const cbor::Value* x = map->find(cose::kLabelX);
            if (!x || !x->asBytes() || x->asBytes()->size() != 32)
                return refuse("x coordinate missing or invalid");
            return CredentialPublicKey{cose::kKtyOkp, -8,
                                       CoseKeyInfo::OKP{curve, Coordinates::Compressed{*x->asBytes(), 0x02}}};
        }
        // With a y present, the point is read like an EC2 point with 32-byte coordinates, so a
        // boolean y yields the parity it states.
        auto coords = parse_coordinates(*map, 32);
        if (!coords)
            return std::unexpected(coords.error());
        return CredentialPublicKey{cose::kKtyOkp, -8, CoseKeyInfo::OKP{curve, std::move(*coords)}};
    }
    case -7:
    case -35: {
        if (kty != cose::kKtyEc2)
            return refuse("Cose key type not supported");
        if (!map->find(cose::kLabelCrv))
            return refuse("curve missing");
        // -7 requires P-256 with 32-byte coordinates and -35 requires P-384 with 48-byte ones; a
        // crv that is not an integer reads as nullopt and fails the comparison too.
        const std::int64_t expectedCurve = *alg == -7 ? cose::kCurveP256 : cose::kCurveP384;
        if (integerAt(*map, cose::kLabelCrv) != expectedCurve)
            return refuse("Curve does not match the ECDSA algorithm");
        auto coords = parse_coordinates(*map, *alg == -7 ? 32 : 48);
        if (!coords)
            return std::unexpected(coords.error());
        return CredentialPublicKey{cose::kKtyEc2, *alg, CoseKeyInfo::EC2{expectedCurve, std::move(*coords)}};
    }
    default:
        return refuse("Cose key type not supported");
    }
}

} // namespace mirelle::webauthn
