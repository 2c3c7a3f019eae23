/*
 * Covers small boundary helpers. wipeAndRelease must zero a string before handing it to the
 * release function, and parseUuid accepts a fixed set of spellings and refuses near misses.
 * attestationFlagsFromRaw maps single flag bits to cases. The release test passes
 * recordingRelease, which copies the bytes it receives into g_released before freeing them.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ffi/Boundary.h"
#include "mirelle.h"
#include "mirelle/binding/AttestationFlags.h"
#include "util/Uuid.h"

namespace {

// What a string held at the moment it was released.
std::string g_released;
// Set by the test before each release, because recordingRelease gets only a pointer and must be
// told how many bytes to copy.
std::size_t g_releasedSize = 0;
// Copies the bytes as they are at release time, then frees them with std::free.
void recordingRelease(void* p) {
    g_released.assign(static_cast<const char*>(p), g_releasedSize);
    std::free(p);
}

} // namespace

TEST(StringFree, EveryByteIsZeroWhenTheStringIsReleased) {
    char* text = mirelle::ffi::newString("abc");
    ASSERT_NE(text, nullptr);
    g_releasedSize = 4; // the three letters and the terminator
    mirelle::ffi::wipeAndRelease(text, recordingRelease);
    // All four bytes, the terminator included, read as zero at release.
    EXPECT_EQ(g_released, std::string(4, '\0'));

    g_released = "untouched";
    // A null string never reaches the release function, so g_released keeps its marker.
    mirelle::ffi::wipeAndRelease(nullptr, recordingRelease);
    EXPECT_EQ(g_released, "untouched");
    mirelle_string_free(nullptr); // accepted
    mirelle_string_free(mirelle::ffi::newString(""));
}

TEST(Uuid, AcceptedForms) {
    // Every accepted spelling decodes to these 16 bytes, in the order the hex digits appear.
    const mirelle::UuidBytes expected = {0x8d, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70,
                                         0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
    for (const char* text : {
             "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8",
             "8D1A2B3C-4D5E-6F70-8192-A3B4C5D6E7F8",
             "{8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8}",
             "urn:uuid:8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8",
             "URN:UUID:8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8",
             "8d1a2b3c4d5e6f708192a3b4c5d6e7f8",
         }) {
        SCOPED_TRACE(text);
        auto bytes = mirelle::parseUuid(text);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, expected);
    }
}

TEST(Uuid, RefusedForms) {
    for (const char* text : {
             "",
             "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f",    // 35 characters
             "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f80",  // 37
             "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7g8",   // not hex
             "8d1a2b3c4-d5e-6f70-8192-a3b4c5d6e7f8",   // hyphen misplaced
             "{8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8",  // unbalanced brace
             "(8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8)", // other brackets
             "urn:uuid:{8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8}",
             "uri:uuid:8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8",
             "8d1a2b3c-4d5e-6f70-8192a3b4c5d6e7f8-",
             "+d1a2b3c4d5e6f708192a3b4c5d6e7f8",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(mirelle::parseUuid(text).has_value());
    }
}

TEST(AttestationFlags, OnlySingleFlagBitsHaveACase) {
    using mirelle::AttestationFlags;
    // Only single bits have a case: zero, 0x02, 0x20, the combination 0x19 and 0xff give no value.
    EXPECT_EQ(mirelle::attestationFlagsFromRaw(0x40), AttestationFlags::attestedCredentialDataIncluded);
    EXPECT_EQ(mirelle::attestationFlagsFromRaw(0x01), AttestationFlags::userPresent);
    for (int raw : {0x00, 0x02, 0x20, 0x19, 0xff})
        EXPECT_FALSE(mirelle::attestationFlagsFromRaw(static_cast<std::uint8_t>(raw)).has_value()) << raw;
    // The flags a passkey assertion claims: present, backup eligible, backed up.
    EXPECT_EQ(mirelle::rawValue(AttestationFlags::userPresent) + mirelle::rawValue(AttestationFlags::backupEligible) +
                  mirelle::rawValue(AttestationFlags::backedUp),
              0x19);
}
