#pragma once

#include <optional>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The container key that seals every projection file: the raw bytes of a generic-password keychain item that the
// containing application creates. Read only; never created or changed here.
namespace AutofillKeyStore {

// The autofill keychain service; also the subsystem of the extension's log.
inline constexpr std::string_view service = "com.velloran.passwordmanager.autofill";
inline constexpr std::string_view account = "autofillKey";
inline constexpr std::string_view accessGroup = "K4WZ7Q2HPX.workspaceGroup";

// First within the shared access group, then in any group; an item with empty data counts as missing. Read
// afresh at every call.
std::optional<SecretBytes> read();

} // namespace AutofillKeyStore

} // namespace keelfill
