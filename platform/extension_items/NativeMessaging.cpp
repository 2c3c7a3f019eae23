#include "platform/extension_items/NativeMessaging.h"

#include <cstring>

#include "platform/JsonNesting.h"
#include "platform/extension_items/LoneSurrogates.h"

namespace platform::NativeMessaging {

std::string message(ReadError error) {
    switch (error) {
    case ReadError::truncatedLength:
        return "the input ended inside a message's 4-byte length";
    case ReadError::tooLarge:
        return "a message is longer than 1 MiB";
    case ReadError::truncatedMessage:
        return "the input ended before the end of a message";
    case ReadError::tooDeep:
        return "a message nests arrays or objects more than 512 levels deep";
    case ReadError::notJson:
        return "a message is not UTF-8 JSON text";
    case ReadError::readFailed:
        return "the input could not be read";
    }
    return "unknown error";
}

namespace {

// Fills buf completely unless the input ends; returns the count read, or -1 on a read error.
long readFully(const ByteSource& source, char* buf, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const long n = source(buf + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

std::expected<std::optional<Value>, ReadError> parseBody(std::string_view body) {
    if (jsonNestsDeeperThan(body, kMaxNesting))
        return std::unexpected(ReadError::tooDeep);
    // No exceptions: a parse failure gives a discarded value.
    Value value = Value::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded())
        return value;
    // The library refuses lone surrogate escapes, which browsers write and JSON allows.
    auto withLoneSurrogates = LoneSurrogates::parse(body);
    if (!withLoneSurrogates)
        return std::unexpected(ReadError::notJson);
    return std::move(*withLoneSurrogates);
}

} // namespace

std::expected<std::optional<Value>, ReadError> read(const ByteSource& source) {
    char header[4];
    const long got = readFully(source, header, sizeof header);
    if (got < 0)
        return std::unexpected(ReadError::readFailed);
    if (got == 0)
        return std::optional<Value>();
    if (got < 4)
        return std::unexpected(ReadError::truncatedLength);
    std::uint32_t length;
    std::memcpy(&length, header, sizeof length);
    if (length > kMaxMessageBytes)
        return std::unexpected(ReadError::tooLarge);
    std::string body(length, '\0');
    const long read = readFully(source, body.data(), length);
    if (read < 0)
        return std::unexpected(ReadError::readFailed);
    if (static_cast<std::uint32_t>(read) < length)
        return std::unexpected(ReadError::truncatedMessage);
    return parseBody(body);
}

std::expected<std::optional<Value>, ReadError> parseFrame(std::string_view bytes, std::size_t* consumed) {
    std::size_t offset = 0;
    auto result = read([&](char* buf, std::size_t size) -> long {
        const std::size_t n = std::min(size, bytes.size() - offset);
        std::memcpy(buf, bytes.data() + offset, n);
        offset += n;
        return static_cast<long>(n);
    });
    if (consumed)
        *consumed = offset;
    return result;
}

std::optional<std::string> frame(const Value& value) {
    // Lone surrogates go back as the escapes they came as; other text that is not UTF-8 is replaced rather than
    // thrown on (values built from parsed input never have any).
    const std::string text = LoneSurrogates::dump(value);
    if (text.size() > kMaxMessageBytes)
        return std::nullopt;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    out += text;
    return out;
}

} // namespace platform::NativeMessaging
