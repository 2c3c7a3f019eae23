#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "autofill/support/Json.h"
// Putting a projection in place, which every user of the builder does next.
#include "tools/keelfill-seed/StagedProjection.h"

namespace keelfill::seed {

struct Summary {
    int vaultFiles = 0;
    int entries = 0;
    int globalFiles = 0;
};

// The projection described by `input`, built and checked whole in memory; nothing is written. The input, one
// JSON object, every member optional:
//   "gate": the gate value, an integer, or a text written to the gate file as it stands;
//   "spaces", "credentials", "trustedCertificates": the objects of "spaces.wksp", "credentials.wksp" and
//       "trusted-certificates.wksp";
//   "vaults": [{"tree": "business-autofill" (or one of the other three tree folders), "userId": text,
//       "vaultId": text, "entries": [entry objects in their stored shapes]}].
// An entry's "data" may be given as an object; it is stored as its JSON text. Wherever a text holds a secret
// that the application stores sealed (a value of "data", an entry's "privateKey"), {"seal": plain text,
// "type": n} writes the sealed field envelope of that text, sealed with the entry's own field key chosen as a
// reader would choose it ("personalKey" when set, else "sensitiveKey" for type 0, else "passwordKey").
// Every sealed file is sealed with `key`.
struct Projection {
    // Each file's path relative to the root (the App Group container + "autofill") and its complete text.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    Summary summary;
};
std::expected<Projection, std::string> buildProjection(const json::Value& input, std::span<const std::uint8_t> key);

// Where the input holds an integer that the projection cannot hold, every integer of it being read back as a
// signed 64-bit one ("vaults[0].entries[1].password.type: 18446744073709551615 ..."), or a number that
// parseInput() marked, or nothing.
std::optional<std::string> integerPastRange(const json::Value& input);

} // namespace keelfill::seed
