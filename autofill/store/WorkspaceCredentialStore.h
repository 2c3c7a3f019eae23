#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "autofill/store/WorkspaceCredential.h"

namespace keelfill {

namespace WorkspaceCredentialStore {

// The first credential of "credentials.wksp", in file order, whose id equals the space id (case-sensitive, under
// canonical equivalence). Absent for an absent or empty space id (the file is not read then) and for a file that
// does not open. Read at every call.
std::optional<WorkspaceCredential> credential(std::optional<std::string_view> spaceId,
                                              std::span<const std::uint8_t> key);

} // namespace WorkspaceCredentialStore

} // namespace keelfill
