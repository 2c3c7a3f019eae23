/*
 * Reads and writes the raw U2F register messages as APDU frames. A request is instruction 1
 * carrying the challenge and then the application. A response is taken apart field by field: the
 * key handle is checked as UTF-8, and the attestation certificate's size is read from its own DER
 * header. That lets every byte after the certificate become the signature.
 */
#include "u2f/RegisterMessages.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/Utf8.h"

namespace mirelle::u2f::proto::raw_message {

using error::Error;

namespace {

constexpr std::size_t kMaxCertificateLength = 2048;
// The certificate's length is read from this many bytes at most.
constexpr std::size_t kCertificateHeaderWindow = 128;

} // namespace

std::string describeUtf8Fault(std::string_view bytes) {
    // When firstUtf8Error finds no fault, the index shown is the byte count, so the text always
    // has a number.
    return fmt::format("invalid utf-8 sequence from index {}", firstUtf8Error(bytes).value_or(bytes.size()));
}

error::Result<RegisterRequest> RegisterRequest::from_apdu(apdu::Request frame) {
    if (frame.ins != 1)
        return error::fail(Error::UnexpectedApdu(fmt::format("Expecting Register Command Mode, got {}", frame.ins)));
    // The declared length must be exactly 64, but the buffer is checked on its own. A shorter
    // buffer fails as Io below, and bytes past 64 are ignored.
    if (frame.data_len != 64u || !frame.data)
        return error::fail(Error::MalformedApdu());
    const std::vector<std::uint8_t>& data = *frame.data;
    if (data.size() < 64)
        return error::fail(Error::Io());
    RegisterRequest request;
    std::copy_n(data.begin(), 32, request.challenge.begin());
    std::copy_n(data.begin() + 32, 32, request.application.begin());
    return request;
}

apdu::Request RegisterRequest::into_apdu() const {
    apdu::Request frame;
    frame.cla = 0;
    frame.ins = 1;
    frame.data_len = 64;
    std::vector<std::uint8_t> data(challenge.begin(), challenge.end());
    data.insert(data.end(), application.begin(), application.end());
    frame.data = std::move(data);
    frame.expected_len = 65536;
    return frame;
}

error::Result<RegisterResponse> RegisterResponse::from_apdu(apdu::Response frame) {
    if (frame.status != apdu::kSwNoError)
        return error::fail(Error::StatusWord(frame.status));
    if (!frame.data)
        return error::fail(Error::MalformedApdu());
    const std::vector<std::uint8_t>& data = *frame.data;
    if (data.empty())
        return error::fail(Error::Io());
    // The reserved byte is checked before the size, so a frame starting with another byte is
    // malformed whatever its length.
    if (data[0] != 0x05)
        return error::fail(Error::MalformedApdu());
    // Index 66 holds the key handle length, after 1 reserved byte and 65 key bytes, so at least 67
    // bytes must be present.
    if (data.size() <= 66)
        return error::fail(Error::Io());
    RegisterResponse response;
    std::copy_n(data.begin() + 1, 65, response.user_public_key.begin());
    response.key_handle_length = data[66];
    std::size_t pos = 67;
    if (data.size() - pos < response.key_handle_length)
        return error::fail(Error::Io());
    const std::string_view handle(reinterpret_cast<const char*>(data.data() + pos), response.key_handle_length);
    if (firstUtf8Error(handle))
        return error::fail(
            Error::UnexpectedApdu("Got error while parsing key_handle string: " + describeUtf8Fault(handle)));
    response.key_handle = std::string(handle);
    pos += response.key_handle_length;

    const std::span<const std::uint8_t> rest(data.data() + pos, data.size() - pos);
    // Only the header is needed, so at most 128 bytes are handed over, or fewer when the rest is
    // shorter.
    auto certLength = attestation_cert_length(rest.first(std::min(rest.size(), kCertificateHeaderWindow)));
    if (!certLength)
        return error::fail(certLength.error());
    // attestation_cert_length caps the content length, not the total. For example, 2048 content
    // bytes behind a 4-byte header give 2052 and are refused here.
    if (*certLength > kMaxCertificateLength || rest.size() < *certLength)
        return error::fail(Error::MalformedApdu());
    response.attestation_cert.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*certLength));
    // The signature is all the remaining bytes, and it is empty when the certificate ends the
    // data.
    response.signature.assign(rest.begin() + static_cast<std::ptrdiff_t>(*certLength), rest.end());
    return response;
}

apdu::Response RegisterResponse::into_apdu() const {
    std::vector<std::uint8_t> data;
    // The 67 bytes are the reserved byte, the 65-byte key and the length byte, which is written as
    // stored rather than from key_handle's size.
    data.reserve(67 + key_handle.size() + attestation_cert.size() + signature.size());
    data.push_back(reserved);
    data.insert(data.end(), user_public_key.begin(), user_public_key.end());
    data.push_back(key_handle_length);
    data.insert(data.end(), key_handle.begin(), key_handle.end());
    data.insert(data.end(), attestation_cert.begin(), attestation_cert.end());
    data.insert(data.end(), signature.begin(), signature.end());
    return apdu::Response{std::move(data), apdu::kSwNoError};
}

error::Result<std::size_t> attestation_cert_length(std::span<const std::uint8_t> b) {
    if (b.size() < 2)
        return error::fail(Error::AsnFormat("Invalid data len"));
    if (b[0] != 0x30)
        return error::fail(Error::AsnFormat("Invalid type"));
    // In the short form the byte is the content length, so 30 45 gives 0x45 + 2 = 71.
    if (b[1] < 0x80)
        return std::size_t{b[1]} + 2;
    // In the long form the low seven bits count the length bytes. For example, 30 82 03 1A gives n
    // = 2 and 0x031A = 794, so 798 in all.
    const std::size_t n = b[1] & 0x7F;
    if (n == 0)
        return error::fail(Error::AsnFormat("Invalid ans len, expected definite long"));
    if (n + 2 >= b.size())
        return error::fail(Error::AsnFormat("Invalid ans len, too many following len bytes expected"));
    std::size_t length = 0;
    for (std::size_t i = 2; i < n + 2; ++i) {
        length = (length << 8) | b[i];
        // The cap is checked after each byte, so the shifted value stays small however many length
        // bytes follow.
        if (length > kMaxCertificateLength)
            return error::fail(Error::Generic("Attestation certificate don't meet len requirements"));
    }
    return length + n + 2;
}

} // namespace mirelle::u2f::proto::raw_message
