#pragma once

// The attestation object an authenticator returns for a new credential: the authenticator data, the statement
// format's name and the statement.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/webauthn/Error.h"
#include "webauthn/AttestationStatement.h"
#include "webauthn/AuthenticatorData.h"

namespace mirelle::webauthn {

struct AttestationObject {
    AuthenticatorData auth_data;
    std::vector<std::uint8_t> raw_auth_data; // exactly as read; the writer ignores it
    std::string fmt;
    std::optional<AttestationStatement> att_stmt; // absent for an unknown format or a statement that does not read

    static std::expected<AttestationObject, Error> from_bytes(std::span<const std::uint8_t> bytes);
    // A map of exactly "fmt", "attStmt" (null when there is no statement), "authData" in that order, with the
    // authenticator data written afresh from auth_data.
    static std::expected<std::vector<std::uint8_t>, Error> to_bytes(AttestationObject object);
    // Standard base64; read with padding optional, written with it.
    static std::expected<AttestationObject, Error> from_base64(std::string_view text);
    static std::expected<std::string, Error> to_base64(AttestationObject object);

    friend bool operator==(const AttestationObject&, const AttestationObject&) = default;
};

} // namespace mirelle::webauthn
