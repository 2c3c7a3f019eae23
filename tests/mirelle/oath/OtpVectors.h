/*
 * Reads the published one-time-password vectors from a JSON file under the test data folder into
 * plain structs that the tests loop over. The HOTP section shares a single secret across all its
 * rows, given both as base32 and hex. Each TOTP row names its hash by text, and the loader looks
 * up that hash's seed in a separate "seeds" table, so one seed serves every row of the same
 * algorithm. Base32 seeds are stored with their padding removed.
 */
#pragma once

// The RFC 4226 and RFC 6238 vectors of the public test data, read for the tests of this folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oath/HashesAlgorithm.h"

namespace oath_test {

// One row of the HOTP table: the counter and the code expected for the shared HOTP secret at that
// counter.
struct HotpVector {
    std::uint64_t counter;
    std::string code;
};

// One row of the TOTP table, carrying its own copy of the seed so a test needs no lookup by
// algorithm.
struct TotpVector {
    std::uint64_t time;
    mirelle::oath::HashesAlgorithm algorithm;
    std::string algorithmText; // "SHA1", "SHA256", "SHA512"
    // Stored without trailing '=' padding, unlike the JSON it comes from.
    std::string seedBase32;    // the seed of that algorithm
    std::string seedHex;
    std::string code;
};

// Everything the loader returns; the HOTP secret sits here once because all HOTP rows use it.
struct OtpVectors {
    std::string hotpSecretBase32;
    std::string hotpSecretHex;
    std::vector<HotpVector> hotp;
    std::vector<TotpVector> totp;
};

// Only the exact texts "SHA256" and "SHA512" select those hashes; any other text, including an
// unknown or misspelled name, falls through to SHA1.
inline mirelle::oath::HashesAlgorithm algorithmFromText(const std::string& text) {
    using mirelle::oath::HashesAlgorithm;
    return text == "SHA256"   ? HashesAlgorithm::SHA256
           : text == "SHA512" ? HashesAlgorithm::SHA512
                              : HashesAlgorithm::SHA1;
}

inline OtpVectors loadOtpVectors(const std::filesystem::path& testdata) {
    // If the file is missing, the stream is empty and nlohmann::json::parse throws, so a wrong
    // test data path fails loudly rather than giving zero vectors.
    std::ifstream in(testdata / "rfc" / "otp.json");
    const auto json = nlohmann::json::parse(in);
    OtpVectors v;
    // json::at throws on a missing key, so a renamed section or field stops the load instead of
    // leaving a field empty.
    const auto& hotp = json.at("hotp_rfc4226_appendix_d");
    v.hotpSecretBase32 = hotp.at("secret_base32");
    v.hotpSecretHex = hotp.at("secret_hex");
    for (const auto& row : hotp.at("vectors"))
        v.hotp.push_back({row.at("counter").get<std::uint64_t>(), row.at("hotp").get<std::string>()});
    const auto& totp = json.at("totp_rfc6238_appendix_b");
    for (const auto& row : totp.at("vectors")) {
        const std::string algorithm = row.at("algorithm");
        // The seed is found by the row's algorithm name, so every row of one algorithm gets the
        // same seed.
        const auto& seed = totp.at("seeds").at(algorithm);
        std::string base32 = seed.at("base32");
        // When there is no '=', find returns npos and substr keeps the whole string; otherwise
        // everything from the first '=' on is dropped, e.g. "XYZ===" becomes "XYZ".
        base32 = base32.substr(0, base32.find('=')); // our URIs carry base32 without padding
        v.totp.push_back({row.at("time").get<std::uint64_t>(), algorithmFromText(algorithm), algorithm, base32,
                          seed.at("hex").get<std::string>(), row.at("totp").get<std::string>()});
    }
    return v;
}

} // namespace oath_test
