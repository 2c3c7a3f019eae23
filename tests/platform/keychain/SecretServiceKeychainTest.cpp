// The Secret Service backend against a real GNOME Keyring daemon on a private D-Bus session bus that the test
// starts itself, with its own home folder, so the user's keyring is never touched.

#include <csignal>
#include <sstream>
#include <sys/wait.h>
#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/support/TestSupport.h"

void checkKeychainContractForSecretService(platform::Keychain& k);

// libsecret loses a few bytes for each item it looks up, inside GIO's asynchronous object set-up; nothing our code
// holds or could free. The full stack is needed to match that frame (GLib has no frame pointers).
extern "C" const char* __lsan_default_suppressions() { return "leak:secret_item_new_for_dbus_path\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

class SecretService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"})
            ASSERT_TRUE(keel::test::haveProgram(program)) << program << " is missing: run scripts/setup";
        home_ = new keel::test::TempDir();
        const auto runtime = *home_ / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        for (const auto& [name, value] : {std::pair{"HOME", home_->path()}, {"XDG_DATA_HOME", *home_ / "data"},
                                          {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", *home_ / "config"}})
            ::setenv(name, value.c_str(), 1);

        auto bus = keel::test::runProcess({"dbus-daemon", "--session", "--fork", "--print-address=1",
                                           "--print-pid=1", "--nopidfile"});
        ASSERT_EQ(bus.exitCode, 0) << bus.err;
        std::istringstream lines(bus.out);
        std::string address, pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        busPid_ = std::stoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // An empty password creates and unlocks the "login" collection on first start.
        auto keyring = keel::test::runProcess({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, "\n");
        ASSERT_EQ(keyring.exitCode, 0) << keyring.err;
    }

    static void TearDownTestSuite() {
        if (busPid_ > 0)
            ::kill(busPid_, SIGTERM); // the keyring daemon leaves with its bus
        delete home_;
        home_ = nullptr;
    }

    static inline keel::test::TempDir* home_ = nullptr;
    static inline int busPid_ = -1;
};

TEST_F(SecretService, KeepsTheKeychainContract) {
    platform::SecretServiceKeychain k;
    checkKeychainContractForSecretService(k);
}

TEST_F(SecretService, GroupedAndUngroupedItemsStaySeparate) {
    platform::SecretServiceKeychain k;
    const platform::KeychainQuery grouped{"svc.sep", "acct", "GROUP.one"}, plain{"svc.sep", "acct", std::nullopt};
    const std::string a = "grouped", b = "plain";
    ASSERT_EQ(k.addGenericPassword(grouped, {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}),
              platform::errSecSuccess);
    ASSERT_EQ(k.addGenericPassword(plain, {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}),
              platform::errSecSuccess);
    const auto read = k.copyGenericPassword(grouped);
    EXPECT_EQ(std::string(read.data.begin(), read.data.end()), "grouped");
    EXPECT_EQ(k.deleteGenericPassword(plain), platform::errSecSuccess);
}

TEST(SecretServiceWithoutBus, ReportsNoKeychain) {
    // Run in a child so the environment change stays there.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        platform::SecretServiceKeychain k;
        const auto read = k.copyGenericPassword({"svc", "acct", std::nullopt});
        ::_exit(read.status == platform::errSecNotAvailable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
