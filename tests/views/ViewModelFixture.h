#pragma once

// For the view tests that drive real models: a projection written by the containing application's stand-in,
// manual queues, and the platform stand-ins the models reach (context, device owner, pasteboard).

#include <memory>
#include <string>

#include <QWidget>

#include "autofill/provider/PasskeyRegistrationRequest.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/pasteboard/RecordingPasteboard.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"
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
    using namespace keelfill::test;
    json::Value acme = acmeWorkspace();
    acme["url"] = "https://acme.example";
    acme["vaults"].push_back({{"id", "V2"},
                              {"name", "Team"},
                              {"canAdd", true},
                              {"folders",
                               {{{"id", "F1"}, {"name", "Banks"}, {"path", "Finance/Banks"}},
                                {{"id", "F2"}, {"name", "Shops"}, {"path", ""}}}}});
    const json::Value home{{"id", "Z1"},
                           {"name", "Home"},
                           {"url", "https://home.example"},
                           {"userId", "u2"},
                           {"vaults", {{{"id", "ZV"}, {"name", "Main"}, {"canAdd", true}}}}};
    const auto session = [&](std::string id, std::string kind) {
        json::Value c{{"id", id}, {"kind", kind}, {"apiBase", "http://127.0.0.1:9/"}, {"url", "http://127.0.0.1:9/"}};
        if (options.tokens)
            c["accessToken"] = "token";
        return c;
    };
    ProjectionBuilder projection(options.gate);
    projection.space("business", acme).session(session("W1", "cloud"));
    if (options.secondWorkspace)
        projection.space("zorvex", home).session(session("Z1", "zorvex"));
    return projection
        .vault("business-autofill", "u1", "V1",
               {acmeLogin("M1", "Mail", "mail.example.com", userAndPassword("alice", "mail-secret")),
                acmeLogin("M2", "Mail backup", "mail.example.com", userAndPassword("bob", "bob-secret")),
                acmeLogin("S1", "Shop", "shop.other.test", userAndPassword("carol", "shop-secret"))})
        .vault("zorvex-autofill", "u2", "ZV",
               {{{"entryId", "G1"},
                 {"vaultId", "ZV"},
                 {"name", "Git"},
                 {"url", "git.home.example"},
                 {"zorvex", "Home (Main)"},
                 {"type", 1},
                 {"data", {{"username", "dan"}, {"password", "git-secret"}, {"isDecrypted", "true"}}}}})
        .description();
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

    // Shows a window at the forms' size, active, and lets the work it started run.
    void show(QWidget& view) {
        view.resize(480, 600);
        ASSERT_TRUE(showActive(view));
        queues.settle();
    }
    // A request to register a passkey for ann@example.com, as the system passes it on.
    static PasskeyRegistrationRequest passkeyRequest(std::string relyingParty = "example.com") {
        return PasskeyRegistrationRequest{std::move(relyingParty),
                                          "ann@example.com",
                                          "dXNlcg==",
                                          Bytes(32, 0x5A),
                                          {-7},
                                          std::string(platform::userVerificationDiscouraged)};
    }

    // Writes the projection and opens a source over it.
    void seed(const ProjectionOptions& options = {}) { seedProjection(viewsProjection(options)); }
    void seedProjection(const json::Value& projection) {
        keelfill::test::projection().reseed(projection);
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
