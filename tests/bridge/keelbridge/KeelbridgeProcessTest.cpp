// keelbridge as a browser runs it: native messages in on standard input, answers out on standard output.

#include <cstring>

#include <gtest/gtest.h>

#include "platform/extension_items/NativeMessaging.h"
#include "tests/support/TestSupport.h"

namespace {

std::string lengthOnly(std::uint32_t length) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out;
}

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
        auto v = platform::NativeMessaging::parseFrame(rest, &used);
        EXPECT_TRUE(v && *v) << "unreadable answer";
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
    const auto result = runBridge(framed(first) + framed(second) + framed("{}"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto got = answers(result.out);
    ASSERT_EQ(got.size(), 3u);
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
        EXPECT_GT(result.exitCode, 0) << c.what << ": must exit, not crash";
        EXPECT_NE(result.err.find("keelbridge: "), std::string::npos) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.what << ": " << result.err;
    }
}

TEST(Keelbridge, AnswersAMessageOfExactly1MiB) {
    std::string big = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
    const auto result = runBridge(framed(big));
    // The echo wraps the message, so its answer would pass the browsers' limit: refused, not sent.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("answer is longer than 1 MiB"), std::string::npos) << result.err;
    const std::string fits = "\"" + std::string(1024 * 1024 - 64, 'a') + "\"";
    const auto ok = runBridge(framed(fits));
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    ASSERT_EQ(answers(ok.out).size(), 1u);
}

} // namespace
