#pragma once

// The U2F raw version messages: instruction 3 and the version text a token answers with.

#include <string>

#include "u2f/Apdu.h"
#include "u2f/Error.h"

namespace mirelle::u2f::proto::raw_message {

struct VersionRequest {
    static error::Result<VersionRequest> from_apdu(apdu::Request frame);

    friend bool operator==(const VersionRequest&, const VersionRequest&) = default;
};

struct VersionResponse {
    std::string version;

    // A 0x9000 frame whose data is the UTF-8 version text.
    static error::Result<VersionResponse> from_apdu(apdu::Response frame);
    apdu::Response into_apdu() const;

    friend bool operator==(const VersionResponse&, const VersionResponse&) = default;
};

} // namespace mirelle::u2f::proto::raw_message
