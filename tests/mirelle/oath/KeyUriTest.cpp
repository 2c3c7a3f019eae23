// Key URIs: the reading rules and their messages as one table, the writing rules, and writing then reading back.

#include <cstdint>
#include <limits>
#include <optional>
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
using mirelle::oath::OtpAuthError;
using mirelle::oath::OtpKind;
using mirelle::oath::TOTPBuilder;
using mirelle::oath::TOTPContext;
using mirelle::test::toHex;

// The largest 64-bit value. As a HOTP counter it is written but reads back as malformed, because
// the reader treats 2^64-1 as no counter at all, so kMax - 1 is the largest counter that survives
// a round trip; as a TOTP period it reads back unchanged.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// What a context read from a URI holds, or the message of the failure.
struct Read {
    std::string message; // empty on success
    std::string secretHex;
    HashesAlgorithm algorithm = HashesAlgorithm::SHA1;
    std::size_t digits = 0;
    // Holds the counter for a HOTP context and the period for a TOTP context, so one case table
    // can check both kinds.
    std::uint64_t counterOrPeriod = 0;
};

// Reads the URI as the given kind. On failure it fills in only the message and leaves the other
// fields at their defaults. On success it also checks the settings a URI cannot carry, which every
// context read from a URI must therefore hold at their defaults.
Read readAs(OtpKind kind, const std::string& uri) {
    Read r;
    if (kind == OtpKind::hotp) {
        const auto context = HOTPContext::from_uri(uri);
        if (!context) {
            r.message = mirelle::oath::message(context.error());
            return r;
        }
        // No URI key sets the window, so every HOTP context read from a URI has the window of 2.
        // WrittenTextReadsBack builds with 7 and still reads back 2.
        EXPECT_EQ(context->window(), 2u);
        // This aggregate assignment follows the field order of Read, and the empty message is what
        // marks success.
        r = {"", toHex(context->secret()), context->algorithm(), context->digits(), context->counter()};
    } else {
        const auto context = TOTPContext::from_uri(uri);
        if (!context) {
            r.message = mirelle::oath::message(context.error());
            return r;
        }
        // A TOTP context read from a URI looks one step back and one step ahead, counts from time
        // 0 and has no drift, whatever the context that wrote the URI held.
        EXPECT_EQ(context->look_behind(), 1u);
        EXPECT_EQ(context->look_ahead(), 1u);
        EXPECT_EQ(context->initial_time(), 0u);
        EXPECT_EQ(context->clock_drift(), 0);
        r = {"", toHex(context->secret()), context->algorithm(), context->digits(), context->period()};
    }
    return r;
}

// This is the hex of kFooBytes, the bytes 'f', 'o', 'o'. The trailing Y in the "trailing bits
// dropped" row adds no whole byte, so that row still reads these three bytes.
const std::string kFoo = "666f6f";                 // MZXW6
const std::string kHello = "48656c6c6f21deadbeef"; // JBSWY3DPEHPK3PXP
// This is the bare message for failures that have no finer reason: a wrong or capitalised scheme,
// a slash in the label, a missing counter, an empty or missing secret, and counter 2^64-1.
constexpr const char* kMalformed = "Otpauth uri is malformed";

// One row of the reading table. For rows that read, the defaults are the values expected when the
// URI does not set them: SHA-1, 6 digits and the TOTP period of 30. Every HOTP row that reads
// states its counter explicitly.
struct ReadCase {
    const char* what;
    OtpKind kind;
    std::string uri;
    std::string message; // empty: reads
    // This stays empty for rows that expect a failure, because the test only compares it when
    // reading succeeds.
    std::string secretHex = {};
    HashesAlgorithm algorithm = HashesAlgorithm::SHA1;
    std::size_t digits = 6;
    std::uint64_t counterOrPeriod = 30;
};

// Each row gives the expected message or the expected contents. For example, "digits=7=9" reads as
// 7 because the value ends at the second '=', and "first failure wins" reports the digits error
// even though period=0 is also bad.
const std::vector<ReadCase> kReadCases = {
    // Outline and type.
    {"issuer-and-account label", OtpKind::totp,
     "otpauth://totp/Example:alice@google.com?secret=JBFHX9CSUMMI2IFV&issuer=Example", "", kHello},
    {"hotp without counter", OtpKind::hotp,
     "otpauth://hotp/Example:alice@google.com?secret=JBFHX9CSUMMI2IFV&issuer=Example", kMalformed},
    {"hotp with counter", OtpKind::hotp,
     "otpauth://hotp/Example:alice@google.com?secret=JBFHX9CSUMMI2IFV&issuer=Example&counter=5", "", kHello,
     HashesAlgorithm::SHA1, 6, 5},
    {"scheme in capitals", OtpKind::totp, "OTPAUTH://totp/x?secret=MZXW6", kMalformed},
    {"other scheme", OtpKind::totp, "https://totp/x?secret=MZXW6", kMalformed},
    {"one slash", OtpKind::totp, "otpauth:/totp/x?secret=MZXW6", kMalformed},
    {"empty text", OtpKind::totp, "", kMalformed},
    {"scheme alone", OtpKind::totp, "otpauth", "Otpauth uri is malformed, missing parts"},
    {"type alone", OtpKind::totp, "otpauth://totp", "Otpauth uri is malformed, missing parameters"},
    {"other kind's type", OtpKind::totp, "otpauth://hotp/x?secret=MZXW6&counter=1",
     "Otpauth uri is malformed, bad type"},
    {"other kind's type, hotp", OtpKind::hotp, "otpauth://totp/x?secret=MZXW6&counter=1",
     "Otpauth uri is malformed, bad type"},
    {"type in capitals", OtpKind::totp, "otpauth://TOTP/x?secret=MZXW6", "Otpauth uri is malformed, bad type"},
    {"empty type", OtpKind::totp, "otpauth:///x?secret=MZXW6", "Otpauth uri is malformed, bad type"},
    {"slash in label", OtpKind::totp, "otpauth://totp/a/b?secret=MZXW6", kMalformed},
    {"second separator hides the rest", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&issuer=https://a&digits=8", "",
     kFoo},
    {"no question mark", OtpKind::totp, "otpauth://totp/secret=MZXW6", "", kFoo},
    {"last question mark", OtpKind::totp, "otpauth://totp/a?secret=AAAA?secret=MZXW6", "", kFoo},
    {"empty pieces and unknown keys", OtpKind::totp, "otpauth://totp/x?&&foo&issuer&image=x&secret=MZXW6&", "", kFoo},
    // Secret.
    {"lower-case base32", OtpKind::totp, "otpauth://totp/x?secret=jbakq3syrdoz7pza", "", kHello},
    {"hexadecimal", OtpKind::totp, "otpauth://totp/x?secret=48656C6c6f21deadbeef", "", kHello},
    {"mixed case, not hex", OtpKind::totp, "otpauth://totp/x?secret=JBSWy3DPEHPK3PXP",
     "Otpauth uri is malformed, missing secret value"},
    {"odd-length hex", OtpKind::totp, "otpauth://totp/x?secret=481", "Otpauth uri is malformed, missing secret value"},
    {"non-ASCII secret", OtpKind::totp, "otpauth://totp/x?secret=MZXW6\xc3\xa9",
     "Otpauth uri is malformed, missing secret value"},
    {"padding dropped", OtpKind::totp, "otpauth://totp/x?secret=MZXW6===", "", kFoo},
    {"trailing bits dropped", OtpKind::totp, "otpauth://totp/x?secret=MZXW6Y", "", kFoo},
    {"empty secret", OtpKind::totp, "otpauth://totp/x?secret=", kMalformed},
    {"no secret", OtpKind::totp, "otpauth://totp/x?digits=6", kMalformed},
    {"secret key without value", OtpKind::totp, "otpauth://totp/x?secret&digits=6",
     "Otpauth uri is malformed, missing secret value"},
    {"later secret replaces", OtpKind::totp, "otpauth://totp/x?secret=AAAA&secret=MZXW6", "", kFoo},
    // Digits.
    {"digits with plus", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=+8", "", kFoo, HashesAlgorithm::SHA1, 8},
    {"digits nine", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=9", "", kFoo, HashesAlgorithm::SHA1, 9},
    {"digits value stops at '='", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=7=9", "", kFoo,
     HashesAlgorithm::SHA1, 7},
    {"digits negative", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=-6",
     "Otpauth uri is malformed, bad digits value"},
    {"digits empty", OtpKind::totp,
     "otpauth://totp/x?secret=MZXW6&digits=", "Otpauth uri is malformed, bad digits value"},
    {"digits lone plus", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=+",
     "Otpauth uri is malformed, bad digits value"},
    {"digits with letter", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=6a",
     "Otpauth uri is malformed, bad digits value"},
    {"digits zero", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=0",
     "Otpauth uri is malformed, bad digits value"},
    {"digits ten", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&digits=10&counter=0",
     "Otpauth uri is malformed, bad digits value"},
    {"digits overflow", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits=18446744073709551616",
     "Otpauth uri is malformed, bad digits value"},
    {"digits key without value", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&digits",
     "Otpauth uri is malformed, missing digits value"},
    // Counter.
    {"largest usable counter", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&counter=18446744073709551614", "", kFoo,
     HashesAlgorithm::SHA1, 6, kMax - 1},
    {"counter 2^64-1 counts as none", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&counter=18446744073709551615",
     kMalformed},
    {"counter overflow", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&counter=18446744073709551616",
     "Otpauth uri is malformed, bad counter value"},
    {"counter negative", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&counter=-1",
     "Otpauth uri is malformed, bad counter value"},
    {"counter key without value", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&counter",
     "Otpauth uri is malformed, missing counter value"},
    {"counter is not a totp key", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&counter", "", kFoo},
    // Period.
    {"period", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&period=60", "", kFoo, HashesAlgorithm::SHA1, 6, 60},
    {"period zero", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&period=0",
     "Otpauth uri is malformed, bad period value"},
    {"period with letter", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&period=30s",
     "Otpauth uri is malformed, bad period value"},
    {"period key without value", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&period",
     "Otpauth uri is malformed, missing period value"},
    {"period is not a hotp key", OtpKind::hotp, "otpauth://hotp/x?secret=MZXW6&period&counter=3", "", kFoo,
     HashesAlgorithm::SHA1, 6, 3},
    // Algorithm.
    {"SHA256", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&algorithm=SHA256", "", kFoo, HashesAlgorithm::SHA256},
    {"SHA512", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&algorithm=SHA512", "", kFoo, HashesAlgorithm::SHA512},
    {"lower-case name gives SHA-1", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&algorithm=sha256", "", kFoo},
    {"unknown name gives SHA-1", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&algorithm=MD5&algorithm=", "", kFoo},
    {"algorithm key without value", OtpKind::totp, "otpauth://totp/x?secret=MZXW6&algorithm",
     "Otpauth uri is malformed, missing algorithm value"},
    // The first failing piece decides, in order of appearance.
    {"first failure wins", OtpKind::totp, "otpauth://totp/x?digits=x&period=0&secret=MZXW6",
     "Otpauth uri is malformed, bad digits value"},
};

// The contents are compared only when both sides succeeded. A row that succeeds or fails
// unexpectedly therefore shows as a single message mismatch, not as a cascade of field mismatches.
TEST(OathKeyUri, ReadingRules) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.what);
        const Read r = readAs(c.kind, c.uri);
        EXPECT_EQ(r.message, c.message);
        if (c.message.empty() && r.message.empty()) {
            EXPECT_EQ(r.secretHex, c.secretHex);
            EXPECT_EQ(r.algorithm, c.algorithm);
            EXPECT_EQ(r.digits, c.digits);
            EXPECT_EQ(r.counterOrPeriod, c.counterOrPeriod);
        }
    }
}

// Every example in the data file is read as TOTP and must read without a message. The test also
// expects 6 digits and period 30 from each example, so any example setting other values would fail
// here.
TEST(OathKeyUri, PublishedExamplesRead) {
    KEEL_TESTDATA_OR_SKIP(testdata);
    std::ifstream in(testdata / "rfc" / "otp.json");
    const auto json = nlohmann::json::parse(in);
    for (const auto& example : json.at("otpauth_key_uri_examples").at("examples")) {
        const std::string uri = example.at("uri");
        SCOPED_TRACE(uri);
        const Read r = readAs(OtpKind::totp, uri);
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(r.secretHex, example.at("secret_hex").get<std::string>());
        EXPECT_EQ(r.digits, 6u);
        EXPECT_EQ(r.counterOrPeriod, 30u);
    }
}

const std::vector<std::uint8_t> kFooBytes = {'f', 'o', 'o'};

// Here std::nullopt stands for "not given". A missing label is written as "mirelle", and a missing
// issuer leaves out the issuer parameter entirely.
struct WriteCase {
    const char* what;
    std::optional<std::string> label;
    std::optional<std::string> issuer;
    std::string expected; // of a TOTP context, SHA-512, 8 digits, period 60, secret "foo"
};

TEST(OathKeyUri, WritingRules) {
    const auto hotp = *HOTPBuilder().secret(kFooBytes).build();
    // A builder given only a secret writes SHA-1, 6 digits and counter 0. The parameter order is
    // secret, algorithm, digits, then counter or period, with the issuer last.
    EXPECT_EQ(std::string(hotp.to_uri(std::nullopt, std::nullopt)),
              "otpauth://hotp/mirelle?secret=MZXW6&algorithm=SHA1&digits=6&counter=0");

    // Labels and issuers are percent-escaped, so that "&", "?", "=", "#", "/" and "%" cannot start
    // or end a parameter. For example, "AT&T" becomes AT%26T. The colon, '@' and '.' stay as they
    // are, and UTF-8 text is escaped one byte at a time.
    const std::vector<WriteCase> cases = {
        {"defaults", std::nullopt, std::nullopt,
         "otpauth://totp/mirelle?secret=MZXW6&algorithm=SHA512&digits=8&period=60"},
        {"label and issuer", "Example:alice@google.com", "Example",
         "otpauth://totp/Example:alice@google.com?secret=MZXW6&algorithm=SHA512&digits=8&period=60&issuer=Example"},
        {"spaces and ampersands escaped", "ACME Co", "AT&T",
         "otpauth://totp/ACME%20Co?secret=MZXW6&algorithm=SHA512&digits=8&period=60&issuer=AT%26T"},
        {"delimiters escaped", "a/b?c=d#e%", "https://x.example/?q",
         "otpauth://totp/a%2Fb%3Fc%3Dd%23e%25?secret=MZXW6&algorithm=SHA512&digits=8&period=60"
         "&issuer=https:%2F%2Fx.example%2F%3Fq"},
        {"UTF-8 escaped byte by byte", "Jos\xc3\xa9", std::nullopt,
         "otpauth://totp/Jos%C3%A9?secret=MZXW6&algorithm=SHA512&digits=8&period=60"},
    };
    const auto totp = *TOTPBuilder().secret(kFooBytes).algorithm(HashesAlgorithm::SHA512).digits(8).period(60).build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(totp.to_uri(c.label, c.issuer)), c.expected);
    }
}

// Each label and issuer pair is crossed with every algorithm, digit counts 1, 6 and 9, and several
// counters and periods. Reading the written URI must give back the same secret, algorithm, digits
// and counter or period, even when the names are built to inject extra parameters.
TEST(OathKeyUri, WrittenTextReadsBack) {
    // Labels and issuers that would add or replace parameters if they were written as they stand.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"alice", "Example"},
        {"x&secret=AAAAAAAA&counter=9&digits=9", "y&secret=AAAA&algorithm=SHA512&period=1"},
        {"a/b?secret=AAAA", "https://evil.example/?secret=AAAA"},
        {"100%", "#frag"},
    };
    const std::vector<std::uint8_t> secret = mirelle::test::hex("3132333435363738393031323334353637383930");
    for (const auto& [label, issuer] : names) {
        SCOPED_TRACE(label + " / " + issuer);
        for (const auto algorithm : {HashesAlgorithm::SHA1, HashesAlgorithm::SHA256, HashesAlgorithm::SHA512}) {
            // Digits of 1 and 9 are the two ends the reader accepts; the ExportsTest file shows 0
            // and 10 being refused.
            for (const std::size_t digits : {std::size_t{1}, std::size_t{6}, std::size_t{9}}) {
                // The counter kMax - 1 is the largest that reads back; kMax itself is covered by
                // WrittenButUnreadable.
                for (const std::uint64_t counter : {std::uint64_t{0}, std::uint64_t{5}, kMax - 1}) {
                    auto hotp = *HOTPBuilder()
                                     .secret(secret)
                                     .algorithm(algorithm)
                                     .digits(digits)
                                     .counter(counter)
                                     .window(7)
                                     .build();
                    // The context was built with window 7, but the window is not written, so the
                    // value read back is 2.
                    const auto back = HOTPContext::from_uri(hotp.to_uri(label, issuer));
                    ASSERT_TRUE(back.has_value());
                    EXPECT_EQ(toHex(back->secret()), toHex(secret));
                    EXPECT_EQ(back->algorithm(), algorithm);
                    EXPECT_EQ(back->digits(), digits);
                    EXPECT_EQ(back->counter(), counter);
                    EXPECT_EQ(back->window(), 2u);
                }
                // Unlike the counter, a period of kMax reads back as a number.
                for (const std::uint64_t period : {std::uint64_t{1}, std::uint64_t{30}, kMax}) {
                    auto totp = *TOTPBuilder()
                                     .secret(secret)
                                     .algorithm(algorithm)
                                     .digits(digits)
                                     .period(period)
                                     .look_ahead(4)
                                     .initial_time(99)
                                     .build();
                    // The code four steps past the step at time 1,000,000 lies within look_ahead
                    // 4, so verifying it sets a nonzero drift on the context. The alternative
                    // after the || only spares period kMax from needing this verify to succeed.
                    // Either way, the URI must not carry the drift.
                    ASSERT_TRUE(totp.verify_at(totp.gen_at(totp.step_at(1'000'000) + 4), 1'000'000) ||
                                period == kMax); // gives the context a drift that must not be written
                    const auto back = TOTPContext::from_uri(totp.to_uri(label, issuer));
                    ASSERT_TRUE(back.has_value());
                    EXPECT_EQ(toHex(back->secret()), toHex(secret));
                    EXPECT_EQ(back->algorithm(), algorithm);
                    EXPECT_EQ(back->digits(), digits);
                    EXPECT_EQ(back->period(), period);
                    // look_ahead 4, initial_time 99 and the drift set above are all dropped in
                    // writing, so they come back as the defaults 1, 0 and 0.
                    EXPECT_EQ(back->look_ahead(), 1u);
                    EXPECT_EQ(back->initial_time(), 0u);
                    EXPECT_EQ(back->clock_drift(), 0);
                }
            }
        }
    }
}

// to_uri writes these contexts, but from_uri refuses the result as malformed. The first is a TOTP
// context built with no settings at all. The second is a HOTP context at counter kMax, which the
// reader takes as no counter, as the "counter 2^64-1 counts as none" row shows.
TEST(OathKeyUri, WrittenButUnreadable) {
    const auto empty = *TOTPBuilder().build();
    EXPECT_EQ(TOTPContext::from_uri(empty.to_uri(std::nullopt, std::nullopt)).error(), OtpAuthError::malformed);
    const auto last = *HOTPBuilder().secret(kFooBytes).counter(kMax).build();
    EXPECT_EQ(HOTPContext::from_uri(last.to_uri(std::nullopt, std::nullopt)).error(), OtpAuthError::malformed);
}

} // namespace
