#pragma once

// A projection for the picker tests: cloud and zorvex records with and without passwords and one-time codes, a
// server-held record, one workspace.

#include <gtest/gtest.h>

#include "autofill/support/Base64.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/pasteboard/RecordingPasteboard.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/StoreTestSupport.h"

namespace keelfill::test {

// The RFC 6238 SHA-1 seed; with a period of a billion seconds the code changes once in 31 years.
inline constexpr const char* stableTotp = "otpauth://totp/Mail:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                                          "&period=1000000000";

inline json::Value pickerProjection(int gate) {
    const std::string passwordKey = base64::encode(Bytes(32, 0x61));
    auto login = [&](std::string id, std::string name, std::string url, json::Value data) {
        return json::Value{{"id", id},
                           {"name", name},
                           {"url", url},
                           {"type", 1},
                           {"passwordKey", passwordKey},
                           {"corvel", "Acme (Personal)"},
                           {"data", data}};
    };
    auto sealed = [](std::string text) { return json::Value{{"seal", text}, {"type", 1}}; };
    return json::Value{
        {"gate", gate},
        {"spaces",
         {{"business",
           {{{"id", "W1"},
             {"name", "Acme"},
             {"userId", "u1"},
             {"vaults", {{{"id", "V1"}, {"name", "Personal"}, {"canAdd", true}, {"isPrivate", true}}}}}}}}},
        {"credentials", {{"workspaces", {{{"id", "W1"}, {"accessToken", "token"}, {"apiBase", ""}}}}}},
        {"vaults",
         {{{"tree", "business-autofill"},
           {"userId", "u1"},
           {"vaultId", "V1"},
           {"entries",
            {login("M1", "Mail", "mail.alpha.test",
                   {{"username", "alice"}, {"password", sealed("mail-secret")}, {"url", stableTotp}}),
             login("M2", "Mail backup", "mail.alpha.test", {{"username", "bob"}, {"password", sealed("bob-secret")}}),
             login("S1", "Shop", "shop.beta.test", {{"username", "carol"}, {"password", sealed("shop-secret")}}),
             login("C1", "Codes only", "codes.gamma.test", {{"username", "dan"}, {"url", stableTotp}}),
             login("B1", "Broken code", "broken.delta.test",
                   {{"username", "eve"}, {"url", "otpauth://totp/x?secret=0189"}}),
             login("H1", "Held", "held.epsilon.test", {{"username", "fay"}, {"resolvePassword", "R-1"}})}}}}}};
}

} // namespace keelfill::test
