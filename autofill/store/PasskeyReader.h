#pragma once

#include <optional>
#include <string_view>

#include "autofill/store/AutofillEntry.h"
#include "autofill/store/PasskeyRecord.h"
#include "autofill/store/ZorvexAutofillEntry.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Turns one entry of a passkey tree into a PasskeyRecord, or into nothing when it lacks what an assertion needs
// (a user name, a private key, a credential id and a user handle that decode).
namespace PasskeyReader {

std::optional<PasskeyRecord> record(const AutofillEntry& entry);
std::optional<PasskeyRecord> record(const ZorvexAutofillEntry& entry);

// A UUID text (8-4-4-4-12 hexadecimal digits, either case) as its 16 bytes; anything else as decodeBinary.
std::optional<Bytes> decodeCredentialId(std::string_view text);
// Strict standard base64, else base64url with the pads completed; a non-empty result or nothing.
std::optional<Bytes> decodeBinary(std::string_view text);
// The lower-cased "Credentials"."PasskeyRpID" of the entry's data object, when non-empty.
std::optional<std::string> relyingParty(std::optional<std::string_view> data);

} // namespace PasskeyReader

} // namespace keelfill
