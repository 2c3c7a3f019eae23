// Mirelle as a program outside this tree gets it: installed by `cmake --install` into a temporary prefix, each
// public header compiled on its own against that prefix alone, and the examples of mirelle/examples built against it
// with pkg-config (shared and static) and with find_package, then run.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using keel::test::ProcessResult;
using keel::test::runProcess;
using keel::test::sourceDir;
using keel::test::TempDir;

const fs::path kExamples = sourceDir() / "mirelle/examples";

// Installs the library's component of this build under prefix.
void install(const fs::path& prefix) {
    const auto result = runProcess(
        {MIRELLE_CMAKE, "--install", MIRELLE_BUILD_DIR, "--prefix", prefix.string(), "--component", "mirelle"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
}

ProcessResult shell(const std::string& command, const std::vector<std::string>& env = {}) {
    return runProcess({"/bin/sh", "-c", command}, {}, env, 240);
}

std::string pkgConfigPath(const fs::path& prefix) {
    return "PKG_CONFIG_PATH=" + (prefix / MIRELLE_LIBDIR / "pkgconfig").string();
}

// Builds one example with a compiler command line ending in the flags pkg-config gives.
void buildWithPkgConfig(const std::string& compiler, const std::string& extraFlags, const char* source,
                        const fs::path& output, const std::string& pkgConfigArguments, const fs::path& prefix) {
    const auto command = compiler + " " + extraFlags + " " + (kExamples / source).string() + " -o " + output.string() +
                         " $(pkg-config " + pkgConfigArguments + ")";
    const auto built = shell(command, {pkgConfigPath(prefix)});
    ASSERT_EQ(built.exitCode, 0) << command << "\n" << built.out << built.err;
}

// What the C example prints when every step worked.
void expectCExampleWorked(const ProcessResult& run) {
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("passkey created: attestation object of "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("assertion signed: authenticator data of 37 bytes, signature of "), std::string::npos)
        << run.out;
    const auto code = run.out.find("TOTP code: ");
    ASSERT_NE(code, std::string::npos) << run.out;
    const auto digits = run.out.substr(code + 11, 7);
    EXPECT_TRUE(digits.size() == 7 && digits.back() == '\n' &&
                std::all_of(digits.begin(), digits.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
        << run.out;
}

void expectCxxExampleWorked(const ProcessResult& run) {
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("registration verified: COSE algorithm "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sign-in verified: sign count 0"), std::string::npos) << run.out;
}

std::set<std::string> headersUnder(const fs::path& root) {
    std::set<std::string> headers;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".h")
            headers.insert(entry.path().lexically_relative(root).string());
    return headers;
}

TEST(MirelleInstall, EveryPublicHeaderIsInstalledAndCompilesOnItsOwn) {
    TempDir tmp;
    const auto prefix = tmp / "prefix";
    ASSERT_NO_FATAL_FAILURE(install(prefix));
    const auto includeDir = prefix / MIRELLE_INCLUDEDIR;
    const auto headers = headersUnder(includeDir);
    // What the source tree declares public, and nothing of the library's own headers.
    EXPECT_EQ(headers, headersUnder(sourceDir() / "mirelle/include"));

    // Only the prefix on the include path: a header that leans on another one it does not include, or on a header
    // that was not installed, fails here. The C header also compiles as C.
    const std::string flags = " -fsyntax-only -Wall -Wextra -Werror -I" + includeDir.string() + " -";
    std::vector<std::pair<std::string, std::string>> compilations; // (what, command line)
    for (const auto& header : headers)
        compilations.emplace_back(header, keel::test::joined(MIRELLE_CXX_COMPILER, " -std=c++23 -x c++", flags));
    compilations.emplace_back("mirelle.h", keel::test::joined(MIRELLE_C_COMPILER, " -std=c11 -pedantic -x c", flags));

    // Three compilers at a time, like the rest of the build.
    std::vector<ProcessResult> results(compilations.size());
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i = next++; i < compilations.size(); i = next++)
            results[i] = runProcess({"/bin/sh", "-c", compilations[i].second},
                                    "#include <" + compilations[i].first + ">\n", {}, 120);
    };
    std::vector<std::jthread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back(work);
    workers.clear();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].exitCode, 0) << compilations[i].first << " alone:\n" << results[i].err;
}

TEST(MirelleInstall, ExamplesBuildWithPkgConfigAndRun) {
    TempDir tmp;
    const auto prefix = tmp / "prefix";
    ASSERT_NO_FATAL_FAILURE(install(prefix));
    ASSERT_NO_FATAL_FAILURE(buildWithPkgConfig(MIRELLE_C_COMPILER, "", "passkey_and_totp.c", tmp / "c_example",
                                               "--cflags --libs mirelle", prefix));
    ASSERT_NO_FATAL_FAILURE(buildWithPkgConfig(MIRELLE_CXX_COMPILER, "-std=c++23", "relying_party.cpp",
                                               tmp / "cxx_example", "--cflags --libs mirelle libcrypto", prefix));
    // The prefix is no system folder, so the loader is told where the shared library is.
    const std::string libraryPath = "LD_LIBRARY_PATH=" + (prefix / MIRELLE_LIBDIR).string();
    expectCExampleWorked(runProcess({(tmp / "c_example").string()}, {}, {libraryPath}));
    expectCxxExampleWorked(runProcess({(tmp / "cxx_example").string()}, {}, {libraryPath}));
}

// Where only the static library is installed, the flags `pkg-config --static` gives are all the C example needs,
// although the library is C++ and uses OpenSSL, libsodium and libfmt.
TEST(MirelleInstall, StaticLinkingNeedsNoFlagBeyondPkgConfig) {
    TempDir tmp;
    const auto installed = tmp / "installed";
    ASSERT_NO_FATAL_FAILURE(install(installed));
    const auto prefix = tmp / "static-only";
    fs::copy(installed, prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(prefix / MIRELLE_LIBDIR))
        if (entry.path().filename().string().starts_with("libmirelle.so"))
            fs::remove(entry.path());
    ASSERT_TRUE(fs::exists(prefix / MIRELLE_LIBDIR / "libmirelle.a"));

    ASSERT_NO_FATAL_FAILURE(buildWithPkgConfig(MIRELLE_C_COMPILER, "", "passkey_and_totp.c", tmp / "c_example",
                                               "--cflags --libs --static mirelle", prefix));
    expectCExampleWorked(runProcess({(tmp / "c_example").string()}));
}

TEST(MirelleInstall, ExamplesBuildWithFindPackageAndRun) {
    TempDir tmp;
    const auto prefix = tmp / "prefix";
    ASSERT_NO_FATAL_FAILURE(install(prefix));
    const auto build = tmp / "build";
    const auto configured =
        runProcess({MIRELLE_CMAKE, "-G", MIRELLE_GENERATOR, "-DCMAKE_MAKE_PROGRAM=" MIRELLE_MAKE_PROGRAM,
                    "-DCMAKE_C_COMPILER=" MIRELLE_C_COMPILER, "-DCMAKE_CXX_COMPILER=" MIRELLE_CXX_COMPILER,
                    "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-S", kExamples.string(), "-B", build.string()},
                   {}, {}, 240);
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const auto built = runProcess({MIRELLE_CMAKE, "--build", build.string()}, {}, {}, 240);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    // The package's target carries the library's folder into the programs' run path: no LD_LIBRARY_PATH here.
    expectCExampleWorked(runProcess({(build / "passkey_and_totp").string()}));
    expectCxxExampleWorked(runProcess({(build / "relying_party").string()}));
}

} // namespace
