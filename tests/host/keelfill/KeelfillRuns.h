#pragma once

// Runs of keelfill for the tests of reads that miss part of the projection: how a fill or a picker ended, what was
// expected of it, and the fills of the logins of test::splitSiteRun at one moment.

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/store/source/SeedRace.h"
#include "tests/support/TestSupport.h"

namespace keelfill::test {

using Json = nlohmann::json;

// How a run of keelfill ended: its exit status and the one JSON text it printed (discarded when it printed none).
struct Ended {
    int exitCode = -1;
    Json outcome;
    std::string err;
};

inline const Json cancelledForThePicker{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}};

// What is expected of a fill.
enum class Expect {
    itsLoginOrCancelled, // the login asked for, with its password of one of the runs, or cancelled for the picker
    itsLogin,            // the login asked for, with its password of one of the runs
    cancelled,           // cancelled for the picker
};

// Whether the fill of `login` (by its id, or of its site when it has none) ended as expected; said without the
// password in a failure message.
inline testing::AssertionResult endedAs(const Ended& ended, const Login& login, Expect expect,
                                        const std::set<int>& runs) {
    const bool cancelled = ended.outcome == cancelledForThePicker;
    if (cancelled)
        return expect == Expect::itsLogin ? testing::AssertionFailure() << "it is cancelled"
                                          : testing::AssertionSuccess();
    if (!ended.outcome.is_object() || ended.outcome.value("outcome", "") != "password")
        return testing::AssertionFailure() << "it ends neither filled nor cancelled (exit status " << ended.exitCode
                                           << "): " << ended.outcome.value("outcome", "") << " " << ended.err;
    const auto user = ended.outcome.value("user", "");
    if (user != login.user)
        return testing::AssertionFailure() << "it fills the login of user " << user;
    if (expect == Expect::cancelled)
        return testing::AssertionFailure()
               << "it fills the login of user " << user << " where only a cancellation is right";
    for (const int run : runs)
        if (ended.outcome.value("password", "") == login.password + std::to_string(run))
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it fills " << user << " with a password of another run";
}

// Whether the identities published are those of the whole projection: each login's user and each passkey's relying
// party.
inline testing::AssertionResult publishedWhole(const std::string& published) {
    const auto identities = Json::parse(published, nullptr, false);
    if (!identities.is_object() || !identities.contains("identities") || !identities["identities"].is_array())
        return testing::AssertionFailure() << "no identities were published: " << published;
    std::multiset<std::string> found;
    for (const auto& identity : identities["identities"])
        found.insert(identity.value("kind", "") == "passkey" ? identity.value("relyingPartyIdentifier", "")
                                                             : identity.value("user", ""));
    for (const char* expected : {"cu1", "cu3", "zu1", "zu2", "shared.example", "solo.example"})
        if (!found.contains(expected))
            return testing::AssertionFailure() << "the identities published lack " << expected << ": " << published;
    return testing::AssertionSuccess();
}

// Runs keelfill, as `under` says (a program that starts it: a limit, fewer privileges), with a state folder of its own
// and the variables given ("NAME=value": another container, say).
class Keelfill {
public:
    explicit Keelfill(std::vector<std::string> under = {}, std::vector<std::string> environment = {})
        : under_(std::move(under)), environment_(std::move(environment)) {}

    Ended run(const std::vector<std::string>& arguments) const {
        auto argv = under_;
        argv.push_back((keel::test::binDir() / "keelfill").string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto environment = environment_;
        environment.push_back("VELLORAN_STATE_DIR=" + state_.path().string());
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        const auto result = keel::test::runProcess(argv, {}, environment, 120);
        return {result.exitCode, Json::parse(result.out, nullptr, false), result.err};
    }

    // The silent fill of the login's identity, as the system publishes it: its site, its user and its id; without the
    // id, the silent fill of its site.
    Ended fill(const Login& login, bool byId = true) const {
        std::vector<std::string> arguments{"--reveal", "fill", login.site};
        if (byId)
            arguments.insert(arguments.end(), {"--record", login.id, "--user", login.user});
        return run(arguments);
    }

    // The password picker opened for a site and left by the user: it publishes the identities when it reads the
    // projection whole. What the system's identity store then holds ("" for nothing).
    std::string openPicker() const {
        run({"--offscreen", "--timeout", "60", "--press", "escape", "passwords", "shared.example"});
        return published();
    }
    // The picker opened for the login's site, where the user picks its row.
    Ended pick(const Login& login) const {
        return run({"--offscreen", "--timeout", "60", "--reveal", "--select", login.id, "passwords", login.site});
    }
    std::string published() const {
        std::error_code ec;
        const auto file = state_ / "credential-identities.json";
        return std::filesystem::exists(file, ec) ? keel::test::readFile(file) : std::string();
    }

    const std::filesystem::path& state() const { return state_.path(); }

private:
    std::vector<std::string> under_;
    std::vector<std::string> environment_;
    keel::test::TempDir state_;
};

// The fills of one moment, made side by side, with a picker beside them when `identities` is given: each login by its
// id, as `each` expects, and the shared site, whose fill is always cancelled, and the site of one login, which fills it
// where `siteOfOne` says so.
inline void checkFills(const Keelfill& keelfill, const std::string& at, const std::set<int>& runs, Expect each,
                       Expect siteOfOne, const std::string* identities = nullptr) {
    std::vector<std::future<Ended>> byId;
    for (const auto& login : allLogins)
        byId.push_back(std::async(std::launch::async, [&] { return keelfill.fill(login); }));
    auto shared = std::async(std::launch::async, [&] { return keelfill.fill(c1, false); });
    auto one = std::async(std::launch::async, [&] { return keelfill.fill(z2, false); });
    std::optional<std::future<std::string>> picker;
    if (identities)
        picker = std::async(std::launch::async, [&] { return keelfill.openPicker(); });
    for (std::size_t i = 0; i < byId.size(); ++i)
        EXPECT_TRUE(endedAs(byId[i].get(), allLogins[i], each, runs)) << at << ", " << allLogins[i].id << " by its id";
    EXPECT_TRUE(endedAs(shared.get(), c1, Expect::cancelled, runs)) << at << ", the site of c1 and z1";
    EXPECT_TRUE(endedAs(one.get(), z2, siteOfOne, runs)) << at << ", the site of z2 alone";
    if (picker) {
        EXPECT_TRUE(picker->get() == *identities) << at << ": a picker opened then changed the published identities";
    }
}

// Each login of the logins given fills by its id, found in a tree read whole.
inline void checkFillByIdOf(const Keelfill& keelfill, std::span<const Login> logins, const std::string& at, int run) {
    for (const auto& login : logins)
        EXPECT_TRUE(endedAs(keelfill.fill(login), login, Expect::itsLogin, {run}))
            << at << ", " << login.id << " by its id, from the tree read whole";
}

// Every login of run `run` fills, the shared site's fill aside: the projection reads whole.
inline void checkWhole(const Keelfill& keelfill, const std::string& at, int run) {
    checkFills(keelfill, at, {run}, Expect::itsLogin, Expect::itsLogin);
}

// keelfill as an ordinary user: where the tests run as root, without the capabilities that let root pass permissions.
inline std::vector<std::string> asAnOrdinaryUser() {
    if (::geteuid() != 0)
        return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
}

} // namespace keelfill::test
