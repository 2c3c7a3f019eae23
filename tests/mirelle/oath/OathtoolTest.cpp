// Our codes against oathtool's over ranges of secrets, counters, times, hashes, digit counts and periods.

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirelle.h"
#include "oath/HOTPBuilder.h"
#include "oath/TOTPBuilder.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using mirelle::oath::HashesAlgorithm;
using mirelle::oath::HOTPBuilder;
using mirelle::oath::TOTPBuilder;
using mirelle::test::toHex;

// Counter starts use kMax - 40 so that the 40-counter window ends exactly on the largest 64-bit
// value: (kMax - 40) + 40 = kMax, and no counter in the loop wraps.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Fills a secret of the given length from the fixture's generator; each byte keeps only the low 8
// bits of one draw, so the secrets follow entirely from the fixed seed.
std::vector<std::uint8_t> randomSecret(std::mt19937& rng, std::size_t length) {
    std::vector<std::uint8_t> out(length);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// Runs oathtool with the secret on standard input (not on the command line) and returns its codes, one a line.
std::vector<std::string> oathtool(std::vector<std::string> args, const std::vector<std::uint8_t>& secret) {
    // args arrives by value, so prefixing the program name and appending "-" (take the key from
    // standard input) changes only this copy.
    args.insert(args.begin(), "oathtool");
    args.push_back("-");
    // The secret is passed as hex followed by a newline, the key form oathtool reads by default.
    const auto result = keel::test::runProcess(args, toHex(secret) + "\n");
    // EXPECT rather than ASSERT lets the function still return whatever was printed; callers
    // assert on the number of codes, which also catches a failed run.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> codes;
    std::istringstream lines(result.out);
    // std::getline drops each newline and the final newline yields no empty entry, so n printed
    // codes give exactly n elements.
    for (std::string line; std::getline(lines, line);)
        codes.push_back(line);
    return codes;
}

class OathtoolAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keel::test::haveProgram("oathtool"))
            GTEST_SKIP() << "oathtool is not installed";
    }
    // A fixed seed makes every run draw the same secrets, so a failure naming a secret length can
    // be reproduced; gtest builds a new fixture for each test, so each test starts from this seed.
    std::mt19937 rng{20261216};
};

TEST_F(OathtoolAgreement, HotpOverCounters) {
    // oathtool's HOTP is SHA-1 only, with 6 to 8 digits.
    const std::vector<std::uint64_t> starts = {0, 1'000'000, 0xFFFFFFFFull, 1ull << 63, kMax - 40};
    // Lengths run from 1 to 100 bytes, covering keys shorter than, equal to and longer than the
    // 64-byte SHA-1 block; HMAC hashes keys longer than the block before use.
    for (const std::size_t length : {1u, 10u, 20u, 37u, 64u, 100u}) {
        const auto secret = randomSecret(rng, length);
        for (const std::size_t digits : {6u, 7u, 8u}) {
            for (const std::uint64_t start : starts) {
                const auto expected =
                    oathtool({"--hotp", "-d", std::to_string(digits), "-c", std::to_string(start), "-w", "40"}, secret);
                // "-w 40" prints the code at the start counter and the 40 after it, hence 41
                // lines.
                ASSERT_EQ(expected.size(), 41u);
                const auto hotp = *HOTPBuilder().secret(secret).digits(digits).build();
                // Entry i is oathtool's code for counter start + i, and gen_at is called with each
                // counter directly, so no state carries from one code to the next.
                for (std::uint64_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(hotp.gen_at(start + i), expected[i])
                        << length << "-byte secret, " << digits << " digits, counter " << start + i;
            }
        }
    }
}

TEST_F(OathtoolAgreement, HotpThroughTheExportedFunctions) {
    const auto secret = randomSecret(rng, 20);
    const auto expected = oathtool({"--hotp", "-d", "8", "-c", "123456789", "-w", "30"}, secret);
    ASSERT_EQ(expected.size(), 31u);
    const std::string uri = "otpauth://hotp/x?secret=" + toHex(secret) + "&digits=8&counter=123456789";
    // The URI gives the secret, 8 digits and the starting counter; the loop expects the object's
    // first code to be the one for counter 123456789.
    mirelle_hotp* hotp = hotp_from_uri(uri.c_str());
    ASSERT_NE(hotp, nullptr);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each string from hotp_gen is released with mirelle_string_free before the next call, and
        // hotp_inc moves to the next counter, so 31 rounds walk counters 123456789 to 123456819,
        // matching oathtool's window of 30.
        char* code = hotp_gen(hotp);
        EXPECT_EQ(std::string(code), expected[i]) << "counter " << 123456789 + i;
        mirelle_string_free(code);
        hotp_inc(hotp);
    }
    hotp_free(hotp);
}

TEST_F(OathtoolAgreement, TotpOverTimes) {
    struct Hash {
        HashesAlgorithm algorithm;
        const char* mode;
        std::size_t seedLength;
    };
    // Each hash gets a secret of its own output size (20, 32 or 64 bytes) as well as 13 and 150
    // bytes; 150 exceeds even the 128-byte SHA-512 block.
    const Hash hashes[] = {{HashesAlgorithm::SHA1, "SHA1", 20},
                           {HashesAlgorithm::SHA256, "SHA256", 32},
                           {HashesAlgorithm::SHA512, "SHA512", 64}};
    // The largest time, 20000000000, is above 2^32 = 4294967296, so with a 1-second period the
    // step number itself needs more than 32 bits.
    const std::uint64_t times[] = {0, 59, 1111111109, 1234567890, 1767225600, 2000000000, 20000000000};
    for (const auto& hash : hashes) {
        for (const std::size_t length : {hash.seedLength, std::size_t{13}, std::size_t{150}}) {
            const auto secret = randomSecret(rng, length);
            for (const std::uint64_t period : {1u, 30u, 45u, 60u}) {
                // A start of 100 shifts every step boundary by 100 seconds, so a step computed
                // from t alone would disagree with oathtool.
                for (const std::uint64_t start : {0u, 100u}) {
                    for (const std::size_t digits : {6u, 7u, 8u}) {
                        const auto totp = *TOTPBuilder()
                                               .secret(secret)
                                               .algorithm(hash.algorithm)
                                               .digits(digits)
                                               .period(period)
                                               .initial_time(start)
                                               .build();
                        for (const std::uint64_t t : times) {
                            if (t < start)
                                continue; // oathtool refuses times before the start
                            const auto expected =
                                oathtool({std::string("--totp=") + hash.mode, "-d", std::to_string(digits), "-s",
                                          std::to_string(period) + "s", "-S", "@" + std::to_string(start), "-N",
                                          "@" + std::to_string(t), "-w", "5"},
                                         secret);
                            // "-w 5" prints the code for the step at t and the five after it,
                            // hence 6 lines.
                            ASSERT_EQ(expected.size(), 6u);
                            // With period 30 and start 100, oathtool's step for t = 1234567890 is
                            // (1234567890 - 100) / 30 = 41152259 after truncation; the check
                            // passes only if step_at gives that same step, and entries 1 to 5 are
                            // then steps 41152260 to 41152264.
                            for (std::uint64_t i = 0; i < expected.size(); ++i)
                                ASSERT_EQ(totp.gen_at(totp.step_at(t) + i), expected[i])
                                    << hash.mode << ", " << length << "-byte secret, period " << period << ", start "
                                    << start << ", " << digits << " digits, time " << t << " + " << i << " steps";
                        }
                    }
                }
            }
        }
    }
}

} // namespace
