/*
 * Turns the WebAuthn sample files into the library's inputs: JSON read from disk, base64 in either
 * alphabet, PEM certificates as DER bytes, the named trust anchors and the x5c chain of an
 * attestation object. Bad base64, a bad PEM or a root that does not parse throws
 * std::invalid_argument, so a broken sample stops the test instead of reading as empty. x5cOf is
 * the exception: an object it cannot read gives no certificates.
 */
#pragma once

// Reading the public WebAuthn samples for the relying-party tests: JSON files, base64 in whichever alphabet a
// source used, PEM trust anchors and the certificates of an attestation statement.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>

#include "codec/Base64.h"
#include "crypto/OpenSsl.h"
#include "mirelle/x509/Certificate.h"
#include "tests/mirelle/TestBytes.h"
#include "webauthn/AttestationObject.h"

namespace mirelle::test {

inline nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Base64 in either alphabet, padding optional (the samples keep their sources' encodings).
inline std::vector<std::uint8_t> anyBase64(const std::string& text) {
    // Mapping '-' to '+' and '_' to '/' lets one standard-alphabet decode take text in both
    // alphabets. For example, "ab-_" becomes "ab+/". Padding is left to the decoder.
    std::string standard = text;
    for (char& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    auto bytes = codec::base64Decode(standard, codec::Base64Alphabet::Standard);
    if (!bytes)
        throw std::invalid_argument("bad base64 in test data");
    return *bytes;
}

inline std::vector<std::uint8_t> pemToDer(const std::string& pem) {
    // The BIO only reads the string's own buffer, so pem must outlive it. Both handles free
    // themselves on return, including on the throwing path.
    crypto::OpenSslPtr<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    crypto::OpenSslPtr<X509, X509_free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        throw std::invalid_argument("bad PEM in test data");
    // Given a null output pointer, i2d_X509 allocates the DER buffer itself. The buffer is copied
    // into the vector and then released with OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert.get(), &out);
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// The trust anchors of root_certificates.json by name.
inline std::map<std::string, x509::Certificate> trustAnchors(const std::filesystem::path& webauthnDir) {
    std::map<std::string, x509::Certificate> out;
    const auto json = readJson(webauthnDir / "root_certificates.json");
    const auto& roots = json.at("roots");
    for (auto it = roots.begin(); it != roots.end(); ++it) {
        // Each root is stored under its JSON member name. A root that fails to parse stops the
        // load with the parser's error text.
        auto cert = x509::parse_certificate(pemToDer(it.value().at("pem").get<std::string>()));
        if (!cert)
            throw std::invalid_argument("root does not parse: " + cert.error());
        out.emplace(it.key(), std::move(*cert));
    }
    return out;
}

// The DER certificates of an attestation object's x5c, whatever its format.
inline std::vector<std::vector<std::uint8_t>> x5cOf(const std::vector<std::uint8_t>& attestationObject) {
    auto object = webauthn::AttestationObject::from_bytes(attestationObject);
    if (!object || !object->att_stmt)
        return {};
    const cbor::Value* x5c = std::visit(
        [](const auto& s) -> const cbor::Value* {
            // The check runs at compile time, so only statement kinds that declare an x5c member
            // can yield a chain. Every other kind, like an absent x5c, gives null and so an empty
            // result.
            if constexpr (requires { s.x5c; })
                return s.x5c ? &*s.x5c : nullptr;
            else
                return nullptr;
        },
        object->att_stmt->kind);
    std::vector<std::vector<std::uint8_t>> out;
    // An x5c that is not an array is ignored, and so is any item in it that is not a byte string.
    if (x5c && x5c->asArray())
        for (const auto& item : *x5c->asArray())
            if (item.asBytes())
                out.push_back(*item.asBytes());
    return out;
}

inline std::chrono::system_clock::time_point utc(int year, int month, int day) {
    // timegm reads the fields as UTC, so the result is midnight UTC of that day whatever the
    // machine's zone. tm counts years from 1900 and months from 0, hence the two offsets.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

} // namespace mirelle::test
