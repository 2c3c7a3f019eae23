/*
 * Shared fixture and helpers for the entry writer's tests: WriterTest pins the network wall clock,
 * builds a space, a credential and login and passkey drafts, and runs EntryWriter's asynchronous
 * saves to completion on its queues. A test builds drafts and a credential, calls save or
 * savePasskey against the fixture's HTTPS workspace server, then checks results through vaultFile,
 * open and tagOf. The space, credential and default drafts share ids ("W1", "V1", "user-1"), so a
 * save with defaults targets the space's writable personal vault.
 */
#pragma once

// What the entry writer's tests share: a workspace server, a cloud and a zorvex workspace with their credentials,
// and the drafts.

#include <string>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "tests/connectivity/ConnectivityFixture.h"
#include "tests/connectivity/ConnectivityTestSupport.h"

namespace keelfill::test {

// 2025-02-03 09:05:07 UTC.
inline constexpr std::int64_t saveTime = 1738573507;

inline const SecretBytes& workspaceKey() {
    // A fixed 32-byte key, built once and shared by every test; credential() hands it out
    // base64-encoded.
    static const SecretBytes key(32, 0x5A);
    return key;
}

class WriterTest : public ConnectivityFixture {
protected:
    // Runs the base fixture's setup first, then makes every wall-clock read during the test return
    // saveTime.
    void SetUp() override {
        ConnectivityFixture::SetUp();
        NetworkClock::setWallClock(
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(saveTime)); });
    }

    // Three vaults: V1 is writable and not high-security, HS is high-security, and NF sets only
    // its id, leaving its other fields at their defaults.
    AutofillSpace space() const {
        AutofillSpace s;
        s.name = "Acme";
        s.id = "W1";
        s.userId = "user-1";
        s.userName = "space-user";
        AutofillVault personal, secure, unflagged;
        personal.id = "V1";
        personal.name = "Personal";
        personal.isHighSecurity = false;
        personal.canAdd = true;
        secure.id = "HS";
        secure.name = "Vault";
        secure.isHighSecurity = true;
        unflagged.id = "NF";
        s.vaults = std::vector<AutofillVault>{personal, secure, unflagged};
        return s;
    }

    // Its user id and name differ from the space's ("cred-user"/"alice" against
    // "user-1"/"space-user"), so output shows which source was used; kind is "zorvex" only for
    // SpaceKind::zorvex, otherwise "cloud".
    WorkspaceCredential credential(SpaceKind kind) const {
        WorkspaceCredential c;
        c.id = "W1";
        c.kind = kind == SpaceKind::zorvex ? "zorvex" : "cloud";
        c.accessToken = "SECRET-ACCESS";
        c.apiBase = server.url("/api/");
        c.workspaceKey = base64::encode(workspaceKey());
        c.userName = "alice";
        c.userId = "cred-user";
        return c;
    }

    static EntryWriter::Draft draft(const std::string& vaultId = "V1") {
        // The password mixes a space, a slash, double quotes and a non-ASCII é, so any escaping or
        // encoding step along the save path is exercised.
        return EntryWriter::Draft{"Mail",
                                  "https://mail.example.com/login",
                                  "alice@example.com",
                                  SecretString("SECRET-Pa55 w/\"rd\u00e9"),
                                  vaultId,
                                  "Personal",
                                  std::string("F-1"),
                                  std::string("Work/Mail")};
    }

    static EntryWriter::PasskeyDraft passkeyDraft(const std::string& vaultId = "V1") {
        return EntryWriter::PasskeyDraft{"Example",
                                         "example.com",
                                         "alice",
                                         "example.com",
                                         "0F8FAD5B-D9CB-469F-A165-70867728950E",
                                         "dXNlci1oYW5kbGU=",
                                         SecretString("SECRET-PRIVATE-KEY-TEXT"),
                                         vaultId,
                                         "Personal"};
    }

    EntryWriter::SaveResult save(const EntryWriter::Draft& d, SpaceKind kind, const WorkspaceCredential& c) {
        // Blocks until EntryWriter calls done, handing it a fresh copy of testKey() as the local
        // key on each call.
        return await<EntryWriter::SaveResult>(queues, [&](auto done) {
            EntryWriter::save(d, space(), kind, c, SecretBytes(testKey()), std::move(done));
        });
    }
    std::optional<EntryWriter::Failure> savePasskey(const EntryWriter::PasskeyDraft& d, SpaceKind kind,
                                                    const WorkspaceCredential& c) {
        return await<std::optional<EntryWriter::Failure>>(queues, [&](auto done) {
            EntryWriter::savePasskey(d, space(), kind, c, SecretBytes(testKey()), std::move(done));
        });
    }

    // The objects of a local vault file, or nothing.
    static std::optional<std::vector<json::Value>> vaultFile(AutofillPaths::Tree tree, const std::string& vaultId,
                                                             const std::string& userId = "user-1") {
        // Dereferences the path lookup, so the tree, user and vault must resolve to a file path.
        return AutofillContainer::openRaw(*AutofillPaths::vaultFile(tree, userId, vaultId), testKey());
    }

    // Failures are recorded with EXPECT rather than ASSERT, so the test goes on and gets an empty
    // string when decoding or decryption fails.
    static std::string open(const std::string& base64Cipher, std::span<const std::uint8_t> key) {
        const auto cipher = base64::decode(base64Cipher);
        EXPECT_TRUE(cipher);
        const auto plain = cipher ? VelloranCrypto::decrypt(*cipher, key) : std::nullopt;
        EXPECT_TRUE(plain) << "does not open with the key";
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    }

    static std::string tagOf(std::span<const std::uint8_t> key) {
        std::uint8_t digest[SHA256_DIGEST_LENGTH];
        SHA256(key.data(), key.size(), digest);
        // The last five of the digest's 32 bytes (offsets 27 to 31), base64-encoded.
        return base64::encode(std::span<const std::uint8_t>(digest + 27, 5));
    }

    Queues queues;
    WorkspaceServer server{certificates().signedPem, certificates().signedKey};
};

// Accepts only 36 characters, with dashes at 8, 13, 18 and 23 and upper-case hex everywhere else;
// "0F8FAD5B-D9CB-469F-A165-70867728950E" passes, and its lower-cased form fails.
inline bool isUpperUuid(const std::string& id) {
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

inline std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace keelfill::test
