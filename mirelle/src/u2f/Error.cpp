/*
 * Derives an Error's status word and display text from its kind and the payload its factory
 * stored.
 */
#include "u2f/Error.h"

#include <fmt/format.h>

namespace mirelle::u2f::error {

std::optional<std::uint16_t> Error::statusWord() const noexcept {
    // Only the StatusWord factory stores a uint16, so only that kind yields a value.
    if (const auto* status = std::get_if<std::uint16_t>(&payload_))
        return *status;
    return std::nullopt;
}

std::string Error::message() const {
    switch (kind_) {
    case Kind::Io:
        return std::get<webauthn::IoError>(payload_).message();
    case Kind::StatusWord:
        // The status is printed in decimal, e.g. 0x6985 as 27013.
        return fmt::format("U2f Error Code: {}", std::get<std::uint16_t>(payload_));
    case Kind::MalformedApdu:
    case Kind::Version:
        return "Unsupported version";
    case Kind::Certificate:
        return "Invalid certificate: " + std::get<std::string>(payload_);
    case Kind::Json:
        return std::get<webauthn::JsonError>(payload_).message();
    case Kind::UnexpectedApdu:
    case Kind::AsnFormat:
    case Kind::KeyFormat:
    case Kind::Register:
    case Kind::Sign:
    case Kind::Generic:
        return std::get<std::string>(payload_);
    }
    // Reached only for a kind value outside the listed enumerators.
    return {};
}

} // namespace mirelle::u2f::error
