#pragma once

// The statement of an attestation object, by format.

#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cbor/Value.h"
#include "mirelle/webauthn/Error.h"
#include "webauthn/AndroidKey.h"
#include "webauthn/AndroidSafetynet.h"
#include "webauthn/FidoU2F.h"
#include "webauthn/Packed.h"
#include "webauthn/TPM.h"

namespace mirelle::webauthn {

class AttestationStatement {
public:
    // The "none" format: no content.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    using Kind = std::variant<Packed, TPM, FidoU2F, AndroidKey, AndroidSafetynet, None>;

    AttestationStatement(Kind k) : kind(std::move(k)) {}
    template <class Record>
    requires std::is_constructible_v<Kind, Record&&> AttestationStatement(Record&& record)
        : kind(std::forward<Record>(record)) {}

    // The statement for a format name (compared byte for byte) read from the "attStmt" value: "none" gives None
    // whatever the value; the five record formats give their record, or nothing when the value does not read as
    // it; any other name gives nothing.
    static std::optional<AttestationStatement> select(std::string_view fmt, const cbor::Value& attStmt);

    // None is the empty map; a record is its map, keys in canonical order.
    static std::expected<cbor::Value, Error> to_cbor(AttestationStatement statement);

    friend bool operator==(const AttestationStatement&, const AttestationStatement&) = default;

    Kind kind;
};

} // namespace mirelle::webauthn
