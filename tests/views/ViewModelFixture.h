#pragma once

// For the view tests that drive real models: a projection written by the containing application's stand-in,
// manual queues, and the platform stand-ins the models reach (context, device owner, pasteboard).

#include <memory>

#include "autofill/support/Base64.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/pasteboard/RecordingPasteboard.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views::test {

struct ProjectionOptions {
    int gate = 0;
    bool secondWorkspace = false; // a zorvex workspace besides the cloud one
    bool tokens = true;           // the workspaces' sessions can save
};

// A cloud workspace "Acme" with a private vault and a team vault with two folders, optionally a zorvex workspace
// "Home"; three cloud logins (two for mail.example.com) and one zorvex login. Saves go to a closed port.
inline json::Value viewsProjection(const ProjectionOptions& options = {}) {
    const std::string passwordKey = base64::encode(Bytes(32, 0x61));
    const auto sealed = [](std::string text) { return json::Value{{"seal", text}, {"type", 1}}; };
    const auto login = [&](std::string id, std::string name, std::string url, std::string user, std::string secret) {
        return json::Value{{"id", id},
                           {"name", name},
                           {"url", url},
                           {"type", 1},
                           {"passwordKey", passwordKey},
                           {"corvel", "Acme (Personal)"},
                           {"data", {{"username", user}, {"password", sealed(secret)}}}};
    };
    json::Value acme{{"id", "W1"},
                     {"name", "Acme"},
                     {"url", "https://acme.example"},
                     {"userId", "u1"},
                     {"vaults",
                      {{{"id", "V1"}, {"name", "Personal"}, {"canAdd", true}, {"isPrivate", true}},
                       {{"id", "V2"},
                        {"name", "Team"},
                        {"canAdd", true},
                        {"folders",
                         {{{"id", "F1"}, {"name", "Banks"}, {"path", "Finance/Banks"}},
                          {{"id", "F2"}, {"name", "Shops"}, {"path", ""}}}}}}}};
    json::Value home{{"id", "Z1"},
                     {"name", "Home"},
                     {"url", "https://home.example"},
                     {"userId", "u2"},
                     {"vaults", {{{"id", "ZV"}, {"name", "Main"}, {"canAdd", true}}}}};
    const auto credential = [&](std::string id, std::string kind) {
        json::Value c{{"id", id}, {"kind", kind}, {"apiBase", "http://127.0.0.1:9/"}, {"url", "http://127.0.0.1:9/"}};
        if (options.tokens)
            c["accessToken"] = "token";
        return c;
    };
    json::Value spaces{{"business", {acme}}};
    json::Value credentials{{"workspaces", {credential("W1", "cloud")}}};
    if (options.secondWorkspace) {
        spaces["zorvex"] = json::Value::array({home});
        credentials["workspaces"].push_back(credential("Z1", "zorvex"));
    }
    return json::Value{
        {"gate", options.gate},
        {"spaces", spaces},
        {"credentials", credentials},
        {"vaults",
         {{{"tree", "business-autofill"},
           {"userId", "u1"},
           {"vaultId", "V1"},
           {"entries",
            {login("M1", "Mail", "mail.example.com", "alice", "mail-secret"),
             login("M2", "Mail backup", "mail.example.com", "bob", "bob-secret"),
             login("S1", "Shop", "shop.other.test", "carol", "shop-secret")}}},
          {{"tree", "zorvex-autofill"},
           {"userId", "u2"},
           {"vaultId", "ZV"},
           {"entries",
            {{{"entryId", "G1"},
              {"vaultId", "ZV"},
              {"name", "Git"},
              {"url", "git.home.example"},
              {"zorvex", "Home (Main)"},
              {"type", 1},
              {"data", {{"username", "dan"}, {"password", "git-secret"}, {"isDecrypted", "true"}}}}}}}}}};
}

class ModelViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        platform::DeviceOwner::setShared(owner);
        platform::Pasteboard::setGeneral(pasteboard);
        owner->setClock([q = queues.main] { return q->now(); });
    }
    void TearDown() override {
        platform::DeviceOwner::setShared(nullptr);
        platform::Pasteboard::setGeneral(nullptr);
    }

    // Writes the projection and opens a source over it.
    void seed(const ProjectionOptions& options = {}) { seedProjection(viewsProjection(options)); }
    void seedProjection(const json::Value& projection) {
        const auto& process = keelfill::test::projection();
        process.clear();
        const auto result = process.seed(projection);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        source = std::make_shared<AutofillSource>();
    }

    keelfill::test::ManualQueues queues;
    keelfill::test::TraceLines trace;
    std::shared_ptr<AutofillSource> source;
    std::shared_ptr<platform::ScriptedDeviceOwner> owner = std::make_shared<platform::ScriptedDeviceOwner>();
    std::shared_ptr<platform::RecordingPasteboard> pasteboard = std::make_shared<platform::RecordingPasteboard>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
};

} // namespace keelfill::views::test
