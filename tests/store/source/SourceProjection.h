/*
 * Builds the shared test projection as JSON text, swaps two key placeholders for base64 key
 * values, parses the result and hands it to the test environment through seed(). Each call to
 * description() rebuilds and reparses the text. seed() calls it again by default every time it
 * runs, so each reseed without an argument starts from the same content.
 */
#pragma once

// The projection both the source's tests and the seed tool's tests start from.

#include <string>
#include <utility>

#include "autofill/support/Base64.h"
#include "autofill/support/Json.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill::test {

// This value replaces every PWKEY in the text below; it is whatever loginKey holds.
inline const std::string pwKey = loginKey;
// Thirty-two bytes encode to 44 base64 characters: eleven groups of four, the last carrying one
// pad. This value replaces every SENSKEY.
inline const std::string sensitiveKey = base64::encode(Bytes(32, 0x62));

// A projection as the containing application writes it: two cloud vault files and a zorvex one, passkeys in both
// kinds of tree, the workspace files and the gate.
inline json::Value description() {
    // The entries differ in shape on purpose. c3 carries no url or keys. c5's data is a JSON
    // string rather than an object. Vault V/2 has a slash in its id. The zorvex trees name their
    // entries by entryId instead of id.
    std::string text = R"json({
      "gate": 1,
      "spaces": {"business": [{"id": "W1", "name": "Acme", "vaults": [{"id": "V1", "name": "Personal", "canAdd": true}]}],
                 "zorvex": [{"id": "Z1", "name": "Home"}]},
      "credentials": {"workspaces": [{"id": "W1", "apiBase": "https://api.acme.example/"}]},
      "trustedCertificates": {"certificates": [{"host": "home.example", "port": 443, "fingerprint": "AB", "expiresAt": 1}]},
      "vaults": [
        {"tree": "business-autofill", "userId": "user@acme", "vaultId": "V1", "entries": [
          {"id": "c1", "name": "Mail", "url": "mail.example.com", "corvel": "Acme (Personal)", "type": 1,
           "passwordKey": "PWKEY", "sensitiveKey": "SENSKEY",
           "data": {"username": "alice", "password": {"seal": "alice-pw", "type": 1}}},
          {"id": "c2", "name": "Card", "corvel": "Acme (Personal)", "sensitiveKey": "SENSKEY",
           "data": {"number": "4111111111111111", "cvc": {"seal": "123", "type": 0}}},
          {"id": "c3", "name": "Nothing", "data": {"username": "x"}},
          {"id": "c4", "name": "Server", "url": "srv.example.com", "passwordKey": "PWKEY",
           "data": {"username": "sam", "resolvePassword": "R-4", "password": {"seal": "held", "type": 1}}}
        ]},
        {"tree": "business-autofill", "userId": "user@acme", "vaultId": "V/2", "entries": [
          {"id": "c5", "name": "Bank", "data": "{\"accountNumberController\":\"99887\",\"pin\":\"0000\",\"isDecrypted\":\"true\"}"}
        ]},
        {"tree": "zorvex-autofill", "userId": "u2", "vaultId": "ZV", "entries": [
          {"entryId": "z1", "vaultId": "ZV", "name": "Git", "url": "git.home.example", "zorvex": "Home (Main)",
           "data": {"username": "bob", "password": "bob-pw", "isDecrypted": "true",
                    "key": "JBSWY3DP", "size": "6", "counter": "30", "algo": "SHA1", "account": "bob", "app": "Git"}}
        ]},
        {"tree": "business-autofill-passkeys", "userId": "user@acme", "vaultId": "V1", "entries": [
          {"id": "p1", "name": "Example", "username": "alice", "passkeyID": "0f8fad5b-d9cb-469f-a165-70867728950e",
           "userHandle": "dXNlcg", "url": "example.com", "passwordKey": "PWKEY",
           "privateKey": {"seal": "private-key-text", "type": 1},
           "data": {"Credentials": {"PasskeyRpID": "example.com"}}}
        ]},
        {"tree": "zorvex-autofill-passkeys", "userId": "u2", "vaultId": "ZV", "entries": [
          {"entryId": "zp", "vaultId": "ZV", "name": "Home", "username": "bob", "passkeyID": "AQID",
           "userHandle": "Ym9i", "privateKey": "plain-key", "url": "home.example"}
        ]}
      ]
    })json";
    // Each search restarts from the front, so the loop ends only because neither replacement value
    // contains its own placeholder text.
    for (const auto& [placeholder, value] : {std::pair{std::string("PWKEY"), pwKey}, {"SENSKEY", sensitiveKey}})
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
            text.replace(at, placeholder.size(), value);
    return json::Value::parse(text);
}

// The default argument is evaluated at each call, so a test that passes nothing gets a newly built
// description.
inline void seed(const json::Value& input = description()) {
    env.reseed(input);
}

} // namespace keelfill::test
