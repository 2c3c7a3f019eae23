#pragma once

// Random (version 4) UUIDs, written in the canonical upper-case form the workspaces and the identity store use
// ("8-4-4-4-12" hexadecimal digits).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace keelfill::uuid {

using Bytes = std::array<std::uint8_t, 16>;

// Sixteen random bytes with the version and variant bits set; nothing when the system has no randomness to give.
std::optional<Bytes> random();
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of the given bytes.
std::string text(std::span<const std::uint8_t, 16> bytes);
// The text of a new random UUID.
std::optional<std::string> randomText();

} // namespace keelfill::uuid
