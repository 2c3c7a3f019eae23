#include <gtest/gtest.h>

#include "autofill/support/Json.h"

namespace demo {
struct Folder {
    std::optional<std::string> id;
    std::optional<std::string> name;
};
KEELFILL_JSON_FIELDS(Folder, id, name)

struct Vault {
    std::optional<std::string> name;
    std::optional<bool> canAdd;
    std::optional<std::int64_t> type;
    std::optional<std::vector<Folder>> folders;
};
KEELFILL_JSON_FIELDS(Vault, name, canAdd, type, folders)

struct Envelope {
    std::optional<std::string> data;
    std::optional<int> type;
};
constexpr auto keelfillJsonFields(const Envelope*) {
    return std::tuple{keelfill::json::field("Data", &Envelope::data), keelfill::json::field("Type", &Envelope::type)};
}
} // namespace demo

using namespace keelfill;

TEST(JsonSmoke, ReadsRecords) {
    auto v =
        json::decode<std::vector<demo::Vault>>(R"([{"name":"A","canAdd":true,"type":3,"folders":[{"id":"f"}],"x":1}])");
    ASSERT_TRUE(v);
    EXPECT_EQ(*(*v)[0].name, "A");
    EXPECT_EQ((*(*v)[0].folders)[0].id, "f");
    auto e = json::decode<demo::Envelope>(R"({"Data":"QQ==","Type":0})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, 0);
    EXPECT_FALSE(json::decode<demo::Envelope>(R"({"Data":"QQ==","Type":"0"})"));
    EXPECT_EQ(json::write(*e).dump(), R"({"Data":"QQ==","Type":0})");
}
