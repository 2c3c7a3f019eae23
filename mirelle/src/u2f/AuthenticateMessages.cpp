/*
 * Converts the U2F authenticate request and response between their structs and APDU frames.
 * Requests are read after checking the instruction, the control byte and the data layout.
 * Responses are read only from a 0x9000 frame. Both into_apdu methods lay the fields out in the
 * order their readers expect.
 */
#include "u2f/AuthenticateMessages.h"

#include <algorithm>

#include <fmt/format.h>

#include "u2f/SignedBytes.h"

namespace mirelle::u2f::proto::raw_message {

using error::Error;

error::Result<AuthenticateRequest> AuthenticateRequest::from_apdu(apdu::Request frame) {
    if (frame.ins != 2)
        return error::fail(
            Error::UnexpectedApdu(fmt::format("Expecting Authenticate Command Mode, got {}", frame.ins)));
    if (frame.p1 != kControlEnforcePresence && frame.p1 != kControlCheckOnly && frame.p1 != kControlDontEnforce)
        return error::fail(Error::MalformedApdu());
    if (!frame.data)
        return error::fail(Error::MalformedApdu());
    const std::vector<std::uint8_t>& data = *frame.data;
    // 65 bytes are 32 of challenge, 32 of application and the key-handle length byte.
    if (data.size() < 65)
        return error::fail(Error::Io());
    AuthenticateRequest request;
    request.control = frame.p1;
    std::copy_n(data.begin(), 32, request.challenge.begin());
    std::copy_n(data.begin() + 32, 32, request.application.begin());
    request.key_handle_length = data[64];
    // Subtracting first avoids overflow; e.g. 70 bytes of data with a length byte of 10 leave only
    // 5 handle bytes, so Io. Bytes after the handle are ignored.
    if (data.size() - 65 < request.key_handle_length)
        return error::fail(Error::Io());
    request.key_handle.assign(data.begin() + 65, data.begin() + 65 + request.key_handle_length);
    return request;
}

apdu::Request AuthenticateRequest::into_apdu() const {
    apdu::Request frame;
    frame.cla = 0;
    frame.ins = 2;
    frame.p1 = control;
    frame.p2 = 0;
    std::vector<std::uint8_t> data(challenge.begin(), challenge.end());
    data.insert(data.end(), application.begin(), application.end());
    // The stored length byte is written as is and from_apdu reads the handle by it, so it must
    // equal key_handle.size() for a round trip to give the same handle.
    data.push_back(key_handle_length);
    data.insert(data.end(), key_handle.begin(), key_handle.end());
    frame.data_len = static_cast<std::uint32_t>(65 + key_handle.size());
    frame.data = std::move(data);
    // 65536 is the value read_from records for an extended expected length encoded as zero.
    frame.expected_len = 65536;
    return frame;
}

error::Result<AuthenticateResponse> AuthenticateResponse::from_apdu(apdu::Response frame) {
    if (frame.status != apdu::kSwNoError)
        return error::fail(Error::StatusWord(frame.status));
    if (!frame.data)
        return error::fail(Error::MalformedApdu());
    const std::vector<std::uint8_t>& data = *frame.data;
    // One presence byte and four counter bytes; the signature is whatever follows and may be
    // empty.
    if (data.size() < 5)
        return error::fail(Error::Io());
    AuthenticateResponse response;
    response.user_presence = data[0];
    // Big-endian, as tokens write it (and as into_apdu does).
    response.counter = (std::uint32_t{data[1]} << 24) | (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 8) |
                       std::uint32_t{data[4]};
    response.signature.assign(data.begin() + 5, data.end());
    return response;
}

apdu::Response AuthenticateResponse::into_apdu() const {
    std::vector<std::uint8_t> data;
    data.reserve(5 + signature.size());
    data.push_back(user_presence);
    const auto counterOnWire = counterBytes(counter);
    data.insert(data.end(), counterOnWire.begin(), counterOnWire.end());
    data.insert(data.end(), signature.begin(), signature.end());
    return apdu::Response{std::move(data), apdu::kSwNoError};
}

} // namespace mirelle::u2f::proto::raw_message
