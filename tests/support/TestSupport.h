#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace keel::test {

// A fresh folder under $TMPDIR (else /tmp), or under the folder given, removed with everything in it when the object
// goes away.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& under);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The public test vectors beside the checkout, when they are there.
std::optional<std::filesystem::path> testdataDir();
std::filesystem::path sourceDir();
// Where the build puts programs and the cipher stand-in.
std::filesystem::path binDir();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

struct ProcessResult {
    int exitCode = -1; // the signal number, negated, when the program was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with the given standard input and extra environment
// ("NAME=value"), and collects its output. Gives up and kills the program after timeoutSeconds.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60);

// A program run in the background, for tests of what meets it while it runs: its standard input is empty and its
// output goes to files. Killed when the object goes away before it ended.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Waits until the program stops itself (SIGSTOP); false when it ended instead.
    bool waitUntilStopped();
    // Continues the stopped program.
    void resume();
    // Whether it has ended, without waiting.
    bool ended();
    // What it has written to its standard error so far.
    std::string err() const;
    // Waits for it to end.
    ProcessResult finish();

private:
    TempDir dir_;
    int pid_ = -1;
    std::optional<int> status_; // once it ended
};

// The texts one after the other. g++ 12 takes some chains of `std::string + "..."` at -O2 for writes past the end of
// a string (a false -Warray-bounds); one string appended to in place is not.
template <class... Texts> std::string joined(const Texts&... texts) {
    std::string out;
    (out.append(std::string_view(texts)), ...);
    return out;
}

// True when the named program can be run (found in PATH or an existing path).
bool haveProgram(const std::string& name);

} // namespace keel::test

// Skips the current test, saying why, when the public test data is missing.
#define KEEL_TESTDATA_OR_SKIP(var)                                                                                     \
    const auto var##_opt = ::keel::test::testdataDir();                                                                \
    if (!var##_opt)                                                                                                    \
        GTEST_SKIP() << "public test data folder not found (" KEEL_TESTDATA_DIR "); skipping the vector cases";        \
    const std::filesystem::path var = *var##_opt
