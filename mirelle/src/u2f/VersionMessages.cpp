/*
 * Converts the version request and response to and from raw frames. Reading a request checks only
 * the instruction byte, and reading a response checks the status, then the data, then UTF-8.
 */
#include "u2f/VersionMessages.h"

#include <fmt/format.h>

#include "u2f/RegisterMessages.h"
#include "util/Utf8.h"

namespace mirelle::u2f::proto::raw_message {

using error::Error;

error::Result<VersionRequest> VersionRequest::from_apdu(apdu::Request frame) {
    if (frame.ins != 3)
        return error::fail(Error::UnexpectedApdu(fmt::format("Expecting Version Command Mode, got {}", frame.ins)));
    return VersionRequest{};
}

error::Result<VersionResponse> VersionResponse::from_apdu(apdu::Response frame) {
    // The status is checked first, so a token that refuses reports its own status word rather than
    // a missing body.
    if (frame.status != apdu::kSwNoError)
        return error::fail(Error::StatusWord(frame.status));
    if (!frame.data)
        return error::fail(Error::MalformedApdu());
    const std::string_view text(reinterpret_cast<const char*>(frame.data->data()), frame.data->size());
    if (firstUtf8Error(text))
        return error::fail(Error::UnexpectedApdu("Got error while parsing version string: " + describeUtf8Fault(text)));
    return VersionResponse{std::string(text)};
}

apdu::Response VersionResponse::into_apdu() const {
    return apdu::Response{std::vector<std::uint8_t>(version.begin(), version.end()), apdu::kSwNoError};
}

} // namespace mirelle::u2f::proto::raw_message
