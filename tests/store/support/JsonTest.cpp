/*
 * Tests the JSON layer. Records declared by a field list are read from text or from a parsed tree,
 * and written back. Parsing returns an empty result instead of throwing, nesting depth is capped
 * by maxNesting, and small helpers look up members of data objects. The sample records mirror the
 * projection's shape, with every field optional so that an absent value and a value of the wrong
 * type can be told apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autofill/support/Json.h"

namespace sample {

// Shapes like the projection's: nested records, arrays of records, every field optional.
struct Folder {
    std::optional<std::string> id;
    std::optional<std::string> name;
};
// The macro lists the fields that are read and written, each under its own name as its key.
KEELFILL_JSON_FIELDS(Folder, id, name)

struct Vault {
    std::optional<std::string> name;
    std::optional<bool> canAdd;
    std::optional<std::int64_t> type;
    // The int and uint8_t fields check that a number outside the field's own range fails the read,
    // not just one outside int64.
    std::optional<int> small;
    std::optional<std::uint8_t> tiny;
    std::optional<double> ratio;
    std::optional<std::vector<Folder>> folders;
    std::optional<std::vector<std::string>> tags;
    std::optional<Folder> home;
    // Holds any JSON value as it stands, without checking its shape.
    std::optional<keelfill::json::Value> extra;
};
KEELFILL_JSON_FIELDS(Vault, name, canAdd, type, small, tiny, ratio, folders, tags, home, extra)

// Keys that differ from the field names.
struct Envelope {
    std::optional<std::string> data;
    std::optional<std::int64_t> type;
};
// Declaring this function in place of the macro gives each field a key of its own; the pointer
// parameter only picks the overload by type.
constexpr auto keelfillJsonFields(const Envelope*) {
    return std::tuple{keelfill::json::field("Data", &Envelope::data), keelfill::json::field("Type", &Envelope::type)};
}

} // namespace sample

using namespace keelfill;
using sample::Envelope;
using sample::Vault;

// Only declared keys are read. unlisted is skipped, and Name with a capital letter does not match
// name, so its number causes no failure. The empty second folder reads as a Folder with both
// members absent.
TEST(JsonRecords, ReadDeclaredFieldsAndIgnoreTheRest) {
    const auto vault = json::decode<Vault>(R"({
        "name": "Personal", "canAdd": true, "type": 3, "small": -4, "tiny": 255, "ratio": 0.5,
        "folders": [{"id": "f1", "name": "Mail", "path": "/Mail"}, {}],
        "tags": ["a", "b"], "home": {"id": "h"}, "extra": {"any": [1, null]},
        "unlisted": {"deep": [true]}, "Name": 12
    })");
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->name, "Personal");
    EXPECT_EQ(vault->canAdd, true);
    EXPECT_EQ(vault->type, 3);
    EXPECT_EQ(vault->small, -4);
    EXPECT_EQ(vault->tiny, 255);
    EXPECT_EQ(vault->ratio, 0.5);
    ASSERT_TRUE(vault->folders);
    ASSERT_EQ(vault->folders->size(), 2u);
    EXPECT_EQ((*vault->folders)[0].id, "f1");
    EXPECT_EQ((*vault->folders)[0].name, "Mail");
    EXPECT_FALSE((*vault->folders)[1].id);
    EXPECT_EQ(vault->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(vault->home->id, "h");
    EXPECT_EQ(*vault->extra, json::Value::parse(R"({"any": [1, null]})"));
}

TEST(JsonRecords, MissingAndNullAreAbsent) {
    const auto empty = json::decode<Vault>("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->name || empty->canAdd || empty->type || empty->folders || empty->home || empty->extra);

    // A member set to null is treated exactly like a missing one.
    const auto nulls = json::decode<Vault>(
        R"({"name": null, "canAdd": null, "type": null, "folders": null, "home": null, "extra": null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->name || nulls->canAdd || nulls->type || nulls->folders || nulls->home || nulls->extra);
}

TEST(JsonRecords, AValueOfTheWrongTypeMakesTheWholeReadFail) {
    // 9223372036854775808 is one past INT64_MAX, and 4294967296 is 2 to the 32. The last three
    // rows fail because the top value is not an object.
    const char* unreadable[] = {
        R"({"name": 1})",
        R"({"name": true})",
        R"({"name": ["x"]})",
        R"({"canAdd": 1})",
        R"({"canAdd": "true"})",
        R"({"type": "1"})",
        R"({"type": true})",
        R"({"type": 1.5})",
        R"({"type": 9223372036854775808})", // beyond int64
        R"({"type": 1e300})",
        R"({"small": 4294967296})", // beyond int
        R"({"tiny": 256})",
        R"({"tiny": -1})",
        R"({"ratio": "0.5"})",
        R"({"folders": {}})",
        R"({"folders": [{"id": "ok"}, {"id": 7}]})", // one bad element spoils the file
        R"({"folders": [null]})",                    // null is absent only as a member, not as an element
        R"({"folders": ["f"]})",
        R"({"tags": ["a", 1]})",
        R"({"home": "h"})",
        R"({"home": {"name": false}})",
        R"([])",
        R"("text")",
        R"(null)",
    };
    for (const char* text : unreadable)
        EXPECT_FALSE(json::decode<Vault>(text)) << text;
}

TEST(JsonRecords, IntegersMayBeWrittenAsIntegralNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> type;
    };
    // An integer field accepts any number with no fractional part: 1e2 reads as 100 and -0.0 as 0,
    // while 1.5 in the previous test fails.
    const Case cases[] = {
        {R"({"type": 0})", 0},
        {R"({"type": -9223372036854775808})", INT64_MIN},
        {R"({"type": 9223372036854775807})", INT64_MAX},
        {R"({"type": 66.0})", 66},
        {R"({"type": 1e2})", 100},
        {R"({"type": -0.0})", 0},
    };
    for (const auto& c : cases) {
        const auto vault = json::decode<Vault>(c.text);
        ASSERT_TRUE(vault) << c.text;
        EXPECT_EQ(vault->type, c.type) << c.text;
    }
}

TEST(JsonRecords, KeysMayDifferFromFieldNames) {
    // Only Data and Type are looked up, so the lowercase data and type are ignored even though
    // their values have the wrong types.
    const auto envelope = json::decode<Envelope>(R"({"Data": "QUJD", "Type": 0, "data": 5, "type": "x"})");
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->data, "QUJD");
    EXPECT_EQ(envelope->type, 0);
    EXPECT_FALSE(json::decode<Envelope>(R"({"Data": "QUJD", "Type": "1"})"));
    // Leading white space is part of JSON; anything after the document is not.
    EXPECT_TRUE(json::decode<Envelope>(" \n{\"Data\": \"x\"}"));
    EXPECT_FALSE(json::decode<Envelope>(R"({"Data": "x"} {})"));
}

TEST(JsonRecords, ArraysOfRecordsAtTheTop) {
    // A top-level array reads into a vector of records. An element that is not an object fails the
    // whole list, and so does an object at the top.
    const auto list = json::decode<std::vector<Envelope>>(R"([{"Data": "a"}, {"Type": 1}, {}])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].data, "a");
    EXPECT_EQ((*list)[1].type, 1);
    EXPECT_FALSE(json::decode<std::vector<Envelope>>(R"({"Data": "a"})"));
    EXPECT_FALSE(json::decode<std::vector<Envelope>>(R"([{"Data": "a"}, 3])"));
}

TEST(JsonRecords, WritingGivesBackWhatReads) {
    Vault vault;
    vault.name = "Team \u00E9";
    vault.canAdd = false;
    vault.type = -2;
    // name is left unset inside the folder, so the written folder below carries id alone.
    vault.folders = std::vector<sample::Folder>{{"f", std::nullopt}};
    vault.extra = json::Value::array({1, "two"});
    // write builds a json::Value rather than text. dump turns it into text and can fail, so its
    // result is checked before decoding.
    const json::Value written = json::write(vault);
    EXPECT_FALSE(written.contains("ratio")); // absent fields are left out
    EXPECT_EQ(written["folders"][0], json::Value::parse(R"({"id": "f"})"));
    const auto text = json::dump(written);
    ASSERT_TRUE(text);
    const auto back = json::decode<Vault>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, vault.name);
    EXPECT_EQ(back->canAdd, vault.canAdd);
    EXPECT_EQ(back->type, vault.type);
    EXPECT_EQ(back->folders->at(0).id, "f");
    EXPECT_EQ(back->extra, vault.extra);
}

// Reading straight from the text must give what reading the parsed tree gives, also where a key repeats: the last
// value counts, so a wrong value can be replaced by a good one and the other way round, at any depth.
TEST(JsonRecords, ReadingTheTextAgreesWithReadingTheTree) {
    struct Case {
        const char* text;
        bool readable;
    };
    // A wrong value followed by null ends as absent and so reads, as in the 1.5 row. ratio given
    // the integer 7 reads into the double.
    const Case cases[] = {
        {R"({"type": "1", "type": 1})", true},
        {R"({"type": 1, "type": "1"})", false},
        {R"({"type": 1.5, "type": null})", true},
        {R"({"name": ["x", {"y": 1}], "name": "n"})", true},
        {R"({"home": {"name": false}, "home": {"id": "h"}})", true},
        {R"({"home": {"id": "h"}, "home": 3})", false},
        {R"({"home": {"id": 1, "id": "h", "name": "a", "name": null}})", true},
        {R"({"folders": [{"id": 7}], "folders": [{"id": "f"}, {}]})", true},
        {R"({"folders": [{"id": "f"}], "folders": [{"id": 7}]})", false},
        {R"({"folders": [{"id": "f", "id": 7}]})", false},
        {R"({"tags": ["a", ["b"]], "tags": ["c"]})", true},
        {R"({"extra": {"a": 1, "a": [2, {"b": null}]}, "extra": {"c": true, "c": "d"}})", true},
        {R"({"extra": [], "extra": null})", true},
        {R"({"unlisted": {"name": 5}, "name": "n", "Name": 5})", true},
        {R"({"small": 2147483647, "tiny": 0, "ratio": 7, "canAdd": false})", true},
    };
    for (const auto& c : cases) {
        // Each row is read both from the text and from the parsed tree, and the two readable
        // results are compared through what they write.
        const auto direct = json::decode<Vault>(c.text);
        const auto tree = json::parse(c.text);
        ASSERT_TRUE(tree) << c.text;
        const auto viaTree = json::read<Vault>(*tree);
        ASSERT_EQ(direct.has_value(), c.readable) << c.text;
        ASSERT_EQ(viaTree.has_value(), c.readable) << c.text;
        if (direct) {
            EXPECT_EQ(json::write(*direct), json::write(*viaTree)) << c.text;
        }
    }
    // A repeated object replaces the earlier one instead of merging with it, so home keeps name
    // but loses id.
    const auto last = json::decode<Vault>(R"({"home": {"id": "h"}, "home": {"name": "n"}, "type": "1", "type": 4})");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->home->id);
    EXPECT_EQ(last->home->name, "n");
    EXPECT_EQ(last->type, 4);
}

TEST(JsonText, ParsingNeverThrows) {
    // The cases include an invalid byte and an encoded surrogate inside strings, a comment, NaN,
    // and an exponent too large for a double.
    const char* broken[] = {"",           " ",     "{",         "[1,]",       "{\"a\":}",
                            "{'a':1}",    "[1] 2", "nul",       "[\"\xFF\"]", "[\"\xED\xA0\x80\"]",
                            "/* c */ {}", "NaN",   "[1e999999]"};
    for (const char* text : broken)
        EXPECT_FALSE(json::parse(text)) << text;
    EXPECT_TRUE(json::parse("\xEF\xBB\xBF{}")); // a leading byte-order mark is skipped
    // A scalar at the top is accepted by parse, unlike parseContainer below.
    EXPECT_TRUE(json::parse(" 7 "));

    // A key given twice counts with its last value.
    const auto twice = json::decode<Envelope>(R"({"Data": "first", "Data": "second"})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->data, "second");
}

TEST(JsonText, NestingIsBoundedSoValuesCanBeCopiedAndWritten) {
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    // Exactly maxNesting levels parse and dump; one more level is refused.
    const auto deepest = json::parse(nested(json::maxNesting, '[', ']'));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(json::dump(*deepest));
    EXPECT_FALSE(json::parse(nested(json::maxNesting + 1, '[', ']')));
    // Deep enough to exhaust the stack when written back, had it been accepted.
    EXPECT_FALSE(json::parse(nested(200000, '[', ']')));
    EXPECT_FALSE(json::parseContainer(std::string(200000, '{')));
    // Brackets inside strings are text, not nesting.
    const auto text = json::parse("[\"" + nested(1000, '[', '{') + "\\\"]\"]");
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)[0].get<std::string>(), nested(1000, '[', '{') + "\"]");
}

TEST(JsonText, ContainersOnlyAtTheTop) {
    // Only an array or an object may be the top value. White space around it is allowed, and an
    // unclosed array fails.
    EXPECT_TRUE(json::parseContainer("[]"));
    EXPECT_TRUE(json::parseContainer(" {\"a\": 1} "));
    EXPECT_FALSE(json::parseContainer("1"));
    EXPECT_FALSE(json::parseContainer("\"a\""));
    EXPECT_FALSE(json::parseContainer("null"));
    EXPECT_FALSE(json::parseContainer("[1"));
}

TEST(JsonText, LooseLookupsInsideDataObjects) {
    const auto data = json::parse(R"({"username": "bob", "pin": 1234, "isDecrypted": true, "none": null,
                                      "Credentials": {"PasskeyRpID": "Example.COM"}, "list": []})");
    ASSERT_TRUE(data);
    EXPECT_EQ(json::stringMember(*data, "username"), "bob");
    // stringMember yields only string values. A number, a boolean, null or a missing key all give
    // nothing, as does a receiver that is not an object.
    EXPECT_FALSE(json::stringMember(*data, "pin"));
    EXPECT_FALSE(json::stringMember(*data, "isDecrypted"));
    EXPECT_FALSE(json::stringMember(*data, "none"));
    EXPECT_FALSE(json::stringMember(*data, "missing"));
    EXPECT_FALSE(json::stringMember(json::Value::array({"username"}), "username"));

    // hasMember sees a key whatever its value, null included.
    EXPECT_TRUE(json::hasMember(*data, "none"));
    EXPECT_TRUE(json::hasMember(*data, "pin"));
    EXPECT_FALSE(json::hasMember(*data, "missing"));

    // objectMember returns a pointer, or nullptr when the member is not an object. The lookup does
    // not fold case, so Example.COM comes back as written.
    const auto* credentials = json::objectMember(*data, "Credentials");
    ASSERT_NE(credentials, nullptr);
    EXPECT_EQ(json::stringMember(*credentials, "PasskeyRpID"), "Example.COM");
    EXPECT_EQ(json::objectMember(*data, "list"), nullptr);
    EXPECT_EQ(json::objectMember(*data, "username"), nullptr);
}

TEST(JsonText, TextMembersOfADataObject) {
    const auto data = json::TextMembers::parse(R"({"username": "bob", "pin": 1234, "isDecrypted": true, "none": null,
        "nested": {"username": "deep"}, "list": ["password"], "twice": "first", "twice": 2, "again": 1, "again": "x"})");
    ASSERT_TRUE(data);
    struct Case {
        const char* key;
        bool has;
        std::optional<std::string_view> text;
    };
    // Only top-level keys are visible, so username inside nested and password inside list are not
    // found, and keys match case-sensitively. With a repeated key the last value counts: twice
    // ends on 2 and has no text, while again ends on x.
    const Case cases[] = {
        {"username", true, "bob"},         {"pin", true, std::nullopt},    {"isDecrypted", true, std::nullopt},
        {"none", true, std::nullopt},      {"nested", true, std::nullopt}, {"list", true, std::nullopt},
        {"twice", true, std::nullopt},     {"again", true, "x"},           {"password", false, std::nullopt},
        {"Username", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data->has(c.key), c.has) << c.key;
        EXPECT_EQ(data->text(c.key), c.text) << c.key;
    }

    // Only a JSON document whose top is an object, under the same rules as parse().
    const char* refused[] = {"",
                             "[]",
                             "[{\"a\": \"b\"}]",
                             "\"a\"",
                             "7",
                             "null",
                             "{\"a\": \"b\"",
                             "{\"a\": \"b\"} {}",
                             "{'a': 1}",
                             "{\"a\": \"\xFF\"}",
                             "{\"\xFF\": 1}"};
    for (const char* text : refused)
        EXPECT_FALSE(json::TextMembers::parse(text)) << text;
    EXPECT_TRUE(json::TextMembers::parse("\xEF\xBB\xBF {} "));
    // The opening brace and maxNesting - 1 brackets make exactly maxNesting levels, which parse.
    // One more bracket makes maxNesting + 1 levels and is refused.
    std::string deep = "{\"a\": ";
    for (int i = 1; i < json::maxNesting; ++i)
        deep += "[";
    EXPECT_TRUE(json::TextMembers::parse(deep + std::string(json::maxNesting - 1, ']') + "}"));
    EXPECT_FALSE(json::TextMembers::parse(deep + "[" + std::string(json::maxNesting, ']') + "}"));
}

TEST(JsonText, DumpIsCompactUtf8AndRefusesBrokenStrings) {
    // The output puts a before b although b came first, leaves out spaces, writes é as raw UTF-8,
    // and escapes the quote and the newline.
    const auto value = json::parse(R"({ "b": [1, 2], "a": "caf\u00e9 \"x\"\n" })");
    ASSERT_TRUE(value);
    EXPECT_EQ(json::dump(*value), "{\"a\":\"caf\u00E9 \\\"x\\\"\\n\",\"b\":[1,2]}");
    // A string holding an invalid byte cannot be written, and dump reports that as an empty
    // result.
    EXPECT_FALSE(json::dump(json::Value("a\xFF")));
}
