/*
 * Joins the entry id, vault id and base64 of the credential id, separated by bars, into the row
 * key.
 */
#include "autofill/store/PasskeyRecord.h"

#include "autofill/support/Base64.h"

namespace keelfill {

std::string PasskeyRecord::id() const {
    return entryId + "|" + vaultId + "|" + base64::encode(credentialId);
}

} // namespace keelfill
