// What libmirelle.so lets programs see: exactly the C functions of mirelle.h and the C++ interface of
// mirelle/include, and nothing of the libraries it is built on.

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using keel::test::readFile;
using keel::test::runProcess;
using keel::test::sourceDir;

struct DynamicSymbols {
    std::set<std::string> c;   // names as they stand (extern "C")
    std::set<std::string> cxx; // demangled
};

std::string demangle(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : mangled;
}

// The symbols the library defines in its dynamic symbol table (nm -D), or those it takes from others.
DynamicSymbols dynamicSymbols(const char* option) {
    const auto nm = runProcess({"nm", "-D", option, "--format=posix", MIRELLE_SHARED_LIBRARY});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    DynamicSymbols symbols;
    std::istringstream lines(nm.out);
    std::string name, type, rest;
    while (lines >> name >> type && std::getline(lines, rest)) {
        name = name.substr(0, name.find('@')); // imported names carry their version: EVP_Digest@OPENSSL_3.0.0
        (name.starts_with("_Z") ? symbols.cxx.insert(demangle(name)) : symbols.c.insert(name));
    }
    return symbols;
}

// Every declaration of mirelle.h ends in "MIRELLE_NOEXCEPT;"; the name is the identifier before its argument list
// (whose arguments hold no parentheses).
std::set<std::string> headerFunctions() {
    const std::string header = readFile(sourceDir() / "mirelle/include/mirelle.h");
    const auto isNameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::set<std::string> names;
    for (auto at = header.find("MIRELLE_NOEXCEPT;"); at != std::string::npos;
         at = header.find("MIRELLE_NOEXCEPT;", at + 1)) {
        auto end = header.rfind('(', at);
        while (end > 0 && std::isspace(static_cast<unsigned char>(header[end - 1])))
            --end;
        auto begin = end;
        while (begin > 0 && isNameCharacter(header[begin - 1]))
            --begin;
        names.insert(header.substr(begin, end - begin));
    }
    return names;
}

std::set<std::string> listedCxxSymbols() {
    std::istringstream lines(readFile(sourceDir() / "tests/mirelle/install/exported-cxx-symbols.txt"));
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && !line.starts_with('#'))
            listed.insert(line);
    return listed;
}

// The lines of `a` that `b` lacks, one a line, for failure messages.
std::string missingFrom(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string text;
    for (const auto& item : a)
        if (!b.contains(item))
            text += "  " + item + "\n";
    return text;
}

TEST(MirelleExports, CFunctionsAreThoseOfTheHeader) {
    const auto declared = headerFunctions();
    ASSERT_GT(declared.size(), 40u) << "mirelle.h did not read as expected";
    const auto exported = dynamicSymbols("--defined-only").c;
    EXPECT_EQ(exported, declared) << "declared in mirelle.h but not exported:\n"
                                  << missingFrom(declared, exported) << "exported but not declared in mirelle.h:\n"
                                  << missingFrom(exported, declared);
}

TEST(MirelleExports, CxxSymbolsAreTheListedInterface) {
    const auto listed = listedCxxSymbols();
    const auto exported = dynamicSymbols("--defined-only").cxx;
    EXPECT_EQ(exported, listed) << "exported-cxx-symbols.txt lists what the library does not export:\n"
                                << missingFrom(listed, exported) << "the library exports what the list lacks:\n"
                                << missingFrom(exported, listed);
    for (const auto& symbol : exported) {
        const bool ours = symbol.starts_with("mirelle::") || symbol.starts_with("typeinfo for mirelle::") ||
                          symbol.starts_with("typeinfo name for mirelle::") ||
                          symbol.starts_with("vtable for mirelle::");
        EXPECT_TRUE(ours) << symbol;
    }
}

TEST(MirelleExports, NothingOfTheLibrariesItIsBuiltOn) {
    const auto exported = dynamicSymbols("--defined-only");
    for (const auto& name : exported.c)
        for (const char* prefix : {"EVP_", "OPENSSL_", "OSSL_", "CRYPTO_", "BN_", "EC_", "ECDSA_", "RSA_", "X509",
                                   "ASN1_", "d2i_", "i2d_", "ERR_", "sodium_", "crypto_", "randombytes_"})
            EXPECT_FALSE(name.starts_with(prefix)) << name;
    for (const auto& name : exported.cxx)
        for (const char* library : {"fmt::", "nlohmann::", "std::"})
            EXPECT_FALSE(name.starts_with(library) || name.find(std::string(" for ") + library) != std::string::npos)
                << name;
    // OpenSSL and libsodium are used from their own shared libraries, not carried inside this one.
    const auto imported = dynamicSymbols("--undefined-only").c;
    EXPECT_TRUE(imported.contains("EVP_DigestVerify"));
    EXPECT_TRUE(imported.contains("crypto_sign_verify_detached"));
}

} // namespace
