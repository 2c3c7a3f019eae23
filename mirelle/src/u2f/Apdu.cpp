/*
 * Decodes command frames by their total length into header, optional data and optional expected
 * length, and reads and writes response frames as data followed by a two-byte status word. Each
 * stated length is checked against the bytes that remain before anything is copied, and an encoded
 * zero length is widened to its maximum. Response round-trips through read_from and write_to.
 */
#include "u2f/Apdu.h"

namespace mirelle::u2f::proto::raw_message::apdu {
namespace {

// A one-byte expected length of 0 stands for 256, so the result ranges from 1 to 256.
std::uint32_t shortLength(std::uint8_t byte) {
    return byte == 0 ? 256u : byte;
}

// Big-endian pair: 0x01 0x00 gives 256, and 0x00 0x00 stands for 65536.
std::uint32_t extendedLength(std::uint8_t high, std::uint8_t low) {
    const std::uint32_t value = (std::uint32_t{high} << 8) | low;
    return value == 0 ? 65536u : value;
}

} // namespace

error::Result<Request> Request::read_from(std::span<const std::uint8_t> f) {
    using error::Error;
    const std::size_t n = f.size();
    if (n < 4)
        return error::fail(Error::Io());
    Request request;
    request.cla = f[0];
    request.ins = f[1];
    request.p1 = f[2];
    request.p2 = f[3];
    if (n == 4)
        return request;
    if (n == 5) {
        request.expected_len = shortLength(f[4]);
        return request;
    }
    if (n == 6) {
        // A six-byte frame can only hold a one-byte data field, so its length byte must be 1.
        if (f[4] != 1)
            return error::fail(Error::MalformedApdu());
        request.data_len = 1;
        request.data = std::vector<std::uint8_t>{f[5]};
        return request;
    }
    if (n == 7) {
        if (f[4] == 1) {
            request.data_len = 1;
            request.data = std::vector<std::uint8_t>{f[5]};
            request.expected_len = shortLength(f[6]);
            return request;
        }
        // A zero byte 4 opens the extended form; with no data the next two bytes are the expected
        // length.
        if (f[4] == 0) {
            request.expected_len = extendedLength(f[5], f[6]);
            return request;
        }
        return error::fail(Error::MalformedApdu());
    }
    if (f[4] != 0) {
        // Short form: one length byte, the data, one expected-length byte.
        const std::size_t length = f[4];
        // Compared against n - 5 instead of adding, so the sum cannot wrap; e.g. n = 9 with length
        // 4 gives end = 9, which the next check rejects for lacking the expected-length byte.
        if (length > n - 5)
            return error::fail(Error::Io());
        const std::size_t end = 5 + length;
        if (end >= n)
            return error::fail(Error::Io());
        request.data_len = static_cast<std::uint32_t>(length);
        request.data = std::vector<std::uint8_t>(f.begin() + 5, f.begin() + static_cast<std::ptrdiff_t>(end));
        request.expected_len = shortLength(f[end]);
        return request;
    }
    // Extended form: a zero byte, two length bytes, the data, two expected-length bytes.
    const std::size_t length = (std::size_t{f[5]} << 8) | f[6];
    if (length > n - 7)
        return error::fail(Error::Io());
    const std::size_t end = 7 + length;
    if (n - end < 2)
        return error::fail(Error::Io());
    request.data_len = static_cast<std::uint32_t>(length);
    request.data = std::vector<std::uint8_t>(f.begin() + 7, f.begin() + static_cast<std::ptrdiff_t>(end));
    request.expected_len = extendedLength(f[end], f[end + 1]);
    return request;
}

error::Result<Response> Response::read_from(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2)
        return error::fail(error::Error::MalformedApdu());
    Response response;
    const std::size_t split = frame.size() - 2;
    // E.g. a frame ending 0x6A 0x80 yields status 0x6A80.
    response.status = static_cast<std::uint16_t>((frame[split] << 8) | frame[split + 1]);
    // A bare status word leaves data empty, so write_to then emits only the two status bytes.
    if (split > 0)
        response.data = std::vector<std::uint8_t>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
    return response;
}

void Response::write_to(std::vector<std::uint8_t>& sink) const {
    if (data)
        sink.insert(sink.end(), data->begin(), data->end());
    sink.push_back(static_cast<std::uint8_t>(status >> 8));
    sink.push_back(static_cast<std::uint8_t>(status & 0xFF));
}

} // namespace mirelle::u2f::proto::raw_message::apdu
