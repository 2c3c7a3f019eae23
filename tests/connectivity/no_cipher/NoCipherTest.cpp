// Saves when the cipher library is missing: cloud saves cannot make their keys, zorvex saves go through.

#include "autofill/store/VelloranCrypto.h"
#include "tests/connectivity/writer/WriterTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using FailureCase = EntryWriter::Failure::Case;

namespace {

using keelfill::test::env;

// Everything below assumes a build without the cipher library, so the first assertion stops the
// test at once if canEncrypt() reports true. One catch-all rule then answers 200 under /api/, so
// any failure seen comes from the writer and not from the server.
TEST_F(WriterTest, CloudSavesFailAtTheirFirstKeyZorvexSavesGoThrough) {
    ASSERT_FALSE(VelloranCrypto::canEncrypt()) << "this program must run without the cipher library";
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/api/"}, {"status", 200}}}));

    EXPECT_EQ(save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud)).error(),
              EntryWriter::Failure::of(FailureCase::cannotGenerateKeys));
    // The cloud save logs its start line, showing key=true and canEncrypt=false, and then stops at
    // key generation before it sends anything.
    EXPECT_EQ(queues.trace(), (std::vector<std::string>{"token: no shared slot, using the published token",
                                                        "save: start kind=cloud vault=V1 apiBase=" +
                                                            server.url("/api/") + " key=true canEncrypt=false",
                                                        "save: generateKey failed"}));
    EXPECT_EQ(savePasskey(passkeyDraft(), SpaceKind::cloud, credential(SpaceKind::cloud)),
              EntryWriter::Failure::of(FailureCase::cannotGenerateKeys));
    // The passkey save fails with the same case, and the token line is its last trace entry: no
    // save line follows the token lookup.
    EXPECT_EQ(queues.trace().back(), "token: no shared slot, using the published token");
    // Neither cloud attempt reached the server.
    EXPECT_TRUE(server.requests().empty());

    // The server entry is saved; the local record, which needs the cipher to reseal the file, is not.
    const auto saved = save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex));
    ASSERT_TRUE(saved);
    EXPECT_EQ(queues.trace().back(), "save: 200 ok");
    EXPECT_FALSE(savePasskey(passkeyDraft(), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    // The two zorvex calls made two requests between them, yet the passkey save still reports
    // failure.
    EXPECT_EQ(server.requests().size(), 2u);
    // No local record directory exists for saves or for passkeys, because resealing a file needs
    // the cipher.
    EXPECT_FALSE(std::filesystem::exists(env.root() / "zorvex-autofill"));
    EXPECT_FALSE(std::filesystem::exists(env.root() / "zorvex-autofill-passkeys"));
}

} // namespace
