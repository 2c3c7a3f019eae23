#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "autofill/connectivity/UrlRequest.h"

namespace keelfill {

// The workspace-key tag that cloud saves carry in the header "corvel-hash", so the server can tell which key
// sealed the entry without learning it: the last 5 bytes of the key's SHA-256, in standard base64 (8 characters).
namespace CorvelHash {

inline constexpr const char* headerName = "corvel-hash";

// Only for a key of exactly 32 bytes.
std::optional<std::string> of(std::span<const std::uint8_t> key);
// The request with the header set (replacing any value) for a 32-byte key, unchanged otherwise.
UrlRequest adding(std::span<const std::uint8_t> key, UrlRequest request);

} // namespace CorvelHash

} // namespace keelfill
