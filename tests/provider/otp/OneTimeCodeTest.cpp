#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "autofill/provider/OneTimeCode.h"
#include "autofill/support/Hex.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace keelfill;

OneTimeCode::TimePoint at(std::int64_t seconds) {
    return OneTimeCode::TimePoint(std::chrono::seconds(seconds));
}

std::string code(std::string_view uri, std::int64_t seconds) {
    const auto c = OneTimeCode::generate(uri, at(seconds));
    return c ? std::string(c->view()) : "<none>";
}

// Base32 over the alphabet A–Z and 2–7, without padding. Bits go into buffer eight at a time and
// come out five at a time from the top of what remains. For the single byte 0x66, the first read
// is 0x66 >> 3 = 12 ('M'); the three bits left are shifted up by two, giving 0x198 & 31 = 24
// ('Y'). Only the low bits of buffer are ever read, so older bits pushed past 32 do no harm.
std::string base32(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const auto b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(alphabet[(buffer >> bits) & 31]);
        }
    }
    if (bits > 0)
        out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

TEST(OneTimeCode, MeetsTheRfc6238Vectors) {
    KEEL_TESTDATA_OR_SKIP(testdata);
    std::ifstream in(testdata / "rfc" / "otp.json");
    const auto json = nlohmann::json::parse(in);
    const auto& totp = json.at("totp_rfc6238_appendix_b");
    int checked = 0;
    for (const auto& row : totp.at("vectors")) {
        // Each row's algorithm selects its seed, and digits is forced to 8 to match the
        // eight-digit vector codes.
        const std::string algorithm = row.at("algorithm");
        std::string secret = totp.at("seeds").at(algorithm).at("base32");
        const std::string uri = "otpauth://totp/RFC:test?secret=" + secret + "&digits=8&algorithm=" + algorithm;
        EXPECT_EQ(code(uri, row.at("time").get<std::int64_t>()), row.at("totp").get<std::string>())
            << algorithm << " at " << row.at("time");
        ++checked;
    }
    // Eighteen rows must have been read, so a missing or truncated data file cannot pass by
    // checking nothing.
    EXPECT_EQ(checked, 18);
}

TEST(OneTimeCode, AgreesWithOathtool) {
    if (!keel::test::haveProgram("oathtool"))
        GTEST_SKIP() << "oathtool is not installed";
    const struct {
        const char* uriName;
        const char* oathtoolName;
        std::size_t seedLength;
    } hashes[] = {{"sha1", "SHA1", 20}, {"sha256", "SHA256", 32}, {"sha512", "SHA512", 64}};
    for (const auto& hash : hashes) {
        // Each hash is tried with a key of its own output length and with a short 10-byte key.
        for (const std::size_t length : {hash.seedLength, std::size_t{10}}) {
            std::vector<std::uint8_t> secret(length);
            // Repeatable key bytes; the cast keeps the low eight bits of i * 37 + length.
            for (std::size_t i = 0; i < length; ++i)
                secret[i] = static_cast<std::uint8_t>(i * 37 + length);
            const std::string hexSecret = hex::encode(secret);
            for (const int period : {30, 60}) {
                for (const int digits : {6, 8}) {
                    for (const std::int64_t t : {59LL, 1234567890LL, 2000000000LL}) {
                        // The secret goes to oathtool on standard input, never on a command line.
                        const auto result = keel::test::runProcess(
                            {"oathtool", std::string("--totp=") + hash.oathtoolName, "-d", std::to_string(digits), "-s",
                             std::to_string(period) + "s", "-N", "@" + std::to_string(t), "-w", "3", "-"},
                            hexSecret + "\n");
                        ASSERT_EQ(result.exitCode, 0) << result.err;
                        std::istringstream lines(result.out);
                        // The same bytes reach oathtool in hex and the parser in base32.
                        const std::string uri = "otpauth://totp/x?secret=" + base32(secret) +
                                                "&algorithm=" + hash.uriName + "&digits=" + std::to_string(digits) +
                                                "&period=" + std::to_string(period);
                        // With -w 3, oathtool printed four lines: the code for the given time and
                        // for the three following steps. Line i is therefore compared with the
                        // time i periods later, and exactly four lines must appear.
                        int i = 0;
                        for (std::string expected; std::getline(lines, expected); ++i)
                            EXPECT_EQ(code(uri, t + i * period), expected)
                                << hash.uriName << " period " << period << " digits " << digits << " t " << t;
                        EXPECT_EQ(i, 4);
                    }
                }
            }
        }
    }
}

TEST(OneTimeCode, ReadsTheKeyUriByItsOwnRules) {
    // The scheme is matched regardless of case and the hotp type still parses. "+8" reads as 8,
    // the unreadable period falls back to 30, and the upper-case algorithm name is accepted. The
    // label is percent-decoded and split at its first colon.
    const auto p = OneTimeCode::parse("OTPAUTH://hotp/ACME%20Co:ann@example.com?secret=JBFHX9CSUMMI2IFV"
                                      "&digits=+8&period=abc&algorithm=SHA256");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->account, "ann@example.com");
    EXPECT_EQ(p->issuer, "ACME Co");
    EXPECT_EQ(p->digits, 8);
    EXPECT_EQ(p->period, 30);
    EXPECT_EQ(p->algorithm, OneTimeCode::Algorithm::sha256);

    const struct {
        const char* uri;
        const char* issuer;
        const char* account;
    } labels[] = {
        {"otpauth://totp/Issuer:acct?secret=A", "Issuer", "acct"},
        {"otpauth://totp/Issuer:acct?secret=A&issuer=Other", "Other", "acct"},
        {"otpauth://totp/Issuer:acct?secret=A&issuer=", "Issuer", "acct"},
        {"otpauth://totp/plain?secret=A", "", "plain"},
        {"otpauth://totp/:acct?secret=A", "", ":acct"},
        {"otpauth://totp/acct:?secret=A", "", "acct:"},
        {"otpauth://totp/a:b:c?secret=A", "a", "b:c"},
        {"otpauth://totp//x/?secret=A", "", "x"},
    };
    // The issuer parameter overrides the label prefix unless it is empty. A colon at either end
    // keeps the whole label as the account, only the first colon splits, and surrounding slashes
    // are stripped.
    for (const auto& l : labels) {
        const auto parsed = OneTimeCode::parse(l.uri);
        ASSERT_TRUE(parsed) << l.uri;
        EXPECT_EQ(parsed->issuer, l.issuer) << l.uri;
        EXPECT_EQ(parsed->account, l.account) << l.uri;
    }

    // These are refused: a scheme without both slashes, another scheme, no secret, an empty
    // secret, and a key spelled in different case. In the repeated-secret URI the empty first item
    // decides, even though a later item is filled.
    for (const char* refused :
         {"", "otpauth:/totp/x?secret=A", "https://totp/x?secret=A", "otpauth://totp/x",
          "otpauth://totp/x?secret=", "otpauth://totp/x?secret=&secret=JBSWY3DP", "otpauth://totp/x?Secret=JBSWY3DP"})
        EXPECT_FALSE(OneTimeCode::parse(refused)) << refused;
    // A missing URI is refused too.
    EXPECT_FALSE(OneTimeCode::parse(std::nullopt));
}

// Characters a URI cannot hold as they stand (blanks, quotes, braces, non-ASCII letters) are read as the
// platform's URL reader reads them: percent-encoded first, so they come back as written. Every other rule stays,
// the strict "%" included.
TEST(OneTimeCode, ReadsCharactersAUriCannotHoldAsTheyWereMeant) {
    // The same seed as in CodesAndTheirFallbacks, so every reading below must give 287082 at 59
    // seconds.
    const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const auto encoded = OneTimeCode::parse("otpauth://totp/My%20Bank:bob?secret=" + secret);
    const auto raw = OneTimeCode::parse("otpauth://totp/My Bank:bob?secret=" + secret);
    ASSERT_TRUE(encoded && raw);
    EXPECT_EQ(raw->issuer, "My Bank");
    EXPECT_EQ(raw->account, "bob");
    EXPECT_EQ(code("otpauth://totp/My Bank:bob?secret=" + secret, 59), "287082");

    const struct {
        std::string uri;
        const char* issuer;
        const char* account;
    } readings[] = {
        {"otpauth://totp/B\u00fccher \"Ost\":ann?secret=" + secret, "B\u00fccher \"Ost\"", "ann"},
        {"otpauth://totp/{a|b}?secret=" + secret + "&issuer=Big Co", "Big Co", "{a|b}"},
        {"otpauth://totp/x?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ", "", "x"},
    };
    // Quotes, non-ASCII letters, braces, a bar and blanks, including blanks inside the secret, are
    // all read as if percent-encoded.
    for (const auto& r : readings) {
        const auto parsed = OneTimeCode::parse(r.uri);
        ASSERT_TRUE(parsed) << r.uri;
        EXPECT_EQ(parsed->issuer, r.issuer) << r.uri;
        EXPECT_EQ(parsed->account, r.account) << r.uri;
        EXPECT_EQ(code(r.uri, 59), "287082") << r.uri;
    }

    // A "%" not followed by two hex digits is still refused, as is "%G1", and a blank inside the
    // scheme is not tolerated.
    for (const auto& refused : {"otpauth://totp/100% sure?secret=" + secret, std::string("otpauth://totp/x?secret=%G1"),
                                "otp auth://totp/x?secret=" + secret})
        EXPECT_FALSE(OneTimeCode::parse(refused)) << refused;
}

TEST(OneTimeCode, CodesAndTheirFallbacks) {
    // RFC 6238's SHA-1 seed "12345678901234567890" in base32, written in several ways.
    const std::string seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const std::string plain = "otpauth://totp/x?secret=" + seed;
    EXPECT_EQ(code(plain, 59), "287082");
    // Lower case, encoded blanks, hyphens and trailing padding in the secret all give the same
    // code.
    for (const std::string variant : {"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", "GEZD%20GNBV-GY3T-QOJQ-GEZD-GNBV-GY3T-QOJQ",
                                      "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ===="})
        EXPECT_EQ(code("otpauth://totp/x?secret=" + variant, 59), "287082") << variant;

    // The code at 0 seconds: a 60-second period puts 59 seconds in step 0, the same step that time
    // 0 has under the default 30.
    const std::string stepZero = code(plain, 0);
    const struct {
        const char* query;
        const char* expected;
    } cases[] = {
        {"&digits=8", "94287082"},
        {"&digits=0", "287082"},
        {"&digits=-3", "287082"},
        {"&digits=x", "287082"},
        {"&digits=", "287082"},
        {"&digits=+8", "94287082"},
        {"&digits=10", "<none>"},
        {"&digits=8&digits=7", "94287082"}, // the first item decides
        {"&algorithm=md5", "287082"},
        {"&algorithm=", "287082"},
        {"&algorithm=SHA256&digits=8", "32247374"}, // the SHA-1 seed under SHA-256
        {"&period=0", "287082"},
        {"&period=60", stepZero.c_str()}, // step 0 either way at 59 seconds
    };
    // Digits that are missing, empty, zero, negative or unreadable fall back to six, and 10 gives
    // no code at all. An unknown or empty algorithm falls back to SHA-1, and period 0 falls back
    // to 30.
    for (const auto& c : cases)
        EXPECT_EQ(code(plain + c.query, 59), c.expected) << c.query;

    EXPECT_EQ(code("otpauth://totp/x?secret=GEZD0GNBV", 59), "<none>"); // 0, 1, 8 and 9 are not base32
    EXPECT_EQ(code("otpauth://totp/x?secret=A", 59), "<none>");         // five bits: no key byte
    EXPECT_EQ(code("otpauth://totp/x?secret===", 59), "<none>");
    EXPECT_EQ(code(plain, -1), "<none>"); // before 1970

    // Leading zeros are kept: find a time whose code starts with zeros and check its width.
    for (std::int64_t t = 0; t < 30 * 2000; t += 30) {
        // Steps of 30 seconds, up to 2000 of them; the first code starting with "00" must still be
        // six characters long, and the test ends there.
        const auto c = code(plain, t);
        if (c.starts_with("00")) {
            EXPECT_EQ(c.size(), 6u);
            return;
        }
    }
    ADD_FAILURE() << "no code with leading zeros in 2000 steps";
}

TEST(OneTimeCode, RemainingSeconds) {
    // The count runs from period down to 1 and never reaches 0. At 90 seconds, a multiple of 30, a
    // whole period remains; at 89 one second remains, and at 91 twenty-nine. With period 1, one
    // second always remains.
    EXPECT_EQ(OneTimeCode::remainingSeconds(30, at(90)), 30);
    EXPECT_EQ(OneTimeCode::remainingSeconds(30, at(89)), 1);
    EXPECT_EQ(OneTimeCode::remainingSeconds(30, at(91)), 29);
    EXPECT_EQ(OneTimeCode::remainingSeconds(1, at(12345)), 1);
}

} // namespace
