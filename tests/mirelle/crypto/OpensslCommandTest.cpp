// Our keys and signatures against the openssl command: what we write it reads, what it writes we read.

#include <gtest/gtest.h>

#include "crypto/EcKey.h"
#include "crypto/Ed25519Key.h"
#include "crypto/RsaKey.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"

using namespace mirelle::crypto;
using keel::test::readFile;
using keel::test::runProcess;
using keel::test::TempDir;
using keel::test::writeFile;
using mirelle::test::textBytes;

namespace {

// Copies raw bytes into a std::string, so they can be passed to writeFile and compared with
// readFile results.
template <class Bytes> std::string asString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A key of one algorithm seen through its common operations, so one table covers all four.
struct AnyKey {
    // The pkcs8 function returns SecureBytes, while the other two return plain byte vectors.
    std::function<Result<mirelle::SecureBytes>()> pkcs8;
    std::function<Result<std::vector<std::uint8_t>>()> spki;
    std::function<Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)> sign;
};

struct Algorithm {
    const char* name;
    // Appended after "openssl genpkey" to make a key of the same algorithm and size.
    std::vector<std::string> genpkeyArgs;
    const char* digest; // for pkeyutl -digest; empty for pure Ed25519
    // Implementations call value(), so a failed generation throws instead of returning an error.
    std::function<AnyKey()> generate;
    std::function<Result<AnyKey>(std::span<const std::uint8_t>)> fromPkcs8;
};

// Each lambda holds a copy of the shared_ptr. The one key stays alive for as long as any copy of
// the AnyKey exists, and all three functions act on it.
template <class K> AnyKey wrap(std::shared_ptr<K> key) {
    return AnyKey{[key] { return key->toPkcs8(); }, [key] { return key->toSpki(); },
                  [key](std::span<const std::uint8_t> m) { return key->sign(m); }};
}

// Runs the loader once. An error is passed on unchanged; a loaded key is moved into shared
// ownership and wrapped.
template <class K, class F> Result<AnyKey> load(F&& loader) {
    auto key = loader();
    if (!key)
        return std::unexpected(key.error());
    return wrap(std::make_shared<K>(std::move(*key)));
}

// Four entries. Each pairs the openssl arguments and digest name with our factory for the same
// curve or size.
std::vector<Algorithm> algorithms() {
    return {
        {"P-256",
         {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"},
         "sha256",
         [] { return wrap(std::make_shared<EcPrivateKey>(EcPrivateKey::generate(Curve::P256).value())); },
         [](std::span<const std::uint8_t> d) {
             // d is captured by reference. This works because load calls the loader before
             // returning, while d is still in scope.
             return load<EcPrivateKey>([&] { return EcPrivateKey::fromPkcs8(Curve::P256, d); });
         }},
        {"P-384",
         {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"},
         "sha384",
         [] { return wrap(std::make_shared<EcPrivateKey>(EcPrivateKey::generate(Curve::P384).value())); },
         [](std::span<const std::uint8_t> d) {
             return load<EcPrivateKey>([&] { return EcPrivateKey::fromPkcs8(Curve::P384, d); });
         }},
        {"Ed25519",
         {"-algorithm", "ED25519"},
         "",
         [] { return wrap(std::make_shared<Ed25519PrivateKey>(Ed25519PrivateKey::generate().value())); },
         [](std::span<const std::uint8_t> d) {
             return load<Ed25519PrivateKey>([&] { return Ed25519PrivateKey::fromPkcs8(d); });
         }},
        {"RSA-2048",
         {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"},
         "sha256",
         [] { return wrap(std::make_shared<RsaPrivateKey>(RsaPrivateKey::generate(2048).value())); },
         [](std::span<const std::uint8_t> d) {
             return load<RsaPrivateKey>([&] { return RsaPrivateKey::fromPkcs8(d); });
         }},
    };
}

void runOk(const std::vector<std::string>& argv) {
    auto r = runProcess(argv);
    // A fatal assertion here returns only from runOk, so the calling test keeps running after a
    // failed command. The message names the subcommand and includes its stderr.
    ASSERT_EQ(r.exitCode, 0) << argv[1] << ": " << r.err;
}

} // namespace

// gtest creates a new fixture for each test, so every test gets its own dir. Tests are skipped
// when openssl is not on the system.
class OpensslCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keel::test::haveProgram("openssl"))
            GTEST_SKIP() << "the openssl command is not installed";
    }
    TempDir dir;
};

TEST_F(OpensslCommand, ReadsOurKeysAndVerifiesOurSignatures) {
    const auto message = textBytes("authenticator data followed by the client data hash");
    // Written once and shared by all algorithms; key, sig and pub files are overwritten on each
    // pass.
    writeFile(dir / "msg", asString(message));
    for (const auto& alg : algorithms()) {
        SCOPED_TRACE(alg.name);
        AnyKey key = alg.generate();
        writeFile(dir / "key.der", asString(key.pkcs8().value()));
        writeFile(dir / "sig", asString(key.sign(message).value()));
        // The public key openssl derives from our PKCS#8 is the one we wrote as SubjectPublicKeyInfo.
        runOk({"openssl", "pkey", "-inform", "DER", "-in", (dir / "key.der").string(), "-pubout", "-outform", "DER",
               "-out", (dir / "pub.der").string()});
        EXPECT_EQ(readFile(dir / "pub.der"), asString(key.spki().value()));
        // With -rawin, openssl gets the message itself rather than a digest, so our signature must
        // cover the unhashed message.
        std::vector<std::string> verify = {"openssl",
                                           "pkeyutl",
                                           "-verify",
                                           "-pubin",
                                           "-keyform",
                                           "DER",
                                           "-inkey",
                                           (dir / "pub.der").string(),
                                           "-rawin",
                                           "-in",
                                           (dir / "msg").string(),
                                           "-sigfile",
                                           (dir / "sig").string()};
        // Only algorithms with a non-empty digest get -digest; Ed25519 signs the message directly.
        if (*alg.digest) {
            verify.push_back("-digest");
            verify.push_back(alg.digest);
        }
        auto r = runProcess(verify);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // Both the exit code and openssl's success text are required.
        EXPECT_NE(r.out.find("Signature Verified Successfully"), std::string::npos);
    }
}

// openssl makes a PEM key, converts it to unencrypted DER PKCS#8, and exports its public key. Our
// reader must load the DER and derive the same SubjectPublicKeyInfo.
TEST_F(OpensslCommand, WeReadItsPkcs8Keys) {
    for (const auto& alg : algorithms()) {
        SCOPED_TRACE(alg.name);
        std::vector<std::string> gen = {"openssl", "genpkey"};
        gen.insert(gen.end(), alg.genpkeyArgs.begin(), alg.genpkeyArgs.end());
        gen.insert(gen.end(), {"-out", (dir / "key.pem").string()});
        runOk(gen);
        runOk({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", (dir / "key.pem").string(), "-outform", "DER", "-out",
               (dir / "key.der").string()});
        runOk({"openssl", "pkey", "-in", (dir / "key.pem").string(), "-pubout", "-outform", "DER", "-out",
               (dir / "pub.der").string()});
        const auto der = readFile(dir / "key.der");
        auto key = alg.fromPkcs8(std::vector<std::uint8_t>(der.begin(), der.end()));
        ASSERT_TRUE(key.has_value()) << key.error().message;
        EXPECT_EQ(asString(key->spki().value()), readFile(dir / "pub.der"));
    }
}

// Converts through PKCS#8 DER and then -traditional to get a DER PKCS#1 key. Our PKCS#1 reader
// must load it and reproduce both the public key and the document.
TEST_F(OpensslCommand, WeReadItsPkcs1RsaKey) {
    runOk({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
           (dir / "key.pem").string()});
    runOk({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", (dir / "key.pem").string(), "-outform", "DER", "-out",
           (dir / "key8.der").string()});
    runOk({"openssl", "pkcs8", "-nocrypt", "-inform", "DER", "-in", (dir / "key8.der").string(), "-traditional",
           "-outform", "DER", "-out", (dir / "key1.der").string()});
    runOk({"openssl", "pkey", "-in", (dir / "key.pem").string(), "-pubout", "-outform", "DER", "-out",
           (dir / "pub.der").string()});
    const auto der = readFile(dir / "key1.der");
    auto key = RsaPrivateKey::fromPkcs1(std::vector<std::uint8_t>(der.begin(), der.end()));
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(asString(key->toSpki().value()), readFile(dir / "pub.der"));
    // Our PKCS#1 of the same key is the same document.
    EXPECT_EQ(asString(key->toPkcs1().value()), der);
}
