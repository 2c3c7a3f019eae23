/*
 * Checks how the container seals and opens its files: sealRaw turns an array of JSON objects into
 * base64 of cipher text over percent-encoded compact JSON, and openRaw, open and openText undo
 * those steps, yielding nothing when any step fails. The cases cover the key, missing paths and
 * folders, white space around the base64, the largest file size, strict percent decoding, the
 * array-of-objects shape and typed members. Tests that write files use the process-wide env
 * container and empty it first; the others seal and open text in memory only.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillSpaces.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

namespace {

using keelfill::test::env;

// A sealed file text whose decrypted payload is exactly `payload` (no percent-encoding added).
std::string sealPayload(std::string_view payload, std::span<const std::uint8_t> key) {
    // Encrypts the payload exactly as given, so a test can feed text that sealRaw would never
    // produce; on failure the empty result is a file text that does not open.
    const auto cipher =
        VelloranCrypto::encrypt(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), key);
    return cipher ? base64::encode(*cipher) : std::string();
}

// Opens file text held in memory, not a file, as an array of JSON values.
std::optional<json::Value> openArray(std::string_view fileText, std::span<const std::uint8_t> key) {
    return AutofillContainer::openText<json::Value>(fileText, key);
}

} // namespace

TEST(AutofillContainer, SealedListReadsBackWithItsKeyOnly) {
    env.clear();
    const auto key = testKey();
    // A non-ASCII letter, a plus and a percent sign in a name, plus nested arrays and a null,
    // check that values come back unchanged through encoding and decoding.
    const std::vector<json::Value> objects = {
        json::Value{{"id", "1"}, {"name", "Mail \u00e9 +%"}, {"type", 1}},
        json::Value{{"nested", {{"a", json::Value::array({1, 2})}}}, {"none", nullptr}},
    };
    const auto sealed = AutofillContainer::sealRaw(objects, key);
    ASSERT_TRUE(sealed);
    const auto file = env.root() / "vault";
    keel::test::writeFile(file, *sealed);

    const auto back = AutofillContainer::openRaw(file, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, objects);
    // Another key, a missing path and a folder each give no value, and the typed open behaves the
    // same.
    EXPECT_FALSE(AutofillContainer::openRaw(file, testKey(0x12)));
    EXPECT_FALSE(AutofillContainer::openRaw(env.root() / "missing", key));
    EXPECT_FALSE(AutofillContainer::openRaw(env.root(), key)); // a folder where a file should be
    EXPECT_FALSE(AutofillContainer::open<json::Value>(env.root(), key));
}

TEST(AutofillContainer, PayloadIsThePercentEncodedCompactJson) {
    const auto key = testKey();
    const auto sealed = AutofillContainer::sealRaw({json::Value{{"k", "a b+\u00e9~"}}}, key);
    ASSERT_TRUE(sealed);
    const auto cipher = base64::decode(*sealed);
    ASSERT_TRUE(cipher);
    const auto plain = VelloranCrypto::decrypt(*cipher, key);
    ASSERT_TRUE(plain);
    // The JSON is compact, with no spaces, and then percent-encoded: the space becomes %20, the
    // plus %2B and é its two UTF-8 bytes %C3%A9, while the tilde stays as it is.
    EXPECT_EQ(std::string(plain->begin(), plain->end()), "%5B%7B%22k%22%3A%22a%20b%2B%C3%A9~%22%7D%5D");
}

TEST(AutofillContainer, OnlyWhiteSpaceAroundTheBase64IsAccepted) {
    const auto key = testKey();
    const auto sealed = *AutofillContainer::sealRaw({json::Value{{"a", 1}}}, key);
    ASSERT_GE(sealed.size(), 8u);
    // Strips the trailing = pads; padded records whether the base64 had any, because an unpadded
    // variant can only be tried when it did.
    std::string withoutPads = sealed;
    while (withoutPads.back() == '=')
        withoutPads.pop_back();
    const bool padded = withoutPads.size() != sealed.size();

    // Leading and trailing white space, Unicode separators included, is accepted; white space
    // inside the base64, a character outside the standard alphabet, the URL-safe alphabet, and
    // empty or blank text are refused.
    struct Case {
        std::string text;
        bool opens;
    } cases[] = {
        {sealed, true},
        {sealed + "\n", true},
        {"  \t" + sealed + "\r\n", true},
        {"\u2028" + sealed + "\u00a0", true}, // Unicode line separator and no-break space
        {sealed.substr(0, 4) + "\n" + sealed.substr(4), false},
        {sealed.substr(0, 4) + " " + sealed.substr(4), false},
        {"*" + sealed.substr(1), false},
        {sealed.substr(0, sealed.size() - 4) + "-_-_", false}, // the URL-safe alphabet
        {"", false},
        {" \n ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openArray(c.text, key).has_value(), c.opens) << c.text;
    if (padded) {
        EXPECT_FALSE(openArray(withoutPads, key)) << "missing pads";
    }
}

// No sealed file can be longer than the base64 text of the cipher's largest output (with some white space around
// it); a longer one is refused before it is read, however readable its content would be.
TEST(AutofillContainer, AFileLongerThanAnySealedFileCanBeIsRefused) {
    env.clear();
    const auto key = testKey();
    const auto sealed = *AutofillContainer::sealRaw({json::Value{{"a", 1}}}, key);
    // The limit is a fixed number of bytes; the file below is padded with spaces to exactly that
    // size.
    EXPECT_EQ(AutofillContainer::largestFileSize, 89478484u + 4096u);

    const auto file = env.root() / "padded";
    std::filesystem::create_directories(file.parent_path());
    // Trailing spaces are accepted around the base64, so the content stays readable at any length;
    // after one more byte, only the size can be what refuses it.
    keel::test::writeFile(file, sealed + std::string(AutofillContainer::largestFileSize - sealed.size(), ' '));
    EXPECT_TRUE(AutofillContainer::openRaw(file, key)) << "a file of the largest size still opens";
    {
        std::ofstream more(file, std::ios::app);
        more << ' ';
    }
    // Both the raw open and the typed open check the size.
    EXPECT_FALSE(AutofillContainer::openRaw(file, key));
    EXPECT_FALSE(AutofillContainer::open<json::Value>(file, key));
    std::filesystem::remove(file);
}

TEST(AutofillContainer, PercentDecodingIsStrict) {
    const auto key = testKey();
    // Only %XX with two hexadecimal digits, in either case, is decoded; a plus stays a plus, JSON
    // without any escapes passes unchanged, and a result that is not UTF-8 is refused.
    struct Case {
        const char* payload;
        std::optional<const char*> value; // of the member "a"
    } cases[] = {
        {"%5B%7B%22a%22%3A%22x+y%22%7D%5D", "x+y"},       // "+" stays "+"
        {"[{\"a\":\"x%2By\"}]", "x+y"},                   // unencoded JSON decodes as it stands
        {"%5b%7b%22a%22%3a%22%c3%a9%22%7d%5d", "\u00e9"}, // lower-case hexadecimal
        {"[{\"a\":\"50%\"}]", std::nullopt},              // "%" without two digits
        {"[{\"a\":\"%zz\"}]", std::nullopt},
        {"[{\"a\":\"%FF\"}]", std::nullopt}, // decodes to bytes that are not UTF-8
    };
    for (const auto& c : cases) {
        const auto opened = openArray(sealPayload(c.payload, key), key);
        // ASSERT stops at a case whose outcome differs, so a refused open is never dereferenced
        // below.
        ASSERT_EQ(opened.has_value(), c.value.has_value()) << c.payload;
        if (c.value) {
            EXPECT_EQ((*opened)[0]["a"], *c.value) << c.payload;
        }
    }
    // Decrypted bytes that are not UTF-8 never reach the percent decoder.
    EXPECT_FALSE(openArray(sealPayload("[{\"a\":\"\xC3\"}]", key), key));
}

TEST(AutofillContainer, OpenRawWantsAnArrayOfObjects) {
    env.clear();
    const auto key = testKey();
    // Only a top-level array whose every element is an object opens; [] is valid though empty,
    // while a bare object, a number or null inside the array, a string, a number and broken JSON
    // are refused.
    struct Case {
        const char* json;
        bool opens;
    } cases[] = {
        {"[]", true},      {"[{}]", true},      {"{\"a\":1}", false}, {"[{\"a\":1},2]", false},
        {"[null]", false}, {"\"text\"", false}, {"7", false},         {"[{]", false},
    };
    for (const auto& c : cases) {
        const auto file = env.root() / "raw";
        // Each case overwrites the same file before opening it.
        keelfill::test::writeSealed(file, c.json, key);
        EXPECT_EQ(AutofillContainer::openRaw(file, key).has_value(), c.opens) << c.json;
    }
}

TEST(AutofillContainer, TypedOpenFailsOnAMemberOfTheWrongType) {
    env.clear();
    const auto key = testKey();
    const auto file = env.root() / "spaces";
    // A member that is null counts as absent and an unknown member is ignored, so this file opens.
    keelfill::test::writeSealed(file, R"({"business":[{"id":"W1","vaults":null,"extra":[1]}],"zorvex":null})", key);
    const auto spaces = AutofillContainer::open<AutofillSpaces>(file, key);
    ASSERT_TRUE(spaces);
    ASSERT_TRUE(spaces->business);
    EXPECT_EQ(spaces->business->at(0).id, "W1");
    EXPECT_FALSE(spaces->business->at(0).vaults);
    EXPECT_FALSE(spaces->zorvex);

    // A single member of the wrong type, an id given as a number, fails the whole open.
    keelfill::test::writeSealed(file, R"({"business":[{"id":"W1"}],"zorvex":[{"id":7}]})", key);
    EXPECT_FALSE(AutofillContainer::open<AutofillSpaces>(file, key));

    // Bytes that are not base64 text are refused as well.
    keel::test::writeFile(file, "\xFF\xFE not text");
    EXPECT_FALSE(AutofillContainer::open<AutofillSpaces>(file, key));
}
