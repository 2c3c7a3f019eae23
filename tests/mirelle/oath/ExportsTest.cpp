// The exported hotp_/totp_ functions and the Hotp and Totp wrappers over them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "mirelle.h"
#include "mirelle/binding/Err.h"
#include "mirelle/binding/Hotp.h"
#include "mirelle/binding/Totp.h"
#include "oath/TOTPBuilder.h"
#include "tests/mirelle/TakeString.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/oath/OtpVectors.h"
#include "tests/support/TestSupport.h"

namespace {

using mirelle::Err;
using mirelle::Hotp;
using mirelle::Totp;
using mirelle::test::take;

struct HotpFree {
    void operator()(mirelle_hotp* h) const { hotp_free(h); }
};
struct TotpFree {
    void operator()(mirelle_totp* t) const { totp_free(t); }
};
using HotpHandle = std::unique_ptr<mirelle_hotp, HotpFree>;
using TotpHandle = std::unique_ptr<mirelle_totp, TotpFree>;

std::uint64_t clockNow() {
    return static_cast<std::uint64_t>(mirelle::oath::get_time());
}

// Runs f(now) until the clock did not move during the call, so that f and the library saw the same second.
template <class F> auto withinOneSecond(F&& f) {
    for (;;) {
        const std::uint64_t before = clockNow();
        auto result = f(before);
        if (clockNow() == before)
            return result;
    }
}

// The code of a TOTP handle at Unix time t, through totp_gen_with (elapsed seconds wrap like every time sum).
std::string totpCodeAt(const mirelle_totp* totp, std::uint64_t t) {
    return withinOneSecond([&](std::uint64_t now) { return take(totp_gen_with(totp, now - t)); });
}

std::string totpUri(const oath_test::TotpVector& v) {
    return "otpauth://totp/RFC%206238?secret=" + v.seedBase32 + "&algorithm=" + v.algorithmText + "&digits=8&period=30";
}

TEST(OathExports, RfcVectorsThroughTheFunctions) {
    KEEL_TESTDATA_OR_SKIP(testdata);
    const auto vectors = oath_test::loadOtpVectors(testdata);

    HotpHandle hotp(hotp_from_uri(("otpauth://hotp/RFC?secret=" + vectors.hotpSecretBase32 + "&counter=0").c_str()));
    ASSERT_TRUE(hotp);
    for (const auto& v : vectors.hotp) {
        const std::string code = take(hotp_gen(hotp.get()));
        EXPECT_EQ(code, v.code) << "counter " << v.counter;
        EXPECT_EQ(hotp_validate_current(hotp.get(), v.code.c_str()), 1) << "counter " << v.counter;
        hotp_inc(hotp.get());
    }
    // Straight to a counter, and from the hexadecimal form of the secret.
    HotpHandle seventh(hotp_from_uri(("otpauth://hotp/RFC?counter=7&secret=" + vectors.hotpSecretHex).c_str()));
    ASSERT_TRUE(seventh);
    EXPECT_EQ(take(hotp_gen(seventh.get())), vectors.hotp[7].code);
    EXPECT_EQ(hotp_verify(seventh.get(), vectors.hotp[8].code.c_str()), 1);
    EXPECT_EQ(take(hotp_gen(seventh.get())), vectors.hotp[9].code);

    for (const auto& v : vectors.totp) {
        SCOPED_TRACE(v.algorithmText + " at " + std::to_string(v.time));
        TotpHandle totp(totp_from_uri(totpUri(v).c_str()));
        ASSERT_TRUE(totp);
        EXPECT_EQ(totpCodeAt(totp.get(), v.time), v.code);
    }
}

TEST(OathExports, RfcVectorsThroughTheWrappers) {
    KEEL_TESTDATA_OR_SKIP(testdata);
    const auto vectors = oath_test::loadOtpVectors(testdata);

    Hotp hotp("otpauth://hotp/RFC?secret=" + vectors.hotpSecretBase32 + "&counter=0");
    for (const auto& v : vectors.hotp) {
        EXPECT_EQ(hotp.gen(), v.code) << "counter " << v.counter;
        EXPECT_TRUE(hotp.validate_current(v.code)) << "counter " << v.counter;
        hotp.inc();
    }

    for (const auto& v : vectors.totp) {
        SCOPED_TRACE(v.algorithmText + " at " + std::to_string(v.time));
        Totp totp(totpUri(v));
        EXPECT_EQ(withinOneSecond([&](std::uint64_t now) { return totp.gen_with(now - v.time); }), v.code);
    }
}

TEST(OathExports, ToUriLabelAndIssuer) {
    HotpHandle hotp(hotp_from_uri("otpauth://hotp/x?secret=MZXW6&counter=3"));
    ASSERT_TRUE(hotp);
    const std::string plain = "otpauth://hotp/mirelle?secret=MZXW6&algorithm=SHA1&digits=6&counter=3";
    EXPECT_EQ(take(hotp_to_uri(hotp.get(), "", "")), plain);
    // A null text is not read: no URI at all rather than one without label and issuer.
    EXPECT_EQ(hotp_to_uri(hotp.get(), nullptr, ""), nullptr);
    EXPECT_EQ(hotp_to_uri(hotp.get(), "", nullptr), nullptr);
    // Text that is not UTF-8 counts as empty.
    EXPECT_EQ(take(hotp_to_uri(hotp.get(), "\xff\xfe", "\xc3\x28")), plain);
    EXPECT_EQ(take(hotp_to_uri(hotp.get(), "Example:alice", "Ex ample")),
              "otpauth://hotp/Example:alice?secret=MZXW6&algorithm=SHA1&digits=6&counter=3&issuer=Ex%20ample");

    TotpHandle totp(totp_from_uri("otpauth://totp/x?secret=MZXW6&algorithm=SHA256&digits=7&period=45"));
    ASSERT_TRUE(totp);
    EXPECT_EQ(take(totp_to_uri(totp.get(), "", "Example")),
              "otpauth://totp/mirelle?secret=MZXW6&algorithm=SHA256&digits=7&period=45&issuer=Example");
    EXPECT_EQ(std::string(Totp("otpauth://totp/x?secret=MZXW6&period=45").to_uri("", "")),
              "otpauth://totp/mirelle?secret=MZXW6&algorithm=SHA1&digits=6&period=45");
}

TEST(OathExports, LabelAndIssuerCannotReplaceTheSecret) {
    Hotp original("otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=4&digits=8");
    const auto uri = original.to_uri("x&secret=AAAAAAAA&counter=0&digits=6", "y?secret=AAAA&algorithm=SHA512");
    Hotp back(uri);
    EXPECT_EQ(back.gen(), original.gen());
    EXPECT_EQ(back.gen().size(), 8u);
}

TEST(OathExports, HotpCounterMovesOnlyByIncAndVerify) {
    Hotp hotp("otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=0");
    EXPECT_EQ(hotp.gen(), "755224");
    EXPECT_EQ(hotp.gen(), "755224");
    EXPECT_FALSE(hotp.validate_current("287082"));
    EXPECT_FALSE(hotp.verify("338314")); // counter 4: outside the window of 2
    EXPECT_EQ(hotp.gen(), "755224");
    EXPECT_TRUE(hotp.verify("287082"));
    EXPECT_EQ(hotp.gen(), "359152");
    hotp.inc();
    EXPECT_EQ(hotp.gen(), "969429");
    // Wrong lengths and text that is not UTF-8 are plain refusals.
    EXPECT_FALSE(hotp.verify("96942"));
    EXPECT_EQ(hotp_verify(hotp.intoRaw(), "\xff\xff\xff\xff\xff\xff"), 0);
    EXPECT_EQ(hotp_validate_current(hotp.intoRaw(), nullptr), 0);

    Hotp last("otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=18446744073709551614");
    last.inc();
    last.inc(); // wraps to 0
    EXPECT_EQ(last.gen(), "755224");
}

TEST(OathExports, TotpGenWithAndVerify) {
    const std::string uri = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";
    const auto reference = *mirelle::oath::TOTPBuilder()
                                .secret(mirelle::test::hex("3132333435363738393031323334353637383930"))
                                .digits(8)
                                .build();
    Totp totp(uri);
    withinOneSecond([&](std::uint64_t now) {
        const std::uint64_t step = now / 30;
        EXPECT_EQ(totp.gen_with(0), totp.gen());
        EXPECT_EQ(totp.gen(), reference.gen_at(step));
        EXPECT_EQ(totp.gen_with(30), reference.gen_at(step - 1));
        EXPECT_EQ(reference.gen_past(30), reference.gen_at(step - 1));
        EXPECT_EQ(reference.gen_future(30), reference.gen_at(step + 1));
        EXPECT_TRUE(totp.validate_current(reference.gen_at(step)));
        EXPECT_FALSE(totp.validate_current(reference.gen_at(step + 1)));
        return 0;
    });

    // Verifying the next step's code sets the drift to +1, after which gen gives that step's code.
    for (;;) {
        Totp fresh(uri);
        const std::uint64_t now = clockNow();
        const std::string next = reference.gen_at(now / 30 + 1);
        const bool verified = fresh.verify(next);
        const std::string after = fresh.gen();
        if (clockNow() / 30 != now / 30)
            continue; // the real step changed meanwhile
        EXPECT_TRUE(verified);
        EXPECT_EQ(after, next);
        EXPECT_FALSE(fresh.verify(reference.gen_at(now / 30 - 1))); // now two steps back
        break;
    }
}

// A code seen over a shoulder must not let a second person in: once accepted, the same code and the previous step's
// code are refused, through the exported functions and the wrapper alike; generation is unchanged.
TEST(OathExports, TotpVerifyAcceptsACodeOnce) {
    const std::string uri = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    TotpHandle handle(totp_from_uri(uri.c_str()));
    ASSERT_NE(handle, nullptr);
    const std::string code = take(totp_gen(handle.get()));
    const std::string previous = take(totp_gen_with(handle.get(), 30));
    EXPECT_EQ(totp_verify(handle.get(), code.c_str()), 1);
    EXPECT_EQ(totp_verify(handle.get(), code.c_str()), 0);
    EXPECT_EQ(totp_verify(handle.get(), code.c_str()), 0);
    EXPECT_EQ(totp_verify(handle.get(), previous.c_str()), 0);

    Totp totp(uri);
    const std::string wrapped = totp.gen();
    EXPECT_TRUE(totp.verify(wrapped));
    EXPECT_FALSE(totp.verify(wrapped));
    EXPECT_FALSE(totp.verify(totp.gen_with(30)));
    // A context that accepted nothing yet still takes the code the other one refused (a step later it is the
    // previous step's code, which the window still holds).
    EXPECT_TRUE(Totp(uri).verify(wrapped));
}

TEST(OathExports, UnreadableUrisGiveNullAndInvalidUri) {
    const char* const hotpRefused[] = {
        nullptr,
        "",
        "\xff",
        "otpauth://totp/x?secret=MZXW6",
        "otpauth://hotp/x?secret=MZXW6", // no counter
        "otpauth://hotp/x?secret=MZXW6&counter=0&digits=0",
        "otpauth://hotp/x?secret=MZXW6&counter=0&digits=10",
    };
    for (const char* uri : hotpRefused) {
        SCOPED_TRACE(uri ? uri : "(null)");
        EXPECT_EQ(hotp_from_uri(uri), nullptr);
        if (uri) {
            try {
                Hotp wrapped{std::string_view(uri)};
                ADD_FAILURE() << "no Err thrown";
            } catch (const Err& e) {
                EXPECT_EQ(e.message, "InvalidUri");
            }
        }
    }
    const char* const totpRefused[] = {
        "otpauth://hotp/x?secret=MZXW6&counter=0",
        "otpauth://totp/x?secret=MZXW6&period=0",
        "otpauth://totp/x?secret=MZXW6&digits=0",
        "otpauth://totp/x?secret=MZXW6&digits=10",
        "otpauth://totp/x?secret=",
    };
    for (const char* uri : totpRefused) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(totp_from_uri(uri), nullptr);
        EXPECT_THROW(Totp{std::string_view(uri)}, Err);
    }
}

TEST(OathExports, WrapperOwnsItsHandle) {
    mirelle_hotp* raw = hotp_from_uri("otpauth://hotp/x?secret=MZXW6&counter=0");
    ASSERT_NE(raw, nullptr);
    Hotp first(raw);
    EXPECT_EQ(first.intoRaw(), raw);
    EXPECT_EQ(first.raw(), raw); // lending leaves ownership where it was
    const std::string code = first.gen();

    Hotp second = std::move(first);
    EXPECT_EQ(second.raw(), raw);
    EXPECT_EQ(second.gen(), code);
    // Going out of scope frees the handle once, from `second` alone (the sanitizer build checks it).
}

} // namespace
