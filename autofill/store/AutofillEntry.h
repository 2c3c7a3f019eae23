#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// A vault entry of a cloud workspace, as the cloud trees hold it. Every key optional; secrets live in "data" (a
// JSON object written as text) as plain texts or sealed field envelopes, opened with the three field keys. The data
// text, the keys and the private key wipe themselves.
struct AutofillEntry {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<SecretString> data;
    std::optional<std::string> corvel; // workspace label "<workspace> (<vault>)"
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> subtype; // 66: a passkey
    std::optional<std::string> url;
    std::optional<SecretString> sensitiveKey;
    std::optional<SecretString> passwordKey;
    std::optional<SecretString> personalKey;
    std::optional<std::string> userHandle;
    std::optional<std::string> username;
    std::optional<SecretString> privateKey; // a sealed field envelope
    std::optional<std::string> passkeyID;
    std::optional<std::string> customImageId;
    std::optional<std::string> iconCacheDomain;
    std::optional<std::string> imageName;
    std::optional<std::string> otpApplication;
};

KEELFILL_JSON_FIELDS(AutofillEntry, id, name, data, corvel, type, subtype, url, sensitiveKey, passwordKey, personalKey,
                     userHandle, username, privateKey, passkeyID, customImageId, iconCacheDomain, imageName,
                     otpApplication)

} // namespace keelfill
