#include "webauthn/AttestationStatement.h"

namespace mirelle::webauthn {
namespace {

// A statement that does not read as its format's record is left out; the error is not reported.
template <class Record> std::optional<AttestationStatement> readAs(const cbor::Value& value) {
    auto record = Record::from_value(value);
    if (!record)
        return std::nullopt;
    return AttestationStatement(std::move(*record));
}

} // namespace

std::optional<AttestationStatement> AttestationStatement::select(std::string_view fmt, const cbor::Value& attStmt) {
    if (fmt == "packed")
        return readAs<Packed>(attStmt);
    if (fmt == "tpm")
        return readAs<TPM>(attStmt);
    if (fmt == "fido-u2f")
        return readAs<FidoU2F>(attStmt);
    if (fmt == "android-key")
        return readAs<AndroidKey>(attStmt);
    if (fmt == "android-safetynet")
        return readAs<AndroidSafetynet>(attStmt);
    if (fmt == "none")
        return AttestationStatement(None{});
    return std::nullopt;
}

std::expected<cbor::Value, Error> AttestationStatement::to_cbor(AttestationStatement statement) {
    // Turning a record into a value cannot fail.
    return std::visit(
        [](const auto& record) -> cbor::Value {
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, None>)
                return cbor::Value::map({});
            else
                return record.to_value();
        },
        statement.kind);
}

} // namespace mirelle::webauthn
