// The display texts of the U2F error: what the exported functions put into "errorMessage".

#include <gtest/gtest.h>

#include "u2f/Error.h"

using mirelle::u2f::error::Error;

// Status words show in decimal after a fixed prefix, 0x6985 as 27013 and 0x6A80 as 27264.
// Certificate errors get an "Invalid certificate: " prefix even on empty text; the other cases
// show their text as given.
TEST(U2fErrorText, EachCaseShowsItsText) {
    const struct {
        Error error;
        const char* text;
    } cases[] = {
        {Error::Io(), "failed to fill whole buffer"},
        {Error::StatusWord(0x6985), "U2f Error Code: 27013"},
        {Error::StatusWord(0x6A80), "U2f Error Code: 27264"},
        {Error::UnexpectedApdu("Expecting Register Command Mode, got 2"), "Expecting Register Command Mode, got 2"},
        {Error::AsnFormat("Invalid type"), "Invalid type"},
        // Two cases, one text: callers that must tell them apart look at the kind.
        {Error::MalformedApdu(), "Unsupported version"},
        {Error::Version(), "Unsupported version"},
        {Error::KeyFormat("not a PKCS#8 PrivateKeyInfo"), "not a PKCS#8 PrivateKeyInfo"},
        {Error::Register("Invalid signature"), "Invalid signature"},
        {Error::Sign("Invalid public key"), "Invalid public key"},
        {Error::Generic("Attestation certificate don't meet len requirements"),
         "Attestation certificate don't meet len requirements"},
        {Error::Certificate("Trailing data after certificate"), "Invalid certificate: Trailing data after certificate"},
        {Error::Certificate(""), "Invalid certificate: "},
        {Error::Json(mirelle::webauthn::JsonError("missing field `typ`", 0)), "missing field `typ`"},
        {Error::fromKeyFailure({"PKCS#8 key is on another curve"}), "PKCS#8 key is on another curve"},
    };
    // Each row is checked through message(), the same call for every kind.
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
    // Equality looks beyond the text: these two share a message yet compare unequal.
    EXPECT_NE(Error::MalformedApdu(), Error::Version());
    // A key failure becomes a KeyFormat error carrying the failure's text.
    EXPECT_EQ(Error::fromKeyFailure({"x"}).kind(), Error::Kind::KeyFormat);
    // Only a StatusWord error carries the status word; others, such as Io, give an empty optional.
    EXPECT_EQ(Error::StatusWord(0x6985).statusWord(), 0x6985);
    EXPECT_FALSE(Error::Io().statusWord().has_value());
}
