#pragma once

// A text's bytes, as the digests, signatures and codecs take them.

#include <cstdint>
#include <span>
#include <string_view>

namespace mirelle {

inline std::span<const std::uint8_t> bytesOf(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace mirelle
