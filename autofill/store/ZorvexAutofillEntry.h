#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// A vault entry of a self-hosted (zorvex) workspace. It carries no field keys: only values that its data object
// marks as plain can be used, or a password fetched from the server.
struct ZorvexAutofillEntry {
    std::optional<std::string> name;
    std::optional<SecretString> data;  // holds plain secrets, so it wipes itself
    std::optional<std::string> zorvex; // workspace label "<workspace> (<vault>)"
    std::optional<std::string> vaultId;
    std::optional<std::string> entryId;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> subtype;
    std::optional<std::string> url;
    std::optional<std::string> serverId;
    std::optional<std::string> serverUrl;
    std::optional<std::string> serverVersion;
    std::optional<std::string> serverName;
    std::optional<std::string> serverUserId;
    std::optional<std::string> userHandle;
    std::optional<std::string> username;
    std::optional<SecretString> privateKey; // plain, so it wipes itself
    std::optional<std::string> passkeyID;
    std::optional<std::string> customImageId;
    std::optional<std::string> iconCacheDomain;
    std::optional<std::string> imageName;
    std::optional<std::string> otpApplication;
};

KEELFILL_JSON_FIELDS(ZorvexAutofillEntry, name, data, zorvex, vaultId, entryId, type, subtype, url, serverId, serverUrl,
                     serverVersion, serverName, serverUserId, userHandle, username, privateKey, passkeyID,
                     customImageId, iconCacheDomain, imageName, otpApplication)

} // namespace keelfill
