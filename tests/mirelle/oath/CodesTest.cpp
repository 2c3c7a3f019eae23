// HOTP and TOTP contexts: codes, verification windows, counter advance, clock drift, and the settings refused.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oath/HOTPBuilder.h"
#include "oath/TOTPBuilder.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/oath/OtpVectors.h"
#include "tests/support/TestSupport.h"

namespace {

using mirelle::oath::HashesAlgorithm;
using mirelle::oath::HOTPBuilder;
using mirelle::oath::HOTPContext;
using mirelle::oath::TOTPBuilder;
using mirelle::oath::TOTPContext;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const std::vector<std::uint8_t> kRfcSecret = mirelle::test::hex("3132333435363738393031323334353637383930");

HOTPContext rfcHotp(std::uint64_t counter = 0, std::uint16_t window = 2) {
    return *HOTPBuilder().secret(kRfcSecret).counter(counter).window(window).build();
}

TOTPContext rfcTotp(std::size_t digits = 6) {
    return *TOTPBuilder().secret(kRfcSecret).digits(digits).build();
}

TEST(OathCodes, RfcVectorsThroughGenAt) {
    KEEL_TESTDATA_OR_SKIP(testdata);
    const auto vectors = oath_test::loadOtpVectors(testdata);
    ASSERT_EQ(vectors.hotp.size(), 10u);
    const auto hotp = *HOTPBuilder().secret(mirelle::test::hex(vectors.hotpSecretHex)).build();
    for (const auto& v : vectors.hotp)
        EXPECT_EQ(hotp.gen_at(v.counter), v.code) << "counter " << v.counter;

    ASSERT_EQ(vectors.totp.size(), 18u);
    for (const auto& v : vectors.totp) {
        const auto totp = *TOTPBuilder()
                               .secret(mirelle::test::hex(v.seedHex))
                               .algorithm(v.algorithm)
                               .digits(8)
                               .period(30)
                               .initial_time(0)
                               .build();
        EXPECT_EQ(totp.gen_at(totp.step_at(v.time)), v.code) << v.algorithmText << " at " << v.time;
        EXPECT_TRUE(totp.validate_at(v.code, v.time)) << v.algorithmText << " at " << v.time;
    }
}

TEST(OathCodes, LeadingZerosAreKeptAndRequired) {
    // RFC 6238: SHA-1 at 1111111109 is 07081804.
    const auto totp = rfcTotp(8);
    EXPECT_EQ(totp.gen_at(totp.step_at(1111111109)), "07081804");
    EXPECT_TRUE(totp.validate_at("07081804", 1111111109));
    EXPECT_FALSE(totp.validate_at("7081804", 1111111109));
    EXPECT_FALSE(totp.validate_at(" 7081804", 1111111109));
}

TEST(OathCodes, EveryDigitCountFromOneToNine) {
    // The 31-bit value of counter 0 of RFC 4226 is 1284755224; each count keeps its last digits.
    const std::string value = "1284755224";
    for (std::size_t digits = 1; digits <= 9; ++digits) {
        const auto hotp = *HOTPBuilder().secret(kRfcSecret).digits(digits).build();
        EXPECT_EQ(hotp.gen(), value.substr(value.size() - digits)) << digits << " digits";
    }
}

TEST(OathCodes, CodesOfAnotherLengthAreRefused) {
    auto hotp = rfcHotp();
    for (const std::string code : {"55224", "0755224", "", "7552240"}) {
        EXPECT_FALSE(hotp.validate_current(code)) << code;
        EXPECT_FALSE(hotp.verify(code)) << code;
    }
    EXPECT_EQ(hotp.counter(), 0u);
    auto totp = rfcTotp();
    EXPECT_FALSE(totp.verify_at("0" + totp.gen_at(totp.step_at(1000)), 1000));
    EXPECT_EQ(totp.clock_drift(), 0);
}

TEST(OathCodes, HotpGenDoesNotAdvanceAndVerifyMovesPastTheMatch) {
    auto hotp = rfcHotp(0);
    EXPECT_EQ(hotp.gen(), "755224");
    EXPECT_EQ(hotp.gen(), "755224");
    EXPECT_TRUE(hotp.validate_current("755224"));
    EXPECT_FALSE(hotp.validate_current("287082"));
    EXPECT_EQ(hotp.counter(), 0u);

    // The next counter's code is inside the default window of 2 and moves the counter two up.
    EXPECT_TRUE(hotp.verify("287082"));
    EXPECT_EQ(hotp.counter(), 2u);
    EXPECT_EQ(hotp.gen(), "359152");
    // A code already used, or one beyond the window, is refused and the counter stays.
    EXPECT_FALSE(hotp.verify("287082"));
    EXPECT_FALSE(hotp.verify("338314")); // counter 4
    EXPECT_EQ(hotp.counter(), 2u);

    hotp.inc();
    EXPECT_EQ(hotp.gen(), "969429");
}

TEST(OathCodes, HotpWindowLimits) {
    auto closed = rfcHotp(0, 0);
    EXPECT_FALSE(closed.verify("755224"));

    // A window running past the largest counter never verifies, even the current counter's own code.
    auto atEnd = rfcHotp(kMax - 1, 2);
    EXPECT_FALSE(atEnd.verify(atEnd.gen()));
    EXPECT_EQ(atEnd.counter(), kMax - 1);
    auto beforeEnd = rfcHotp(kMax - 2, 2);
    EXPECT_TRUE(beforeEnd.verify(beforeEnd.gen_at(kMax - 1)));
    EXPECT_EQ(beforeEnd.counter(), kMax);

    // The increment wraps.
    auto last = rfcHotp(kMax);
    last.inc();
    EXPECT_EQ(last.counter(), 0u);
    EXPECT_EQ(last.gen(), "755224");
}

TEST(OathCodes, TotpVerifyLearnsTheDrift) {
    auto totp = rfcTotp();
    const std::uint64_t now = 1'700'000'000;
    const std::uint64_t step = now / 30;
    EXPECT_EQ(totp.step_at(now), step);

    EXPECT_TRUE(totp.verify_at(totp.gen_at(step), now));
    EXPECT_EQ(totp.clock_drift(), 0);

    EXPECT_TRUE(totp.verify_at(totp.gen_at(step + 1), now));
    EXPECT_EQ(totp.clock_drift(), 1);
    // The learned drift moves every later computation one step on, for the rest of the real step.
    EXPECT_EQ(totp.step_at(now), step + 1);
    EXPECT_EQ(totp.step_at(now + 29 - now % 30), step + 1);
    EXPECT_TRUE(totp.validate_at(totp.gen_at(step + 1), now));

    // Relative to the drifted step, step - 1 is two back: outside the window. step is one back but was accepted
    // already, so it is not good again and the drift stays.
    EXPECT_FALSE(totp.verify_at(totp.gen_at(step - 1), now));
    EXPECT_EQ(totp.clock_drift(), 1);
    EXPECT_FALSE(totp.verify_at(totp.gen_at(step), now));
    EXPECT_EQ(totp.clock_drift(), 1);

    // Two real steps on, the drifted step is step + 3; the code of step + 2, one back, drifts back.
    EXPECT_TRUE(totp.verify_at(totp.gen_at(step + 2), now + 60));
    EXPECT_EQ(totp.clock_drift(), 0);
    EXPECT_FALSE(totp.verify_at(totp.gen_at(step + 4), now + 60));
    EXPECT_EQ(totp.clock_drift(), 0);
}

// A code lets its holder in once (RFC 6238 section 5.2): after a step was accepted, its code and the codes of every
// earlier step are refused, while later steps in the window stay good.
TEST(OathCodes, TotpAcceptsEachStepOnceAndNothingBeforeIt) {
    const std::uint64_t now = 1'700'000'000;
    const std::uint64_t step = now / 30;
    struct Case {
        const char* name;
        std::int64_t accepted;               // offset of the step accepted first
        std::vector<std::int64_t> refused;   // then refused at the same moment
        std::vector<std::int64_t> stillGood; // then accepted, in this order
    };
    const Case cases[] = {
        {"current step", 0, {0, -1}, {1}},
        {"previous step", -1, {-1}, {0, 1}},
        {"next step", 1, {1, 0, -1}, {}},
    };
    for (const auto& c : cases) {
        auto totp = rfcTotp();
        const auto code = [&](std::int64_t offset) { return totp.gen_at(step + static_cast<std::uint64_t>(offset)); };
        ASSERT_TRUE(totp.verify_at(code(c.accepted), now)) << c.name;
        EXPECT_EQ(totp.last_accepted_step(), step + static_cast<std::uint64_t>(c.accepted)) << c.name;
        for (const auto offset : c.refused) {
            const auto drift = totp.clock_drift();
            EXPECT_FALSE(totp.verify_at(code(offset), now)) << c.name << " " << offset;
            EXPECT_EQ(totp.clock_drift(), drift) << c.name;
        }
        for (const auto offset : c.stillGood)
            EXPECT_TRUE(totp.verify_at(code(offset), now)) << c.name << " " << offset;
        // Generation and the current-code check do not look at what was accepted.
        EXPECT_TRUE(totp.validate_at(totp.gen_at(totp.step_at(now)), now)) << c.name;
    }
    // A new context from the same secret has accepted nothing.
    auto other = rfcTotp();
    EXPECT_TRUE(other.verify_at(other.gen_at(step), now));
}

TEST(OathCodes, TotpVerifyBeforeTheWindowFits) {
    // In step 0 the window would start below step 0, so nothing verifies, not even the current code.
    auto totp = *TOTPBuilder().secret(kRfcSecret).initial_time(1000).build();
    EXPECT_EQ(totp.step_at(1010), 0u);
    EXPECT_FALSE(totp.verify_at(totp.gen_at(0), 1010));
    EXPECT_TRUE(totp.validate_at(totp.gen_at(0), 1010));
    EXPECT_TRUE(totp.verify_at(totp.gen_at(1), 1030));
}

TEST(OathCodes, TotpPeriodAndInitialTime) {
    const auto totp = *TOTPBuilder().secret(kRfcSecret).period(60).initial_time(100).build();
    EXPECT_EQ(totp.step_at(100), 0u);
    EXPECT_EQ(totp.step_at(159), 0u);
    EXPECT_EQ(totp.step_at(160), 1u);
    EXPECT_EQ(totp.step_at(99), (kMax) / 60); // before the initial time the difference wraps
}

TEST(OathCodes, BuildersApplyDefaults) {
    const auto hotp = *HOTPBuilder().build();
    EXPECT_TRUE(hotp.secret().empty());
    EXPECT_EQ(hotp.counter(), 0u);
    EXPECT_EQ(hotp.digits(), 6u);
    EXPECT_EQ(hotp.window(), 2u);
    EXPECT_EQ(hotp.algorithm(), HashesAlgorithm::SHA1);
    EXPECT_EQ(hotp.gen().size(), 6u); // an empty key is a valid HMAC key

    const auto totp = *TOTPBuilder().build();
    EXPECT_EQ(totp.period(), 30u);
    EXPECT_EQ(totp.look_behind(), 1u);
    EXPECT_EQ(totp.look_ahead(), 1u);
    EXPECT_EQ(totp.initial_time(), 0u);
    EXPECT_EQ(totp.clock_drift(), 0);
    EXPECT_EQ(totp.digits(), 6u);
    EXPECT_EQ(totp.algorithm(), HashesAlgorithm::SHA1);
}

TEST(OathCodes, BuildersRefuseDigitsAndPeriodsThatCannotWork) {
    // 0 digits would make every code empty and so every empty code valid; 10 overflows the 32-bit modulus; a
    // period of 0 divides by zero.
    for (const std::size_t digits : {std::size_t{0}, std::size_t{10}, std::size_t{4096}}) {
        EXPECT_FALSE(HOTPBuilder().secret(kRfcSecret).digits(digits).build()) << digits;
        EXPECT_FALSE(TOTPBuilder().secret(kRfcSecret).digits(digits).build()) << digits;
    }
    EXPECT_FALSE(TOTPBuilder().secret(kRfcSecret).period(0).build());
    EXPECT_TRUE(TOTPBuilder().secret(kRfcSecret).period(1).digits(1).build());
    EXPECT_TRUE(HOTPBuilder().secret(kRfcSecret).digits(9).build());
}

TEST(OathCodes, TheSecretIsCopied) {
    std::vector<std::uint8_t> secret = kRfcSecret;
    HOTPBuilder builder;
    builder.secret(secret);
    secret.assign(secret.size(), 0);
    EXPECT_EQ(builder.build()->gen(), "755224");
}

} // namespace
