// Assertion signing through the exported C function against a bare OpenSSL ECDSA P-256 signature of the same bytes,
// in the same run. Prints the ratio of the two; the target is at most 1.5.

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench/TimesReporter.h"
#include "mirelle.h"

namespace {

constexpr const char* kRpId = "example.org";
constexpr std::uint8_t kFlags = 0x19;
const std::array<std::uint8_t, 32> kClientDataHash = {0x4a, 0x6e, 0x0b, 0x3f, 0x25, 0x1c, 0x8d, 0x90, 0x11, 0x2e, 0x77,
                                                      0xa5, 0x03, 0xc9, 0x5d, 0x61, 0xbe, 0x42, 0x19, 0x70, 0xd8, 0x36,
                                                      0x8f, 0x01, 0xaa, 0x5c, 0x2b, 0x94, 0xe7, 0x0f, 0x68, 0x23};

// The private-key text of one ES256 passkey, created once through the library.
const std::string& es256PrivateKey() {
    static const std::string text = [] {
        const std::array<std::uint8_t, 16> credentialId{};
        const std::int32_t algorithms[] = {-7};
        AuthenticatorCreationResponse* created =
            generate_credential_creation_response("00000000-0000-0000-0000-000000000000", credentialId.data(),
                                                  credentialId.size(), kRpId, 0x59, algorithms, 1);
        char* key = get_private_key_from_response(created);
        std::string copy = key ? key : "";
        mirelle_string_free(key);
        response_free(created);
        return copy;
    }();
    return text;
}

void BM_LibraryAssertion(benchmark::State& state) {
    const std::string& key = es256PrivateKey();
    for (auto _ : state) {
        AuthenticatorRequestResponse* response = generate_credential_request_response(
            kRpId, key.c_str(), kFlags, kClientDataHash.data(), kClientDataHash.size());
        if (!is_success(response))
            state.SkipWithError("assertion failed");
        benchmark::DoNotOptimize(get_signature_from_response(response).len);
        request_response_free(response);
    }
}
BENCHMARK(BM_LibraryAssertion);

// The same 69 bytes (authenticator data, then the client data hash) signed by OpenSSL with a key it already holds.
void BM_OpenSslEcdsaP256(benchmark::State& state) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    std::vector<std::uint8_t> message(37, 0);
    std::memset(message.data(), 0xab, 32);
    message[32] = kFlags;
    message.insert(message.end(), kClientDataHash.begin(), kClientDataHash.end());
    std::array<unsigned char, 80> sig{};
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t len = sig.size();
        if (EVP_DigestSignInit_ex(ctx, nullptr, "SHA2-256", nullptr, nullptr, key, nullptr) != 1 ||
            EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()) != 1)
            state.SkipWithError("OpenSSL signing failed");
        benchmark::DoNotOptimize(len);
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_OpenSslEcdsaP256);

} // namespace

int main(int argc, char** argv) {
    keel::bench::TimesReporter reporter;
    if (!keel::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    if (const auto ratio = reporter.ratio("BM_LibraryAssertion", "BM_OpenSslEcdsaP256"))
        std::printf("assertion through generate_credential_request_response / bare OpenSSL ECDSA P-256: %.2fx "
                    "(target: at most 1.50x)\n",
                    *ratio);
    return 0;
}
