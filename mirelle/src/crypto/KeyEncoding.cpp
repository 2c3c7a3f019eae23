/*
 * Converts between DER key documents and OpenSSL EVP keys. decodePrivateKey first requires the
 * bytes to be exactly one DER SEQUENCE. For PKCS#8 it parses the PrivateKeyInfo and matches its
 * algorithm OID to the requested type. For an RSA type-specific key it wraps the bytes in a fresh
 * PrivateKeyInfo under rsaEncryption. Both paths then load through EVP_PKCS82PKEY_ex and confirm
 * the key type. encodePrivateKey and encodeSubjectPublicKeyInfo go the other way, and
 * readPkcs8Algorithm reports only the outer algorithm identifier.
 */
#include "crypto/KeyEncoding.h"

#include <cstring>
#include <string_view>

#include <openssl/encoder.h>
#include <openssl/x509.h>

namespace mirelle::crypto {

namespace {

const char* structureName(PrivateKeyForm form) {
    // These are OpenSSL's output-structure names: "PrivateKeyInfo" selects PKCS#8, and
    // "type-specific" selects the algorithm's own form, such as RSAPrivateKey.
    return form == PrivateKeyForm::Pkcs8 ? "PrivateKeyInfo" : "type-specific";
}

// Maps an OpenSSL key type name to the NID of the OID a PKCS#8 document carries for it. Any other
// name gives NID_undef.
int expectedNid(const char* keyType) {
    const std::string_view type(keyType);
    if (type == "EC")
        return NID_X9_62_id_ecPublicKey;
    if (type == "ED25519")
        return NID_ED25519;
    if (type == "RSA")
        return NID_rsaEncryption;
    return NID_undef;
}

// True when the bytes are exactly one DER SEQUENCE (definite length, nothing after it).
bool isOneDerSequence(std::span<const std::uint8_t> der) {
    // 0x30 is the SEQUENCE tag, and fewer than two bytes cannot hold a tag and a length.
    if (der.size() < 2 || der[0] != 0x30)
        return false;
    std::size_t length = der[1];
    std::size_t header = 2;
    // In long form, the low seven bits count the big-endian length bytes that follow. Example: 30
    // 82 01 0A gives count 2, length 0x010A = 266 and header 4, so exactly 270 bytes are accepted.
    if (length & 0x80) {
        const std::size_t count = length & 0x7f;
        // A count of 0 would be indefinite length. Counts above 4 are refused, and the length
        // bytes themselves must be present.
        if (count == 0 || count > 4 || der.size() < 2 + count)
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | der[2 + i];
        header += count;
    }
    // Equality refuses both trailing bytes and truncation. The subtraction cannot underflow
    // because the size was already checked against the header.
    return der.size() - header == length;
}

} // namespace

Result<PkeyPtr> decodePrivateKey(std::span<const std::uint8_t> der, PrivateKeyForm form, const char* keyType) {
    // Framing is checked first, because the type-specific path has no other end-of-input check.
    if (!isOneDerSequence(der))
        return fail("not one DER document");
    Pkcs8Ptr info;
    if (form == PrivateKeyForm::Pkcs8) {
        const unsigned char* p = der.data();
        info.reset(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
        // d2i advances p past what it parsed, so p must land exactly on the end.
        if (!info || p != der.data() + der.size())
            return fail(takeOpenSslError("not a PKCS#8 PrivateKeyInfo"));
        const ASN1_OBJECT* oid = nullptr;
        const X509_ALGOR* algor = nullptr;
        // The algorithm OID must name the requested type. Otherwise, for example, an EC document
        // asked for as ED25519 is refused here.
        if (PKCS8_pkey_get0(&oid, nullptr, nullptr, &algor, info.get()) != 1 ||
            OBJ_obj2nid(oid) != expectedNid(keyType))
            return fail(takeOpenSslError("PKCS#8 key of another algorithm"));
    } else {
        // The algorithm's own form is read the way PKCS#8 carries it: wrapped under its algorithm identifier.
        if (std::string_view(keyType) != "RSA")
            return fail("no key form of that type");
        info.reset(PKCS8_PRIV_KEY_INFO_new());
        // The bytes are copied into OpenSSL's allocator because set0 hands the buffer to info on
        // success. On failure it stays ours and is wiped, since it holds the key.
        auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(der.size()));
        if (!info || !copy) {
            OPENSSL_free(copy);
            return fail("out of memory");
        }
        std::memcpy(copy, der.data(), der.size());
        // rsaEncryption with NULL parameters is how PKCS#8 carries an RSA key.
        if (PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_rsaEncryption), 0, V_ASN1_NULL, nullptr, copy,
                            static_cast<int>(der.size())) != 1) {
            OPENSSL_clear_free(copy, der.size());
            return fail(takeOpenSslError("key assembly failed"));
        }
    }
    PkeyPtr key(EVP_PKCS82PKEY_ex(info.get(), nullptr, nullptr));
    // EVP_PKEY_is_a is the only algorithm check on the RSA path, and on the PKCS#8 path it
    // confirms the inner key matches the OID.
    if (!key || !EVP_PKEY_is_a(key.get(), keyType))
        return fail(
            takeOpenSslError(form == PrivateKeyForm::Pkcs8 ? "PKCS#8 key does not load" : "not an RSAPrivateKey"));
    return key;
}

Result<SecureBytes> encodePrivateKey(const EVP_PKEY* key, PrivateKeyForm form) {
    OpenSslPtr<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", structureName(form), nullptr));
    // A context with no matching encoder is reported here rather than as a vaguer failure from
    // OSSL_ENCODER_to_data.
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
        return fail(takeOpenSslError("no encoder for the key"));
    unsigned char* data = nullptr;
    std::size_t len = 0;
    if (OSSL_ENCODER_to_data(ctx.get(), &data, &len) != 1 || !data)
        return fail(takeOpenSslError("private key encoding failed"));
    SecureBytes out(data, data + len);
    // OpenSSL's buffer is wiped before it is freed, so the self-wiping copy is the only one left.
    OPENSSL_clear_free(data, len);
    return out;
}

Result<std::vector<std::uint8_t>> encodeSubjectPublicKeyInfo(const EVP_PKEY* key) {
    unsigned char* data = nullptr;
    // Because data starts null, i2d_PUBKEY allocates the buffer itself, and a length of zero or
    // less means failure.
    const int len = i2d_PUBKEY(key, &data);
    if (len <= 0 || !data)
        return fail(takeOpenSslError("public key encoding failed"));
    std::vector<std::uint8_t> out(data, data + len);
    // Only public bytes are in this buffer, so a plain free is used.
    OPENSSL_free(data);
    return out;
}

Result<Pkcs8Algorithm> readPkcs8Algorithm(std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    // Unlike decodePrivateKey there is no framing pre-check, so the end-pointer test below is what
    // refuses trailing bytes.
    Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!info)
        return fail(takeOpenSslError("not a PKCS#8 PrivateKeyInfo"));
    if (p != der.data() + der.size())
        return fail("bytes after the key document");
    const X509_ALGOR* algor = nullptr;
    if (PKCS8_pkey_get0(nullptr, nullptr, nullptr, &algor, info.get()) != 1 || !algor)
        return fail(takeOpenSslError("not a PKCS#8 PrivateKeyInfo"));
    const ASN1_OBJECT* oid = nullptr;
    int parameterType = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&oid, &parameterType, &parameter, algor);
    Pkcs8Algorithm result;
    result.algorithm = OBJ_obj2nid(oid);
    // Only OBJECT IDENTIFIER parameters are recorded. Others, such as the NULL that RSA carries,
    // leave parametersAreOid false.
    if (parameterType == V_ASN1_OBJECT && parameter) {
        result.parametersAreOid = true;
        result.parameterOid = OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter));
    }
    return result;
}

} // namespace mirelle::crypto
