#pragma once

#include <cstdint>
#include <span>

namespace mirelle::crypto {

// Fills the buffer from the operating system's random source (getrandom); false only when the kernel refuses.
bool osRandomBytes(std::span<std::uint8_t> out) noexcept;

} // namespace mirelle::crypto
