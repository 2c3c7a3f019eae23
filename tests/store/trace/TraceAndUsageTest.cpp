/*
 * Tests ExtensionTrace::Step, which appends a UTC-timestamped line to a private trace file under
 * env.root() and sends the same text to the platform log sink. It also tests AutofillUsage, which
 * writes each record to its own file. The Trace fixture clears the environment and installs a
 * recording sink before each test, then removes the sink afterwards. The helpers read the results
 * back: lines splits file text, hasShape matches a pattern, usageFiles lists the usage files, and
 * utcToday gives the expected date.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "autofill/store/AutofillUsage.h"
#include "autofill/store/ExtensionTrace.h"
#include "platform/system_log/SystemLog.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace keelfill;
using keelfill::test::projection;

namespace {

using keelfill::test::env;

std::filesystem::path traceFile() {
    return env.root() / "extension.log";
}

// std::getline drops each '\n', and a final newline produces no empty last element, so the size
// equals the number of lines Step wrote.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Whether the text has the shape: '#' stands for a decimal digit, 'H' for an upper-case hexadecimal digit, any other
// character for itself.
bool hasShape(std::string_view text, std::string_view shape) {
    // For example, with shape "w#", the text "w3" fits and "wA" does not. 'H' accepts "0"-"9" and
    // "A"-"F" but not lower-case hex.
    const auto fits = [](char c, char s) {
        const bool digit = c >= '0' && c <= '9';
        return s == '#' ? digit : s == 'H' ? digit || (c >= 'A' && c <= 'F') : c == s;
    };
    // Each shape character stands for exactly one byte of text, so any difference in length is a
    // mismatch before any character is compared.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!fits(text[i], shape[i]))
            return false;
    return true;
}

// A trace line: the UTC time, then the step.
constexpr std::string_view kTimeShape = "####-##-##T##:##:##Z ";

std::vector<std::filesystem::path> usageFiles() {
    std::vector<std::filesystem::path> files;
    // With an error_code, a root that does not exist yet ends the iteration at once instead of
    // throwing, and the result is empty.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(env.root(), ec))
        if (e.path().filename().string().starts_with("usage-"))
            files.push_back(e.path());
    return files;
}

std::string utcToday() {
    // system_clock counts time since the Unix epoch in UTC, so flooring to whole days gives the
    // UTC date no matter what TZ is set to.
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{days};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

class Trace : public ::testing::Test {
protected:
    // Clearing first means no trace file is left from an earlier test. Installing a fresh sink
    // means records() holds only this test's lines.
    void SetUp() override {
        env.clear();
        platform::setLogSink(sink);
    }
    // Unsets the sink so that Step calls made after this test do not land in this fixture's
    // recording.
    void TearDown() override { platform::setLogSink(nullptr); }
    std::shared_ptr<platform::RecordingLogSink> sink = std::make_shared<platform::RecordingLogSink>();
};

TEST_F(Trace, FirstLineCreatesThePrivateFileAndGoesToTheLogAsPrivate) {
    ExtensionTrace::Step("silent fill: records=3 gate=open");
    ASSERT_TRUE(std::filesystem::exists(traceFile()));
    const auto written = lines(keel::test::readFile(traceFile()));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(hasShape(written[0], keel::test::joined(kTimeShape, "silent fill: records=3 gate=open"))) << written[0];
    // 0600 lets only the owner read and write the file, and 0700 does the same for the directory
    // that Step created.
    EXPECT_EQ(test::fileMode(traceFile()), 0600u);
    EXPECT_EQ(test::fileMode(env.root()), 0700u);

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subsystem, AutofillKeyStore::service);
    EXPECT_EQ(records[0].category, "extension");
    EXPECT_EQ(records[0].level, platform::LogLevel::info);
    EXPECT_EQ(records[0].privacy, platform::Privacy::privateText);
    EXPECT_EQ(records[0].rendered(true), "silent fill: records=3 gate=open");
    // Without private rendering the step text is hidden, so its content, such as "records=3", must
    // not appear.
    EXPECT_EQ(records[0].rendered(false).find("records=3"), std::string::npos);
}

TEST_F(Trace, FileStartsAfreshOncePastTheLimit) {
    std::filesystem::create_directories(env.root());
    // 32767 'x' bytes plus the newline make the file exactly 32768 bytes long before Step runs.
    keel::test::writeFile(traceFile(), keel::test::joined(std::string(32767, 'x'), "\n"));
    ExtensionTrace::Step("kept");
    auto written = lines(keel::test::readFile(traceFile()));
    ASSERT_EQ(written.size(), 2u); // exactly 32768 bytes: appended
    EXPECT_TRUE(written[1].ends_with(" kept"));

    // 32768 'x' bytes plus the newline make 32769 bytes, one past the size that was still appended
    // to. Step then starts the file over with only its own line.
    keel::test::writeFile(traceFile(), keel::test::joined(std::string(32768, 'x'), "\n"));
    ExtensionTrace::Step("fresh");
    written = lines(keel::test::readFile(traceFile()));
    ASSERT_EQ(written.size(), 1u); // 32769 bytes: replaced
    EXPECT_TRUE(written[0].ends_with(" fresh"));
}

// A link put in the trace file's place sends nothing to the file it points to and is not removed through, at any
// size of that file.
TEST_F(Trace, ALinkInPlaceOfTheFileIsNeitherWrittenThroughNorRemoved) {
    keel::test::TempDir outside;
    std::filesystem::create_directories(env.root());
    std::filesystem::create_symlink(outside.path() / "target", traceFile());
    // Size 0 takes the append path, and size 40000 is past the 32768-byte bound, so the
    // start-afresh path is checked on the link as well.
    for (const std::size_t size : {std::size_t{0}, std::size_t{40000}}) {
        keel::test::writeFile(outside.path() / "target", std::string(size, 'x'));
        ExtensionTrace::Step("through a link");
        EXPECT_TRUE(std::filesystem::is_symlink(traceFile())) << size;
        EXPECT_EQ(keel::test::readFile(outside.path() / "target"), std::string(size, 'x')) << size;
    }
    // A link to nowhere does not get its target created.
    std::filesystem::remove(outside.path() / "target");
    ExtensionTrace::Step("through a dangling link");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "target"));
    // Two steps in the loop plus the dangling-link step make three log records, even though the
    // file received none of them.
    EXPECT_EQ(sink->records().size(), 3u) << "the system log still gets every line";
}

TEST_F(Trace, ConcurrentWritersInSeveralProcessesLoseNoLine) {
    constexpr int processes = 4;
    constexpr int perProcess = 100;
    ExtensionTrace::Step("start");
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child writes its 100 lines and leaves through _exit, which skips atexit handlers and
        // the test framework's shutdown in the forked copy.
        if (pid == 0) {
            for (int i = 0; i < perProcess; ++i)
                ExtensionTrace::Step(fmt::format("w{} n{}", p, i));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed or exited non-zero would have lines missing for reasons other than
        // interleaving, so its status is checked here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto written = lines(keel::test::readFile(traceFile()));
    // The expected count is 1 + 4 × 100 = 401: the "start" line plus every child's lines.
    ASSERT_EQ(written.size(), 1u + processes * perProcess);
    std::set<std::string> seen;
    for (std::size_t i = 1; i < written.size(); ++i) {
        // "<time> w<writer> n<number>"
        const std::string_view line = written[i];
        // The search starts past the timestamp so that the " n" found is the one before the line
        // number. "w#" allows a single-digit writer, which holds because processes is 4.
        const auto number = line.find(" n", kTimeShape.size());
        ASSERT_TRUE(number != std::string_view::npos &&
                    hasShape(line.substr(0, number), keel::test::joined(kTimeShape, "w#")) &&
                    number + 2 < line.size() &&
                    hasShape(line.substr(number + 2), std::string(line.size() - number - 2, '#')))
            << written[i];
        // Dropping everything up to the first space leaves "w<p> n<i>". 400 distinct keys across
        // 400 lines shows that no line was lost, merged or repeated.
        seen.insert(written[i].substr(written[i].find(' ') + 1));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(processes * perProcess));
}

TEST(AutofillUsage, RawValues) {
    using AutofillUsage::Action;
    using AutofillUsage::Via;
    const std::pair<Action, const char*> actions[] = {{Action::fill, "Fill"},
                                                      {Action::newEntry, "NewEntry"},
                                                      {Action::passkeySignIn, "PasskeySignIn"},
                                                      {Action::passkeyCreated, "PasskeyCreated"},
                                                      {Action::cancelled, "Cancelled"}};
    for (const auto& [action, raw] : actions) {
        EXPECT_EQ(AutofillUsage::rawValue(action), raw);
        EXPECT_EQ(AutofillUsage::actionFromRawValue(raw), action);
    }
    EXPECT_EQ(AutofillUsage::rawValue(Via::quickType), "QuickType");
    EXPECT_EQ(AutofillUsage::viaFromRawValue("Picker"), Via::picker);
    // Lower-case spellings are rejected, so raw values are matched case-sensitively.
    EXPECT_FALSE(AutofillUsage::actionFromRawValue("fill"));
    EXPECT_FALSE(AutofillUsage::viaFromRawValue("picker"));
}

TEST(AutofillUsage, EachRecordIsItsOwnFileWithTheUtcDate) {
    env.clear();
    // A time zone far from UTC: the local date differs from the UTC date for half of every day.
    const char* saved = std::getenv("TZ");
    // getenv's pointer may be invalidated by the setenv below, so the old value is copied before
    // TZ is changed.
    const std::string savedTz = saved ? saved : "";
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::picker);
    AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::picker);
    AutofillUsage::record(AutofillUsage::Action::passkeyCreated, AutofillUsage::Via::quickType);
    // Computed while TZ is still changed, which shows that the expected date does not depend on
    // the local zone.
    const std::string today = utcToday();
    if (saved)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    const auto files = usageFiles();
    ASSERT_EQ(files.size(), 3u);
    std::multiset<std::string> contents;
    for (const auto& file : files) {
        // A random (version 4) UUID in upper case.
        const auto name = file.filename().string();
        // Index 25 is the first character after the fourth hyphen. In a version 4 UUID its variant
        // digit is 8, 9, A or B.
        EXPECT_TRUE(hasShape(name, "usage-HHHHHHHH-HHHH-4HHH-HHHH-HHHHHHHHHHHH.log") &&
                    std::string_view("89AB").find(name[25]) != std::string_view::npos)
            << file;
        EXPECT_EQ(test::fileMode(file), 0600u);
        contents.insert(keel::test::readFile(file));
    }
    // A multiset is used because the two identical Fill|Picker records must both be present. Each
    // file holds one "Action|Via|date" line.
    EXPECT_EQ(contents, (std::multiset<std::string>{"Fill|Picker|" + today + "\n", "Fill|Picker|" + today + "\n",
                                                    "PasskeyCreated|QuickType|" + today + "\n"}));
}

} // namespace
