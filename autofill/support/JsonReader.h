#pragma once

// The JSON reader of every text that may hold a secret (the projection's decrypted files, the texts inside them): it
// reports what it reads as events, and every buffer it fills is one that overwrites itself before it goes back to
// the heap. Texts without escapes are handed over in place, as views into the input.
//
// It takes and refuses exactly what json::parse takes and refuses (RFC 8259; no comments; strings of well-formed
// UTF-8; a leading byte-order mark skipped; nothing but white space after the document, where a NUL byte ends the
// input as it does for json::parse), and reports the same values in the same order, so that a text reads the same
// by either. Numbers: one without a fraction or an exponent that fits 64 bits is an integer (unsigned when it has
// no minus sign, signed when it has one); any other number is floating and must be finite. Nesting is not bounded
// here; handlers that keep a stack bound it.

#include <cstdint>
#include <string_view>

namespace keelfill::json {

// What the reader reports. Each call answers whether to go on: false stops the reading, which then fails. A view
// handed to a call is valid only during that call.
class Handler {
public:
    virtual ~Handler() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // A number with a minus sign and neither fraction nor exponent, within 64 bits.
    virtual bool integer(std::int64_t value) = 0;
    // A number without minus sign, fraction or exponent, within 64 bits.
    virtual bool unsignedInteger(std::uint64_t value) = 0;
    // Any other number, with its text as the document writes it.
    virtual bool floating(double value, std::string_view text) = 0;
    virtual bool string(std::string_view text) = 0;
    virtual bool key(std::string_view text) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

// Reads the whole text, reporting each value as it completes; true when the text is one JSON document and the
// handler went on to its end.
bool readEvents(std::string_view text, Handler& handler);

} // namespace keelfill::json
