#pragma once

// What the tests of keelfill's saving share: keelfill run as the system runs it, over a projection of two workspaces
// whose server is a real HTTPS server on 127.0.0.1 that the container's trust list names.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill::test {

using keel::test::ProcessResult;

inline const SecretBytes workspaceKey(32, 0x5A);

class KeelfillSaving : public ::testing::Test {
protected:
    void SetUp() override { env.reseed(workspaces()); }

    // The two workspaces, "Acme" (cloud) and "Home" (server), their sessions with the server, and its certificate.
    test::ProjectionBuilder workspaces() const {
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        test::ProjectionBuilder projection;
        projection
            .space("business", {{"id", "W1"},
                                {"name", "Acme"},
                                {"userId", "u1"},
                                {"vaults",
                                 {{{"id", "V1"},
                                   {"name", "Personal"},
                                   {"canAdd", true},
                                   {"isHighSecurity", false},
                                   {"isPrivate", true}}}}})
            .space("zorvex",
                   {{"id", "Z1"},
                    {"name", "Home"},
                    {"userId", "u2"},
                    {"vaults", {{{"id", "ZV"}, {"name", "Main"}, {"canAdd", true}, {"isHighSecurity", false}}}}})
            .sessions(twoWorkspaceCredentials(server, workspaceKey))
            .trustedCertificate({{"host", "127.0.0.1"},
                                 {"port", server.port()},
                                 {"fingerprint", Certificates::fingerprint(certificates().selfPem)},
                                 {"expiresAt", now + 3600}});
        return projection;
    }

    ProcessResult run(std::vector<std::string> arguments, bool reveal = true) const {
        arguments.insert(arguments.begin(), {(keel::test::binDir() / "keelfill").string(), "--offscreen"});
        if (reveal)
            arguments.insert(arguments.begin() + 1, "--reveal");
        std::vector<std::string> environment{"VELLORAN_STATE_DIR=" + state.path().string()};
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        return keel::test::runProcess(arguments, {}, environment, 90);
    }
    static json::Value outcome(const ProcessResult& result) {
        const auto parsed = json::parse(result.out);
        EXPECT_TRUE(parsed) << "not one JSON text: " << result.out << result.err;
        return parsed.value_or(json::Value());
    }
    static std::string trace() { return keel::test::readFile(env.root() / "extension.log"); }

    // The one save the server received.
    Received saved() const {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? Received{} : requests.front();
    }

    static SecretString open(const std::string& base64Text, std::span<const std::uint8_t> key) {
        const auto cipher = base64::decode(base64Text);
        EXPECT_TRUE(cipher);
        const auto plain = VelloranCrypto::decrypt(cipher.value_or(Bytes{}), key);
        EXPECT_TRUE(plain) << "does not open with the key";
        return plain ? SecretString(plain->begin(), plain->end()) : SecretString();
    }

    // The workspaces with a seeded login in each of their password trees, both filling with `password`.
    json::Value seededProjection(const std::string& password) const {
        return workspaces()
            .vault("business-autofill", "u1", "V1",
                   json::Value::array(
                       {test::acmeLogin("M1", "Mail", "mail.example.com", test::userAndPassword("alice", password))}))
            .vault("zorvex-autofill", "u2", "ZV",
                   json::Value::array(
                       {{{"entryId", "G1"},
                         {"vaultId", "ZV"},
                         {"name", "Git"},
                         {"url", "git.home.test"},
                         {"data", {{"username", "bob"}, {"password", password}, {"isDecrypted", "true"}}}}}))
            .description();
    }
    // The request of a passkey for carol at shop.example.com, which opens the new-passkey form.
    static std::vector<std::string> passkeyRegistration() {
        return {"passkey-registration",
                "--rp",
                "shop.example.com",
                "--user",
                "carol",
                "--user-handle",
                "Y2Fyb2w",
                "--client-data-hash",
                std::string(64, 'a')};
    }
    // A new login saved into "Acme" through the form.
    ProcessResult saveIntoAcme() const {
        return run({"--timeout", "60", "--click", "Add entry", "--workspace", "Acme", "--type", "Username=new-user",
                    "--type", "Password=SECRET-typed", "--click", "Save", "passwords",
                    "https://www.new-site.test/join"});
    }
    // The password a fill for the host gives, or nothing.
    std::optional<std::string> fill(const std::string& host) const {
        const auto result = run({"fill", host});
        if (result.exitCode != 0)
            return std::nullopt;
        return outcome(result).value("password", "");
    }

    WorkspaceServer server{certificates().selfPem, certificates().selfKey};
    keel::test::TempDir state;
};

} // namespace keelfill::test
