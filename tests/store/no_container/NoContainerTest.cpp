// A process without an App Group container: everything that needs one is absent, quietly.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/AutofillUsage.h"
#include "autofill/store/ExtensionTrace.h"
#include "platform/system_log/SystemLog.h"
#include "tests/support/NoContainer.h"
#include "tests/support/TestSupport.h"

using namespace keelfill;

namespace {

// Set up at namespace scope, so it is in place before any test in this process runs; its dataHome
// folder must stay empty.
const keel::test::NoContainer noContainer;

bool isEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

} // namespace

// With no container, every path is absent and every tree lists no vault files.
TEST(NoContainer, PathsAreAbsentForTheWholeProcess) {
    EXPECT_FALSE(AutofillPaths::root());
    EXPECT_FALSE(AutofillPaths::spaces());
    EXPECT_FALSE(AutofillPaths::credentials());
    EXPECT_FALSE(AutofillPaths::gate());
    EXPECT_FALSE(AutofillPaths::tree(AutofillPaths::Tree::cloud));
    EXPECT_FALSE(AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "u", "v"));
    for (const auto tree : AutofillPaths::allTrees)
        EXPECT_TRUE(AutofillPaths::vaultFiles(tree).empty());

    // A container that turns up later is not seen.
    keel::test::TempDir later;
    ::setenv("VELLORAN_APP_GROUP_DIR", later.path().c_str(), 1);
    EXPECT_FALSE(AutofillPaths::root());
    EXPECT_FALSE(AutofillPaths::gate());
    ::unsetenv("VELLORAN_APP_GROUP_DIR");
}

// Exactly one log record comes through, rendered as given, while recording usage leaves the data
// home empty.
TEST(NoContainer, TraceStillLogsAndUsageDoesNothing) {
    auto sink = std::make_shared<platform::RecordingLogSink>();
    platform::setLogSink(sink);
    ExtensionTrace::Step("token: refreshed=false");
    AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::quickType);
    platform::setLogSink(nullptr);
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_EQ(sink->records()[0].rendered(true), "token: refreshed=false");
    EXPECT_TRUE(isEmptyFolder(noContainer.dataHome.path()));
}

// A key alone does not help: the source reports notSetUp, gives nothing back and requires the app
// to be unlocked.
TEST(NoContainer, ASourceWithAKeyIsNotSetUp) {
    AutofillSource source(SecretBytes(32, 1));
    EXPECT_EQ(source.unavailable(), AutofillSource::Unavailable::notSetUp);
    EXPECT_TRUE(source.records().empty());
    EXPECT_FALSE(source.containerKey());
    EXPECT_TRUE(source.spaces().empty());
    EXPECT_FALSE(source.canCreateEntries());
    EXPECT_TRUE(source.passkeys().empty());
    EXPECT_EQ(source.gate(), AutofillGate::appUnlockRequired);
}
