#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/extension_items/ExtensionItems.h"

namespace platform {

// Browser native messaging: each message is a 4-byte length in the machine's byte order, then that many bytes
// of UTF-8 JSON. Strings may hold lone surrogate escapes, which are kept as LoneSurrogates describes.
namespace NativeMessaging {

// The largest message either side may send. Browsers refuse larger answers, and larger requests are refused here
// rather than read into memory.
inline constexpr std::uint32_t kMaxMessageBytes = 1024 * 1024;

inline constexpr std::size_t kMaxNesting = 512;

enum class ReadError { truncatedLength, tooLarge, truncatedMessage, tooDeep, notJson, readFailed };
std::string message(ReadError error);

// Something that yields bytes: returns how many it put in buf (0 at the end), or -1 on a read error.
using ByteSource = std::function<long(char* buf, std::size_t size)>;

// Reads one message. The end of input before any byte of a frame gives an empty optional.
std::expected<std::optional<Value>, ReadError> read(const ByteSource& source);
// Parses one whole frame held in memory (what the fuzzer drives); trailing bytes after the frame are left alone.
std::expected<std::optional<Value>, ReadError> parseFrame(std::string_view bytes, std::size_t* consumed = nullptr);

// The frame for a value, or nothing when its JSON text exceeds kMaxMessageBytes.
std::optional<std::string> frame(const Value& value);

} // namespace NativeMessaging
} // namespace platform
