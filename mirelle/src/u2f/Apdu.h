#pragma once

// Command and response frames after ISO 7816-4, in the short and the extended length forms that U2F tokens speak.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "u2f/Error.h"

namespace mirelle::u2f::proto::raw_message::apdu {

inline constexpr std::uint16_t kSwNoError = 0x9000;
inline constexpr std::uint16_t kSwConditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t kSwWrongData = 0x6A80;
inline constexpr std::uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kSwCommandNotAllowed = 0x6986;
inline constexpr std::uint16_t kSwWrongLength = 0x6700;

// A command frame. There is no writer: the library only receives commands as bytes.
struct Request {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    std::optional<std::uint32_t> data_len; // the data length the frame states
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<std::uint32_t> expected_len; // 256 or 65536 where the frame encodes 0

    // By the frame's length: 4 bytes is a bare header; 5 a header and a short expected length; 6 one data byte;
    // 7 one data byte and a short expected length, or an extended expected length alone; longer frames carry
    // short data (byte 4 its length) or extended data (byte 4 zero, then two length bytes) followed by the
    // expected length in the same form. Bytes after the expected length are ignored.
    static error::Result<Request> read_from(std::span<const std::uint8_t> frame);

    friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
    std::optional<std::vector<std::uint8_t>> data;
    std::uint16_t status = kSwNoError;

    // The last two bytes are the status word (high byte first), everything before them the data; fewer than two
    // bytes is MalformedApdu.
    static error::Result<Response> read_from(std::span<const std::uint8_t> frame);
    // Appends the data, then the status word.
    void write_to(std::vector<std::uint8_t>& sink) const;

    friend bool operator==(const Response&, const Response&) = default;
};

} // namespace mirelle::u2f::proto::raw_message::apdu
