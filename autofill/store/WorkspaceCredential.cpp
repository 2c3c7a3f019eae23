/*
 * Turns the stored base64 workspace key into bytes that wipe themselves.
 */
#include "autofill/store/WorkspaceCredential.h"

#include "autofill/support/Base64.h"

namespace keelfill {

std::optional<SecretBytes> WorkspaceCredential::workspaceKeyData() const {
    // Checked first because empty text would otherwise decode to zero bytes.
    if (!workspaceKey || workspaceKey->empty())
        return std::nullopt;
    return base64::decodeSecret(*workspaceKey);
}

} // namespace keelfill
