#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "autofill/support/Json.h"

namespace keelfill::seed {

struct Summary {
    int vaultFiles = 0;
    int entries = 0;
    int globalFiles = 0;
};

// Writes the projection described by `input` under `root` (the App Group container + "autofill"), every sealed
// file with `key`. The input, one JSON object, every member optional:
//   "gate": the gate value, an integer, or a text written to the gate file as it stands;
//   "spaces", "credentials", "trustedCertificates": the objects of "spaces.wksp", "credentials.wksp" and
//       "trusted-certificates.wksp";
//   "vaults": [{"tree": "business-autofill" (or one of the other three tree folders), "userId": text,
//       "vaultId": text, "entries": [entry objects in their stored shapes]}].
// An entry's "data" may be given as an object; it is stored as its JSON text. Wherever a text holds a secret
// that the application stores sealed (a value of "data", an entry's "privateKey"), {"seal": plain text,
// "type": n} writes the sealed field envelope of that text, sealed with the entry's own field key chosen as a
// reader would choose it ("personalKey" when set, else "sensitiveKey" for type 0, else "passwordKey").
// Earlier projection files under the root (the global folder and the four trees) are removed first.
std::expected<Summary, std::string> writeProjection(const json::Value& input, const std::filesystem::path& root,
                                                    std::span<const std::uint8_t> key);

} // namespace keelfill::seed
