#pragma once

// Shared by the sources of EntryWriter; not for other callers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSpaces.h"
#include "autofill/store/WorkspaceCredential.h"
#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill::EntryWriter::detail {

// A new random (version 4) UUID in upper-case canonical text.
std::string newEntryId();
// "<workspace name> (<vault name>)".
std::string workspaceLabel(const AutofillSpace& space, std::string_view vaultName);
std::span<const std::uint8_t> bytesOf(std::string_view text);

// Where preparing a save's request stopped: no API base, or a body or address that could not be built.
enum class Stage { apiBase, build };

// The closing step of a save the server accepted: appends the record to the vault file of its tree, user and
// vault, resealed with the container key. Best effort and silent.
void appendLocalRecord(json::Value record, AutofillPaths::Tree tree, const AutofillSpace& space,
                       const WorkspaceCredential& credential, std::string_view vaultId,
                       std::span<const std::uint8_t> autofillKey);

} // namespace keelfill::EntryWriter::detail
