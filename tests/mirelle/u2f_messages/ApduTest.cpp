// Command and response frames: the length forms of ISO 7816-4 and their failures.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "u2f/Apdu.h"

using mirelle::test::hex;
using mirelle::test::toHex;
using mirelle::u2f::error::Error;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

namespace {

// One row of the read table: the frame in hex, where spaces only group the fields, and the fields
// the reader should find; a nullopt length means that field is absent.
struct FrameCase {
    const char* name;
    const char* frame;
    std::optional<std::uint32_t> dataLen;
    const char* data; // hex; nullptr for no data
    std::optional<std::uint32_t> expectedLen;
};

// One frame the reader must refuse, and the error kind it must refuse it with.
struct BadFrameCase {
    const char* name;
    const char* frame;
    Error::Kind kind;
};

} // namespace

// The cases trace each length form. In "00030000 00 0102", a zero byte followed by exactly two
// more bytes reads as a three-byte expected length, 0x0102 = 258. In "extended data", 0002 gives
// two data bytes and the closing 0100 gives 256.
TEST(ApduRequest, ReadsEveryLengthForm) {
    const std::string sixtyFour(128, 'a');
    const FrameCase cases[] = {
        {"header only", "00030000", std::nullopt, nullptr, std::nullopt},
        {"short expected length, 0 is 256", "0003000000", std::nullopt, nullptr, 256},
        {"short expected length", "0003000010", std::nullopt, nullptr, 16},
        {"one data byte", "00010000 01 aa", 1, "aa", std::nullopt},
        {"one data byte and expected length", "00010000 01 aa 00", 1, "aa", 256},
        {"extended expected length, 0 is 65536", "00030000 00 0000", std::nullopt, nullptr, 65536},
        {"extended expected length", "00030000 00 0102", std::nullopt, nullptr, 258},
        {"short data", "00010000 03 aabbcc 05", 3, "aabbcc", 5},
        {"short data, bytes after the expected length ignored", "00010000 02 aabb 00 ffff", 2, "aabb", 256},
        {"extended empty data", "00030000 00 0000 0000", 0, "", 65536},
        {"extended data", "00010000 00 0002 aabb 0100", 2, "aabb", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = apdu::Request::read_from(hex(c.frame));
        ASSERT_TRUE(frame.has_value()) << frame.error().message();
        // The header bytes are checked against the frame's own first four bytes, so no row needs
        // header columns.
        const auto bytes = hex(c.frame);
        EXPECT_EQ(frame->cla, bytes[0]);
        EXPECT_EQ(frame->ins, bytes[1]);
        EXPECT_EQ(frame->p1, bytes[2]);
        EXPECT_EQ(frame->p2, bytes[3]);
        EXPECT_EQ(frame->data_len, c.dataLen);
        // Data presence is checked apart from its content: "extended empty data" must yield data
        // that is present but empty, unlike the header-only frame.
        EXPECT_EQ(frame->data.has_value(), c.data != nullptr);
        if (c.data && frame->data) {
            EXPECT_EQ(toHex(*frame->data), c.data);
        }
        EXPECT_EQ(frame->expected_len, c.expectedLen);
    }
}

// Io marks a frame that ends before the bytes its length fields promise; MalformedApdu marks a
// six- or seven-byte frame whose fifth byte fits no form. Apart from the six-byte one-data-byte
// form, short data must be followed by an expected-length byte.
TEST(ApduRequest, RefusesShortAndMalformedFrames) {
    const BadFrameCase cases[] = {
        {"empty", "", Error::Kind::Io},
        {"three bytes", "000300", Error::Kind::Io},
        {"six bytes whose length is not 1", "00010000 02 aa", Error::Kind::MalformedApdu},
        {"seven bytes whose length is neither 0 nor 1", "00010000 05 aabb", Error::Kind::MalformedApdu},
        {"short data without the expected-length byte", "00010000 03 aabbcc", Error::Kind::Io},
        {"short data longer than the frame", "00010000 09 aabbcc", Error::Kind::Io},
        {"extended data longer than the frame", "00010000 00 0009 aabb", Error::Kind::Io},
        {"extended data with one expected-length byte", "00010000 00 0002 aabb 00", Error::Kind::Io},
        {"extended data without expected length", "00010000 00 0002 aabb", Error::Kind::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = apdu::Request::read_from(hex(c.frame));
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().kind(), c.kind);
    }
}

// The last two bytes are the status word, high byte first, and the rest is data: 6572726a80 gives
// data 657272 and status 0x6A80. Fewer than two bytes is MalformedApdu, not Io.
TEST(ApduResponse, SplitsOffTheStatusWordAndWritesItBack) {
    const auto statusOnly = apdu::Response::read_from(hex("9000"));
    ASSERT_TRUE(statusOnly.has_value());
    EXPECT_FALSE(statusOnly->data.has_value());
    EXPECT_EQ(statusOnly->status, 0x9000);
    std::vector<std::uint8_t> written;
    statusOnly->write_to(written);
    EXPECT_EQ(toHex(written), "9000");

    const auto withData = apdu::Response::read_from(hex("6572726a80"));
    ASSERT_TRUE(withData.has_value());
    EXPECT_EQ(toHex(*withData->data), "657272");
    EXPECT_EQ(withData->status, 0x6A80);
    written = {0xAA}; // write_to appends
    withData->write_to(written);
    EXPECT_EQ(toHex(written), "aa6572726a80");

    for (const char* tooShort : {"", "90"}) {
        const auto frame = apdu::Response::read_from(hex(tooShort));
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().kind(), Error::Kind::MalformedApdu);
    }
}
