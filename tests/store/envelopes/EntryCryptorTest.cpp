/*
 * Tests EntryCryptor, which opens JSON envelopes whose "Data" field holds base64 of a
 * VelloranCrypto-sealed text. It picks among a password key, a sensitive key and a personal key by
 * the envelope's "Type". Envelopes are built here by sealing directly with VelloranCrypto and
 * wrapping the result in JSON, and keys are given as base64 text in EntryCryptor::Keys. The tests
 * check which key combinations open, the encoding rules for keys and data, envelope recognition,
 * and UTF-8 output.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/EntryCryptor.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Json.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;

namespace {

// Key bytes whose base64 holds "+" and "/" (so the URL-safe form differs) and needs pads.
const Bytes entryPasswordKey = {0xFB, 0xFF, 0xBF, 0x01, 0x02, 0x03, 0x04, 0x05,
                                0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
// Two more keys with different fill bytes, so each key opens only what it sealed.
const Bytes entrySensitiveKey(32, 0x22);
const Bytes entryPersonalKey(32, 0x33);

std::string b64(const Bytes& bytes) {
    return base64::encode(bytes);
}

// Seals the plain bytes and base64-encodes the result; a failed seal gives an empty string, which
// the recognition cases show is no envelope.
std::string cipherText(std::string_view plain, const Bytes& key) {
    const auto cipher =
        VelloranCrypto::encrypt(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), key);
    return cipher ? base64::encode(*cipher) : std::string();
}

// A missing type leaves the "Type" field out instead of writing null.
std::string envelope(std::string_view plain, const Bytes& key, std::optional<json::Value> type) {
    json::Value object{{"Data", cipherText(plain, key)}};
    if (type)
        object["Type"] = *type;
    return *json::dump(object);
}

// Wraps each present key text in SecretString; nullopt stays absent, which is not the same as an
// empty string.
EntryCryptor::Keys keys(std::optional<std::string> password, std::optional<std::string> sensitive,
                        std::optional<std::string> personal) {
    auto secret = [](const std::optional<std::string>& text) {
        return text ? std::optional<SecretString>(SecretString(*text)) : std::nullopt;
    };
    return {secret(password), secret(sensitive), secret(personal)};
}

// Opens the text and copies the result into a std::string so tests can compare it.
std::optional<std::string> opened(std::optional<std::string_view> text, const EntryCryptor::Keys& k) {
    const auto plain = EntryCryptor::open(text, k);
    return plain ? std::optional<std::string>(std::string(plain->view())) : std::nullopt;
}

} // namespace

// The cases show that a personal key, when present, is the only key tried. Otherwise type 0 uses
// only the sensitive key, and any other number, null or no type uses the password key. An empty
// sensitive key gives no fallback, and a text type is refused.
TEST(EntryCryptor, TheEnvelopeTypePicksTheKey) {
    const auto all = keys(b64(entryPasswordKey), b64(entrySensitiveKey), b64(entryPersonalKey));
    const auto noPersonal = keys(b64(entryPasswordKey), b64(entrySensitiveKey), std::nullopt);
    const auto emptySensitive = keys(b64(entryPasswordKey), "", std::nullopt);
    struct Case {
        const char* what;
        const Bytes& sealedWith;
        std::optional<json::Value> type;
        EntryCryptor::Keys keys;
        bool opens;
    } cases[] = {
        {"type 1, password key", entryPasswordKey, json::Value(1), noPersonal, true},
        {"no type, password key", entryPasswordKey, std::nullopt, noPersonal, true},
        {"type 7, password key", entryPasswordKey, json::Value(7), noPersonal, true},
        {"type null, password key", entryPasswordKey, json::Value(nullptr), noPersonal, true},
        {"type 0, sensitive key", entrySensitiveKey, json::Value(0), noPersonal, true},
        {"type 0 with a personal key: the personal key", entryPersonalKey, json::Value(0), all, true},
        {"type 1 with a personal key: the personal key", entryPersonalKey, json::Value(1), all, true},
        {"a personal key leaves no fallback", entryPasswordKey, json::Value(1), all, false},
        {"type 0, empty sensitive key: no fallback", entryPasswordKey, json::Value(0), emptySensitive, false},
        {"type 0 sealed with the password key", entryPasswordKey, json::Value(0), noPersonal, false},
        {"no keys at all", entryPasswordKey, json::Value(1), EntryCryptor::Keys{}, false},
        {"type as text is no envelope", entryPasswordKey, json::Value("1"), noPersonal, false},
    };
    for (const auto& c : cases) {
        // The plain text holds a non-ASCII letter, so valid multibyte UTF-8 must come back intact.
        const auto text = envelope("s3cr\u00e9t", c.sealedWith, c.type);
        const auto plain = opened(text, c.keys);
        EXPECT_EQ(plain.has_value(), c.opens) << c.what;
        if (plain) {
            EXPECT_SECRET_EQ(*plain, "s3cr\u00e9t") << c.what;
        }
    }
}

// Keys accept the URL-safe alphabet and missing pads, while "Data" accepts missing pads but only
// the standard alphabet.
TEST(EntryCryptor, KeysMayBeUrlSafeAndUnpaddedButDataMayNot) {
    std::string urlSafe = b64(entryPasswordKey);
    for (auto& c : urlSafe)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (urlSafe.back() == '=')
        urlSafe.pop_back();
    // 16 bytes give 24 base64 characters with two pads, or 22 without them.
    ASSERT_EQ(urlSafe.size(), 22u);
    ASSERT_NE(urlSafe.find_first_of("-_"), std::string::npos);
    const auto decoded = EntryCryptor::decodeKey(urlSafe);
    ASSERT_TRUE(decoded);
    EXPECT_SECRET_EQ(Bytes(decoded->begin(), decoded->end()), entryPasswordKey);
    EXPECT_FALSE(EntryCryptor::decodeKey(urlSafe.substr(0, 21))); // a length that leaves 1 cannot be padded
    EXPECT_FALSE(EntryCryptor::decodeKey("not base64!"));

    const auto k = keys(urlSafe, std::nullopt, std::nullopt);
    EXPECT_SECRET_EQ(opened(envelope("pw", entryPasswordKey, json::Value(1)), k), "pw");

    // "Data" may lack its pads but must use the standard alphabet.
    std::string data = cipherText("pw", entryPasswordKey);
    std::string unpadded = data;
    while (unpadded.back() == '=')
        unpadded.pop_back();
    EXPECT_SECRET_EQ(opened(*json::dump(json::Value{{"Data", unpadded}, {"Type", 1}}), k), "pw");
    std::string urlData = data;
    for (auto& c : urlData)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // The guard skips the check when the data happens to hold no "+" or "/", since both forms are
    // then equal.
    if (urlData != data) {
        EXPECT_FALSE(opened(*json::dump(json::Value{{"Data", urlData}, {"Type", 1}}), k));
    }
}

// isSealed is stricter than open: a leading blank fails recognition yet still opens. Empty or null
// "Data", a text "Type", a bare string or an array fail both.
TEST(EntryCryptor, RecognisingEnvelopes) {
    const std::string sealed = envelope("pw", entryPasswordKey, json::Value(1));
    const auto k = keys(b64(entryPasswordKey), std::nullopt, std::nullopt);
    struct Case {
        std::string text;
        bool isSealed;
        bool opens;
    } cases[] = {
        {sealed, true, true},
        {" " + sealed, false, true}, // a leading blank: not recognised, but it still opens
        {"{\"password\":\"hunter2\"}", false, false},
        {"{\"Data\":\"\",\"Type\":1}", false, false},
        {"{\"Data\":null}", false, false},
        {"hunter2", false, false},
        {"{\"Data\":\"QUJD\",\"Type\":\"x\"}", false, false},
        {"[" + sealed + "]", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryCryptor::isSealed(c.text), c.isSealed) << c.text;
        EXPECT_EQ(opened(c.text, k).has_value(), c.opens) << c.text;
    }
    // A missing text is neither sealed nor openable.
    EXPECT_FALSE(EntryCryptor::isSealed(std::nullopt));
    EXPECT_FALSE(opened(std::nullopt, k));
}

TEST(EntryCryptor, PlainBytesThatAreNotUtf8GiveNothing) {
    const auto k = keys(b64(entryPasswordKey), std::nullopt, std::nullopt);
    // The plain text ends in a lone lead byte of a two-byte UTF-8 sequence, so it decrypts but is
    // refused as text.
    EXPECT_FALSE(opened(envelope("ab\xC3", entryPasswordKey, json::Value(1)), k));
    EXPECT_FALSE(opened(envelope("pw", entrySensitiveKey, json::Value(1)), k)); // another key
}
