#pragma once

// A credential public key as a COSE_Key: how the library writes the keys it creates, and how it checks and reads
// the key of attested credential data.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/Error.h"

namespace mirelle::cbor {
class Value; // the library's own CBOR value, which only it reads keys from
}

namespace mirelle::webauthn {

// A public point.
class MIRELLE_API Coordinates {
public:
    struct Compressed {
        std::vector<std::uint8_t> x;
        std::uint8_t y; // the SEC1 prefix: 0x02 for an even y, 0x03 for an odd one
        friend bool operator==(const Compressed&, const Compressed&) = default;
    };
    struct Uncompressed {
        std::vector<std::uint8_t> x;
        std::vector<std::uint8_t> y; // as long as x
        friend bool operator==(const Uncompressed&, const Uncompressed&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    using Point = std::variant<Compressed, Uncompressed, None>;

    Coordinates() : point(None{}) {}
    Coordinates(Compressed c) : point(std::move(c)) {}
    Coordinates(Uncompressed u) : point(std::move(u)) {}
    Coordinates(None n) : point(n) {}

    // The SEC1 octets: prefix and x; 0x04, x and y; nothing for None.
    std::vector<std::uint8_t> to_vec() const;
    // URL-safe base64 of to_vec, without padding.
    std::string to_text() const;
    // The inverse of to_text: padding optional; the bytes must be a prefix 02/03 with 32 or 48 bytes, or 04 with
    // 64 or 96 ("Key prefix missing", "Key is wrong length").
    static std::expected<Coordinates, Error> from_text(std::string_view text);

    friend bool operator==(const Coordinates&, const Coordinates&) = default;

    Point point;
};

class CoseKeyInfo {
public:
    struct OKP {
        std::int64_t curve; // 6 for Ed25519, as read
        Coordinates coords;
        friend bool operator==(const OKP&, const OKP&) = default;
    };
    struct EC2 {
        std::int64_t curve; // 1 P-256, 2 P-384
        Coordinates coords;
        friend bool operator==(const EC2&, const EC2&) = default;
    };
    struct Rsa {
        std::vector<std::uint8_t> n; // modulus, big-endian
        std::vector<std::uint8_t> e; // exponent, big-endian
        friend bool operator==(const Rsa&, const Rsa&) = default;
    };
    using Kind = std::variant<OKP, EC2, Rsa>;

    CoseKeyInfo(OKP k) : kind(std::move(k)) {}
    CoseKeyInfo(EC2 k) : kind(std::move(k)) {}
    CoseKeyInfo(Rsa k) : kind(std::move(k)) {}

    friend bool operator==(const CoseKeyInfo&, const CoseKeyInfo&) = default;

    Kind kind;
};

// COSE_Key labels and values used here.
namespace cose {
inline constexpr std::int64_t kLabelKty = 1, kLabelAlg = 3, kLabelCrv = -1, kLabelX = -2, kLabelY = -3;
inline constexpr std::int64_t kLabelN = -1, kLabelE = -2;
inline constexpr std::int64_t kKtyOkp = 1, kKtyEc2 = 2, kKtyRsa = 3;
inline constexpr std::int64_t kCurveP256 = 1, kCurveP384 = 2, kCurveEd25519 = 6;
} // namespace cose

struct CredentialPublicKey {
    std::int64_t key_type; // kty as read; the writer takes it from key_info instead
    std::int64_t alg;      // the COSE algorithm number
    CoseKeyInfo key_info;

    // The COSE_Key as a definite-length map in a fixed order: kty, alg, then crv, x, y (OKP, EC2; y as a byte
    // string, or as a boolean "y is odd" for a compressed point) or n, e (RSA). Coordinates None cannot be
    // written ("Invalid coordinates").
    MIRELLE_API static std::expected<std::vector<std::uint8_t>, Error> to_bytes(const CredentialPublicKey& key);
    // Checks a COSE_Key read as a generic value and turns it into a key; every refusal is Error::Other. Used where
    // the library reads authenticator data.
    static std::expected<CredentialPublicKey, Error> from_value(const cbor::Value& value);

    friend bool operator==(const CredentialPublicKey&, const CredentialPublicKey&) = default;
};

} // namespace mirelle::webauthn
