#pragma once

// Descriptions of projections for keelfill-seed, the containing application's stand-in, which writes them as the
// application does: the workspaces, their sessions, and vault files whose entries' secret fields it seals with the
// entry's key. One builder for every suite that needs a projection, so that each says only what its cases differ in.

#include <string>
#include <utility>

#include "autofill/support/Json.h"

namespace keelfill::test {

// The entry key the logins below are sealed with: base64 of 32 bytes of 0x61.
inline constexpr const char* loginKey = "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE=";

// A field that keelfill-seed seals with its entry's key.
inline json::Value sealed(std::string text, int type = 1) {
    return {{"seal", std::move(text)}, {"type", type}};
}

// A cloud login (type 1) sealed with loginKey; data holds its fields ("username", "password", "url", ...).
inline json::Value login(std::string id, std::string name, std::string url, json::Value data) {
    return {{"id", std::move(id)}, {"name", std::move(name)}, {"url", std::move(url)},
            {"type", 1},           {"passwordKey", loginKey}, {"data", std::move(data)}};
}

// A cloud login with a user name and a sealed password, listed under the vault "Acme (Personal)".
inline json::Value acmeLogin(std::string id, std::string name, std::string url, json::Value data) {
    auto entry = login(std::move(id), std::move(name), std::move(url), std::move(data));
    entry["corvel"] = "Acme (Personal)";
    return entry;
}

// The user name and sealed password of a login's data.
inline json::Value userAndPassword(std::string user, std::string password) {
    return {{"username", std::move(user)}, {"password", sealed(std::move(password))}};
}

// A zorvex login of the vault: its password lies in the projection as it is.
inline json::Value zorvexLogin(std::string id, std::string vaultId, std::string name, std::string url, std::string user,
                               std::string password) {
    return {{"entryId", std::move(id)},
            {"vaultId", std::move(vaultId)},
            {"name", std::move(name)},
            {"url", std::move(url)},
            {"data", {{"username", std::move(user)}, {"password", std::move(password)}, {"isDecrypted", "true"}}}};
}

// The cloud workspace most projections hold: "Acme" (W1) of user u1, with its private vault "Personal" (V1).
inline json::Value acmeWorkspace() {
    return {{"id", "W1"},
            {"name", "Acme"},
            {"userId", "u1"},
            {"vaults", {{{"id", "V1"}, {"name", "Personal"}, {"canAdd", true}, {"isPrivate", true}}}}};
}

class ProjectionBuilder {
public:
    explicit ProjectionBuilder(int gate = 0) : description_{{"gate", gate}} {}

    // A workspace of a kind ("business" or "zorvex").
    ProjectionBuilder& space(const std::string& kind, json::Value workspace) {
        description_["spaces"][kind].push_back(std::move(workspace));
        return *this;
    }
    // A workspace's session, which saves and server-held passwords use.
    ProjectionBuilder& session(json::Value workspace) {
        description_["credentials"]["workspaces"].push_back(std::move(workspace));
        return *this;
    }
    // The sessions of every workspace at once ({"workspaces": [...]}).
    ProjectionBuilder& sessions(json::Value credentials) {
        description_["credentials"] = std::move(credentials);
        return *this;
    }
    // A certificate the user chose to trust for a host and port.
    ProjectionBuilder& trustedCertificate(json::Value certificate) {
        description_["trustedCertificates"]["certificates"].push_back(std::move(certificate));
        return *this;
    }
    // A vault file of a tree ("business-autofill", "zorvex-autofill-passkeys", ...).
    ProjectionBuilder& vault(std::string tree, std::string userId, std::string vaultId, json::Value entries) {
        description_["vaults"].push_back({{"tree", std::move(tree)},
                                          {"userId", std::move(userId)},
                                          {"vaultId", std::move(vaultId)},
                                          {"entries", std::move(entries)}});
        return *this;
    }
    // The entries of the n-th vault file, to add to.
    json::Value& entries(std::size_t vault) { return description_["vaults"][vault]["entries"]; }

    const json::Value& description() const { return description_; }
    operator const json::Value&() const { return description_; }

private:
    json::Value description_;
};

} // namespace keelfill::test
