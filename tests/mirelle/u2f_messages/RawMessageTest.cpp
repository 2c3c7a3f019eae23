// The six U2F raw messages over their frames, and the certificate length of a registration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/VersionMessages.h"

using namespace mirelle::test;
using mirelle::u2f::error::Error;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

namespace {

// Reads a hex command frame. A frame that fails to read records a non-fatal failure and yields a
// default Request, so the message reader under test still runs.
apdu::Request frameOf(const std::string& hexText) {
    auto frame = apdu::Request::read_from(hex(hexText));
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(apdu::Request{});
}

// Wraps data in a response with the success status, the only status the response readers below
// turn into a message.
apdu::Response okResponse(std::vector<std::uint8_t> data) {
    return apdu::Response{std::move(data), apdu::kSwNoError};
}

// A stand-in certificate: a DER SEQUENCE of the given content length (the readers look only at its header).
std::vector<std::uint8_t> derSequence(std::size_t contentLength) {
    // Tag 0x30 is a DER SEQUENCE. Lengths below 0x80 take one length byte and larger ones take
    // 0x82 plus two bytes, so 300 gives 30 82 01 2c and 304 bytes in all.
    std::vector<std::uint8_t> out{0x30};
    if (contentLength < 0x80) {
        out.push_back(static_cast<std::uint8_t>(contentLength));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(contentLength >> 8));
        out.push_back(static_cast<std::uint8_t>(contentLength));
    }
    out.resize(out.size() + contentLength, 0x11);
    return out;
}

// Builds register response data: the reserved byte, a 65-byte key starting with 0x04, one
// key-handle length byte, the key handle, then rest, which holds certificate and signature.
std::vector<std::uint8_t> registerResponseData(std::uint8_t reserved, const std::vector<std::uint8_t>& keyHandle,
                                               const std::vector<std::uint8_t>& rest) {
    return concat({{reserved},
                   concat({{0x04}, repeat(0x22, 64)}),
                   {static_cast<std::uint8_t>(keyHandle.size())},
                   keyHandle,
                   rest});
}

} // namespace

// Challenge and application are 32 bytes each, so the extended length is 0x0040 = 64, and Le 0000
// stands for 65536. into_apdu writes back that same form, and reading it again gives an equal
// request.
TEST(RawRegisterRequest, ReadsTheExtendedFrameAndWritesItBack) {
    const std::string challenge(64, 'c'), application(64, 'a');
    const auto request =
        raw::RegisterRequest::from_apdu(frameOf("00010000 00 0040" + challenge + application + "0000"));
    ASSERT_TRUE(request.has_value()) << request.error().message();
    EXPECT_EQ(toHex(request->challenge), challenge);
    EXPECT_EQ(toHex(request->application), application);

    const apdu::Request frame = request->into_apdu();
    EXPECT_EQ(frame.ins, 1);
    EXPECT_EQ(frame.data_len, 64u);
    EXPECT_EQ(frame.expected_len, 65536u);
    EXPECT_EQ(toHex(*frame.data), challenge + application);
    EXPECT_EQ(raw::RegisterRequest::from_apdu(frame), *request);
}

// Instruction 2 is refused with the instruction named in decimal in the message. 63 data bytes
// (0x3f), one short of the 64 needed, are MalformedApdu, and a header-only frame fails too.
TEST(RawRegisterRequest, RefusesOtherInstructionsAndSizes) {
    auto wrongIns = raw::RegisterRequest::from_apdu(frameOf("00020000 00 0040" + std::string(128, '0') + "0000"));
    ASSERT_FALSE(wrongIns.has_value());
    EXPECT_EQ(wrongIns.error().kind(), Error::Kind::UnexpectedApdu);
    EXPECT_EQ(wrongIns.error().message(), "Expecting Register Command Mode, got 2");

    auto shortData = raw::RegisterRequest::from_apdu(frameOf("00010000 00 003f" + std::string(126, '0') + "0000"));
    ASSERT_FALSE(shortData.has_value());
    EXPECT_EQ(shortData.error().kind(), Error::Kind::MalformedApdu);
    EXPECT_FALSE(raw::RegisterRequest::from_apdu(frameOf("00010000")).has_value());
}

// P1 carries the control byte, here 0x07, the check-only value. The data is 0x44 = 68 bytes: 32 of
// challenge, 32 of application, the length byte 03 and the three-byte key handle.
TEST(RawAuthenticateRequest, ReadsControlAndKeyHandle) {
    const std::string challenge(64, 'c'), application(64, 'a');
    const auto request =
        raw::AuthenticateRequest::from_apdu(frameOf("00020700 00 0044" + challenge + application + "03aabbcc 0000"));
    ASSERT_TRUE(request.has_value()) << request.error().message();
    EXPECT_EQ(request->control, raw::kControlCheckOnly);
    EXPECT_EQ(request->key_handle_length, 3);
    EXPECT_EQ(toHex(request->key_handle), "aabbcc");

    const apdu::Request frame = request->into_apdu();
    EXPECT_EQ(frame.p1, 0x07);
    EXPECT_EQ(frame.data_len, 68u);
    EXPECT_EQ(toHex(*frame.data), challenge + application + "03aabbcc");
    EXPECT_EQ(raw::AuthenticateRequest::from_apdu(frame), *request);
}

// Control 0x05 is refused as MalformedApdu, while 0x03 gets past the control check, so the next
// rows fail on their data. 64 bytes leave no key-handle length byte, and a length of 5 with one
// byte left runs past the data; both are Io.
TEST(RawAuthenticateRequest, RefusesBadControlShortDataAndOtherInstructions) {
    const std::string body = std::string(128, '0');
    const struct {
        const char* name;
        std::string frame;
        Error::Kind kind;
    } cases[] = {
        {"control 0x05", "00020500 00 0041" + body + "00 0000", Error::Kind::MalformedApdu},
        {"64 data bytes", "00020300 00 0040" + body + "0000", Error::Kind::Io},
        {"key handle past the data", "00020300 00 0042" + body + "05aa 0000", Error::Kind::Io},
        {"no data", "00020300", Error::Kind::MalformedApdu},
        {"instruction 3", "00030300 00 0041" + body + "00 0000", Error::Kind::UnexpectedApdu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = raw::AuthenticateRequest::from_apdu(frameOf(c.frame));
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().kind(), c.kind);
    }
}

// The leading byte is written first, then the counter as four bytes high byte first, then the
// signature.
TEST(RawAuthenticateResponse, CounterTravelsBigEndianBothWays) {
    const raw::AuthenticateResponse response{1, 1, hex("3006020101020101")};
    const apdu::Response frame = response.into_apdu();
    EXPECT_EQ(toHex(*frame.data), "01000000013006020101020101");
    EXPECT_EQ(frame.status, apdu::kSwNoError);
    // Read back as written: counter 1, not 16777216.
    EXPECT_EQ(raw::AuthenticateResponse::from_apdu(frame), response);

    // 00 01020304 reads as counter 0x01020304 with an empty signature, so five bytes are enough.
    const auto big = raw::AuthenticateResponse::from_apdu(okResponse(hex("00 01020304")));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->counter, 0x01020304u);
    EXPECT_TRUE(big->signature.empty());
}

// A non-success status becomes a StatusWord error carrying that word. Success without data is
// MalformedApdu, and zero to four data bytes are Io, short of the five-byte minimum.
TEST(RawAuthenticateResponse, RefusesStatusAndShortData) {
    const auto status = raw::AuthenticateResponse::from_apdu(apdu::Response{std::nullopt, 0x6985});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), Error::StatusWord(0x6985));
    EXPECT_EQ(raw::AuthenticateResponse::from_apdu(apdu::Response{std::nullopt, 0x9000}).error().kind(),
              Error::Kind::MalformedApdu);
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(raw::AuthenticateResponse::from_apdu(okResponse(repeat(1, n))).error().kind(), Error::Kind::Io) << n;
}

// The 300-byte content gives a 304-byte certificate, whose length the reader takes from the DER
// header; everything after it is the signature.
TEST(RawRegisterResponse, SplitsCertificateAndSignature) {
    const auto cert = derSequence(300);
    const auto signature = hex("3006020101020101");
    const auto keyHandle = textBytes("KEYHANDLE");
    const auto read =
        raw::RegisterResponse::from_apdu(okResponse(registerResponseData(0x05, keyHandle, concat({cert, signature}))));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->key_handle, "KEYHANDLE");
    EXPECT_EQ(read->key_handle_length, 9);
    EXPECT_EQ(read->user_public_key[0], 0x04);
    EXPECT_EQ(read->attestation_cert, cert);
    EXPECT_EQ(read->signature, signature);
    EXPECT_EQ(raw::RegisterResponse::from_apdu(read->into_apdu()), *read);
}

// The reserved byte must be 0x05, and the later failures follow the layout. 66 bytes stop before
// the key-handle length, and a length of 9 with 2 bytes left runs out, both Io. A key handle that
// is not UTF-8 is UnexpectedApdu, and a missing certificate header is AsnFormat. A header 30 82 01
// 00 promising 260 bytes in a shorter remainder is MalformedApdu, and content of 0x0801 = 2049
// bytes is Generic.
TEST(RawRegisterResponse, RefusesMalformedData) {
    const auto cert = derSequence(10);
    const struct {
        const char* name;
        apdu::Response frame;
        Error::Kind kind;
    } cases[] = {
        {"status 0x6985", apdu::Response{std::nullopt, 0x6985}, Error::Kind::StatusWord},
        {"no data", apdu::Response{std::nullopt, 0x9000}, Error::Kind::MalformedApdu},
        {"empty data", okResponse({}), Error::Kind::Io},
        {"reserved byte 0x04", okResponse(registerResponseData(0x04, textBytes("k"), cert)),
         Error::Kind::MalformedApdu},
        {"66 bytes", okResponse(concat({{0x05}, repeat(4, 65)})), Error::Kind::Io},
        {"key handle past the data", okResponse(concat({{0x05}, repeat(4, 65), {9}, textBytes("ab")})),
         Error::Kind::Io},
        {"key handle not UTF-8", okResponse(registerResponseData(0x05, hex("2a55ff"), cert)),
         Error::Kind::UnexpectedApdu},
        {"no certificate", okResponse(registerResponseData(0x05, textBytes("k"), {})), Error::Kind::AsnFormat},
        {"certificate longer than the data", okResponse(registerResponseData(0x05, textBytes("k"), hex("3082010000"))),
         Error::Kind::MalformedApdu},
        {"certificate over 2048 bytes",
         okResponse(registerResponseData(0x05, textBytes("k"), concat({hex("30820801"), repeat(0, 2049)}))),
         Error::Kind::Generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = raw::RegisterResponse::from_apdu(c.frame);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), c.kind);
    }
    // Byte 0xff at index 2 breaks the UTF-8 text, and the message names that index.
    const auto notUtf8 = raw::RegisterResponse::from_apdu(okResponse(registerResponseData(0x05, hex("2a55ff"), cert)));
    EXPECT_EQ(notUtf8.error().message(), "Got error while parsing key_handle string: invalid utf-8 sequence from "
                                         "index 2");
}

// Each length is header plus content: 307f gives 2 + 127 = 129, 30820300 gives 4 + 768 = 772, and
// 30830000ff, with a leading zero length byte, gives 5 + 255 = 260. Eight filler bytes follow
// every header, since a header alone is refused.
TEST(AttestationCertLength, ReadsTheDerHeader) {
    const std::vector<std::uint8_t> filler(8, 0);
    const struct {
        const char* header;
        std::size_t length;
    } lengths[] = {{"3000", 2},       {"307f", 129},       {"308181", 132},
                   {"30820300", 772}, {"30830000ff", 260}, {"308400000009", 15}};
    for (const auto& c : lengths) {
        const auto length = raw::attestation_cert_length(concat({hex(c.header), filler}));
        ASSERT_TRUE(length.has_value()) << c.header;
        EXPECT_EQ(*length, c.length) << c.header;
    }
    // A lone 0x30 lacks data, tag 0x31 is not a SEQUENCE and 0x80, the indefinite length, is
    // refused. Length bytes that reach the end of the input are refused even when complete.
    const struct {
        std::vector<std::uint8_t> bytes;
        Error error;
    } failures[] = {
        {hex("30"), Error::AsnFormat("Invalid data len")},
        {concat({hex("3182"), filler}), Error::AsnFormat("Invalid type")},
        {concat({hex("3080"), filler}), Error::AsnFormat("Invalid ans len, expected definite long")},
        {hex("308203"), Error::AsnFormat("Invalid ans len, too many following len bytes expected")},
        {hex("30820300"), Error::AsnFormat("Invalid ans len, too many following len bytes expected")},
        {concat({hex("30820801"), filler}), Error::Generic("Attestation certificate don't meet len requirements")},
        // Leading zero length bytes are fine; the value fails as soon as it passes the limit.
        {concat({hex("308400000901"), filler}), Error::Generic("Attestation certificate don't meet len requirements")},
    };
    // The whole error is compared, so kind and message text must both match.
    for (const auto& c : failures)
        EXPECT_EQ(raw::attestation_cert_length(c.bytes), std::unexpected(c.error)) << toHex(c.bytes);
}

// Instruction 3 is the version command, and any other is named in decimal. The response data is
// the version text's bytes as they stand. 55c0 is not UTF-8 and is refused as UnexpectedApdu, and
// a non-success status such as 0x6D00 becomes a StatusWord error.
TEST(RawVersionMessages, ReadInstructionThreeAndTheVersionText) {
    EXPECT_TRUE(raw::VersionRequest::from_apdu(frameOf("00030000")).has_value());
    const auto wrong = raw::VersionRequest::from_apdu(frameOf("00010000"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "Expecting Version Command Mode, got 1");

    const raw::VersionResponse version{"U2F_V2"};
    EXPECT_EQ(toHex(*version.into_apdu().data), "5532465f5632");
    EXPECT_EQ(raw::VersionResponse::from_apdu(version.into_apdu()), version);
    const auto notUtf8 = raw::VersionResponse::from_apdu(okResponse(hex("55c0")));
    ASSERT_FALSE(notUtf8.has_value());
    EXPECT_EQ(notUtf8.error().kind(), Error::Kind::UnexpectedApdu);
    // rfind with start 0 checks only that the message begins with the prefix.
    EXPECT_EQ(notUtf8.error().message().rfind("Got error while parsing version string: ", 0), 0u);
    EXPECT_EQ(raw::VersionResponse::from_apdu(apdu::Response{std::nullopt, 0x6D00}).error(), Error::StatusWord(0x6D00));
}
