#pragma once

// A projection for the picker tests: cloud and zorvex records with and without passwords and one-time codes, a
// server-held record, one workspace.

#include <gtest/gtest.h>

#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/pasteboard/RecordingPasteboard.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill::test {

// The RFC 6238 SHA-1 seed; with a period of a billion seconds the code changes once in 31 years.
inline constexpr const char* stableTotp = "otpauth://totp/Mail:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                                          "&period=1000000000";

inline json::Value pickerProjection(int gate) {
    return ProjectionBuilder(gate)
        .space("business", acmeWorkspace())
        .session({{"id", "W1"}, {"accessToken", "token"}, {"apiBase", ""}})
        .vault("business-autofill", "u1", "V1",
               {acmeLogin("M1", "Mail", "mail.alpha.test",
                          {{"username", "alice"}, {"password", sealed("mail-secret")}, {"url", stableTotp}}),
                acmeLogin("M2", "Mail backup", "mail.alpha.test", userAndPassword("bob", "bob-secret")),
                acmeLogin("S1", "Shop", "shop.beta.test", userAndPassword("carol", "shop-secret")),
                acmeLogin("C1", "Codes only", "codes.gamma.test", {{"username", "dan"}, {"url", stableTotp}}),
                acmeLogin("B1", "Broken code", "broken.delta.test",
                          {{"username", "eve"}, {"url", "otpauth://totp/x?secret=0189"}}),
                acmeLogin("H1", "Held", "held.epsilon.test", {{"username", "fay"}, {"resolvePassword", "R-1"}})});
}

} // namespace keelfill::test
