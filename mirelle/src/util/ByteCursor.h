#pragma once

// Reads fixed-layout binary structures front to back; every read is checked against the bytes left, and a short
// read leaves the cursor where it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mirelle {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

    // The next n bytes, or nothing when fewer are left.
    std::optional<std::span<const std::uint8_t>> take(std::size_t n) noexcept {
        if (n > remaining())
            return std::nullopt;
        const auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    std::optional<std::uint8_t> u8() noexcept {
        const auto b = take(1);
        return b ? std::optional<std::uint8_t>((*b)[0]) : std::nullopt;
    }
    std::optional<std::uint16_t> u16be() noexcept {
        const auto b = take(2);
        if (!b)
            return std::nullopt;
        return static_cast<std::uint16_t>(((*b)[0] << 8) | (*b)[1]);
    }
    std::optional<std::uint32_t> u32be() noexcept {
        const auto b = take(4);
        if (!b)
            return std::nullopt;
        return (std::uint32_t{(*b)[0]} << 24) | (std::uint32_t{(*b)[1]} << 16) | (std::uint32_t{(*b)[2]} << 8) |
               std::uint32_t{(*b)[3]};
    }
    // A 16-bit big-endian length, then that many bytes (the bytes are returned).
    std::optional<std::span<const std::uint8_t>> sizedU16be() noexcept {
        const std::size_t start = pos_;
        const auto size = u16be();
        const auto bytes = size ? take(*size) : std::nullopt;
        if (!bytes)
            pos_ = start;
        return bytes;
    }
    // Everything not read yet (possibly empty); the cursor moves to the end.
    std::span<const std::uint8_t> rest() noexcept {
        const auto out = bytes_.subspan(pos_);
        pos_ = bytes_.size();
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace mirelle
