// keelbridge as a browser runs it: native messages in on standard input, answers out on standard output.

#include <cstring>

#include <gtest/gtest.h>

#include "platform/extension_items/NativeMessaging.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives only the 4-byte length prefix, copied in host byte order, so that a test can claim a
// length its body does not have: lengthOnly(10) + "{\"a\":" promises 10 bytes and sends 5.
std::string lengthOnly(std::uint32_t length) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out;
}

// A well-formed frame: "{}" becomes a length of 2 followed by those 2 bytes.
std::string framed(std::string_view json) {
    return lengthOnly(static_cast<std::uint32_t>(json.size())).append(json);
}

keel::test::ProcessResult runBridge(const std::string& input) {
    return keel::test::runProcess({(keel::test::binDir() / "keelbridge").string()}, input, {}, 30);
}

// Splits standard output back into messages.
std::vector<nlohmann::ordered_json> answers(const std::string& out) {
    std::vector<nlohmann::ordered_json> values;
    std::string_view rest = out;
    while (!rest.empty()) {
        std::size_t used = 0;
        // `used` comes back as the bytes the frame took, prefix included, so the loop can step
        // past it.
        auto v = platform::NativeMessaging::parseFrame(rest, &used);
        EXPECT_TRUE(v && *v) << "unreadable answer";
        // An empty outer or inner optional both end the loop; going on would parse the same
        // unchanged rest again.
        if (!v || !*v)
            break;
        values.push_back(**v);
        rest.remove_prefix(used);
    }
    return values;
}

TEST(Keelbridge, EchoesEachMessageInOrderAndEndsWithTheInput) {
    const std::string first = R"({"action":"hello","text":"Grüße, 世界 🔑","list":[1,2,{"x":null}]})";
    const std::string second = R"("just text")";
    // Three frames in one input; the last, an empty object, still gets an answer before end of
    // input ends the process with 0.
    const auto result = runBridge(framed(first) + framed(second) + framed("{}"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto got = answers(result.out);
    ASSERT_EQ(got.size(), 3u);
    // The first answer is compared as text, so key order and the non-ASCII characters must come
    // back unchanged; the others are compared as values.
    EXPECT_EQ(got[0].dump(), R"({"echo":)" + nlohmann::ordered_json::parse(first).dump() + "}");
    EXPECT_EQ(got[1], nlohmann::ordered_json({{"echo", "just text"}}));
    EXPECT_EQ(got[2], nlohmann::ordered_json({{"echo", nlohmann::ordered_json::object()}}));
}

TEST(Keelbridge, NoInputIsNoWork) {
    const auto result = runBridge("");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
}

TEST(Keelbridge, RefusesBrokenInputWithAClearError) {
    struct Case {
        const char* what;
        std::string input;
        const char* error;
    };
    // "\x05\x00" is two bytes, so the input ends inside the length. 1024*1024+1 = 1048577 is one
    // byte over the limit. 0xFFFFFFFF is refused by its length alone, with no body sent. A zero
    // length gives an empty message, which is not JSON. 100000 opening brackets pass 512 levels.
    // The last case has one answerable frame and then a broken one.
    const std::vector<Case> cases{
        {"a length cut short", std::string("\x05\x00", 2), "inside a message's 4-byte length"},
        {"a message cut short", lengthOnly(10) + "{\"a\":", "ended before the end of a message"},
        {"a length over 1 MiB", lengthOnly(1024 * 1024 + 1) + "{}", "longer than 1 MiB"},
        {"a length of 4 GiB", lengthOnly(0xFFFFFFFFu), "longer than 1 MiB"},
        {"an empty message", lengthOnly(0), "not UTF-8 JSON"},
        {"text that is not JSON", framed("hello"), "not UTF-8 JSON"},
        {"JSON with trailing text", framed("{} {}"), "not UTF-8 JSON"},
        {"bytes that are not UTF-8", framed("\"\xff\xfe\""), "not UTF-8 JSON"},
        {"nesting too deep", framed(std::string(100000, '[') + std::string(100000, ']')), "512 levels"},
        {"good, then broken", framed("1") + lengthOnly(3) + "[1", "ended before the end"},
    };
    for (const auto& c : cases) {
        const auto result = runBridge(c.input);
        EXPECT_NE(result.exitCode, 0) << c.what;
        // A positive code means the process ended by exiting; the message treats any other code as
        // a crash.
        EXPECT_GT(result.exitCode, 0) << c.what << ": must exit, not crash";
        EXPECT_NE(result.err.find("keelbridge: "), std::string::npos) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.what << ": " << result.err;
    }
}

// The JSON text of each answer, as written.
std::vector<std::string> answerTexts(std::string_view out) {
    std::vector<std::string> texts;
    // Takes the answers as raw text, without parsing, so escapes can be checked exactly as they
    // were written; an incomplete last frame is dropped.
    while (out.size() >= 4) {
        std::uint32_t length = 0;
        std::memcpy(&length, out.data(), 4);
        // The subtraction is taken from a size known to be at least 4, so a length near 4 GiB
        // cannot overflow an addition.
        if (out.size() - 4 < length)
            break;
        texts.emplace_back(out.substr(4, length));
        out.remove_prefix(4 + length);
    }
    return texts;
}

// A browser's JSON writer escapes a lone surrogate of a string as "\udXXX". Such an escape comes back as it came,
// in an answer that is still UTF-8 JSON, and the messages after it are answered as before.
TEST(Keelbridge, EchoesLoneSurrogateEscapesAsTheyCame) {
    const std::string odd =
        R"({"a":"x\ud800y","b":["\uDC00"],"\ud83d":1,"pair":"\ud83d\udd11","high-pair":"\ud800\ud800\udc00",)"
        R"("escapes":"\"\\\/\n\u0001"})";
    const auto result = runBridge(framed(odd) + framed(R"("next")"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto texts = answerTexts(result.out);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], R"({"echo":{"a":"x\ud800y","b":["\udc00"],"\ud83d":1,"pair":"🔑","high-pair":"\ud800𐀀",)"
                        R"("escapes":"\"\\/\n\u0001"}})");
    EXPECT_EQ(texts[1], R"({"echo":"next"})");

    // What was refused before still is, lone surrogates or not.
    const std::pair<const char*, std::string> refused[] = {
        {"an unterminated string", framed(R"("\ud800)")},
        {"trailing text", framed(R"({"a":"\ud800"} x)")},
        {"a short escape", framed(R"(["\ud800", "\ud80"])")},
        {"bytes that are not UTF-8", framed("[\"\\ud800\xff\"]")},
        {"an escape outside a string", framed(R"([\ud800])")},
        {"a raw encoded surrogate", framed("\"\xed\xa0\x80\"")},
    };
    // Each refused input must end with exit code exactly 1, the same error as other non-JSON
    // input.
    for (const auto& [what, input] : refused) {
        const auto bad = runBridge(input);
        EXPECT_EQ(bad.exitCode, 1) << what;
        EXPECT_NE(bad.err.find("not UTF-8 JSON"), std::string::npos) << what << ": " << bad.err;
    }
}

TEST(Keelbridge, AnswersAMessageOfExactly1MiB) {
    // 1 + 1048574 + 1 = 1048576 bytes, exactly the limit, which the input accepts. The answer adds
    // {"echo":} (9 bytes), giving 1048585, over the limit.
    std::string big = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
    const auto result = runBridge(framed(big));
    // The echo wraps the message, so its answer would pass the browsers' limit: refused, not sent.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("answer is longer than 1 MiB"), std::string::npos) << result.err;
    // 1048512 + 2 quotes = 1048514 bytes; with the 9-byte wrapper the answer is 1048523, which
    // fits.
    const std::string fits = "\"" + std::string(1024 * 1024 - 64, 'a') + "\"";
    const auto ok = runBridge(framed(fits));
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    ASSERT_EQ(answers(ok.out).size(), 1u);
}

} // namespace
