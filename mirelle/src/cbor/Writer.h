#pragma once

// Writes CBOR with definite lengths and the shortest head for every integer, length and tag.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::cbor {

template <class Bytes> class BasicWriter {
public:
    void writeUnsigned(std::uint64_t value);
    void writeInt(std::int64_t value);
    void writeBytes(std::span<const std::uint8_t> bytes);
    void writeText(std::string_view text);
    void writeArrayHeader(std::uint64_t count);
    void writeMapHeader(std::uint64_t count);
    void writeTag(std::uint64_t tag);
    void writeBool(bool value);
    void writeNull();
    // The shortest of half, single and double precision that holds the value exactly.
    void writeFloat(double value);
    void writeValue(const Value& value);

    const Bytes& data() const noexcept { return out_; }
    Bytes take() noexcept { return std::move(out_); }

private:
    void writeHead(std::uint8_t major, std::uint64_t argument);

    Bytes out_;
};

using Writer = BasicWriter<std::vector<std::uint8_t>>;
// For records that hold key material.
using SecureWriter = BasicWriter<SecureBytes>;

extern template class BasicWriter<std::vector<std::uint8_t>>;
extern template class BasicWriter<SecureBytes>;

} // namespace mirelle::cbor
