#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/support/Json.h"
#include "tests/connectivity/writer/WriterTestSupport.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/FreedBlocks.h"

using namespace keelfill;
using namespace keelfill::test;
using Tree = AutofillPaths::Tree;
using keelfill::test::freed::distinctText;

// The local record of a save is appended by reading the vault file, every entry of it, and sealing all of it again:
// none of the secrets the file held is left in a block the heap takes back, whatever its length.
TEST_F(WriterTest, AppendingTheLocalRecordGivesBackNoBlockHoldingASecretOfTheVaultFile) {
    server.setRules(
        json::Value::array({json::Value{{"method", "POST"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    const std::vector<freed::Text> secrets = {
        {"the 3000-character password of the first entry", distinctText("v1", 3000)},
        {"a 20-character password", distinctText("v20", 20)},
        {"a field key", distinctText("vk", 44)},
        {"a 150-character password", distinctText("v150", 150)},
        {"a 400-character password", distinctText("v400", 400)},
        {"the 3000-character password of the last entry", distinctText("v2", 3000)},
    };
    {
        json::Value entries = json::Value::array();
        for (std::size_t i = 0; i < secrets.size(); ++i) {
            const json::Value data{{"password", secrets[i].text}, {"isDecrypted", "true"}};
            entries.push_back({{"entryId", "e" + std::to_string(i)}, {"vaultId", "V1"}, {"data", *json::dump(data)}});
        }
        entries[2]["passwordKey"] = secrets[2].text;
        writeSealed(*AutofillPaths::vaultFile(Tree::zorvex, "user-1", "V1"), *json::dump(entries), testKey());
    }

    freed::lookFor(secrets);
    freed::watch(true);
    const auto saved = save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex));
    freed::watch(false);

    ASSERT_TRUE(saved);
    const auto file = vaultFile(Tree::zorvex, "V1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), secrets.size() + 1) << "the record was appended to what the file held";
    for (const auto& finding : freed::findings())
        ADD_FAILURE() << finding.name << " went back to the heap unwiped in " << finding.blocks
                      << " block(s), the largest of " << finding.largestSize << " bytes";
}
