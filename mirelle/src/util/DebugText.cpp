/*
 * Wraps a text in double quotes for debug output, escaping the quote, the backslash, newline,
 * carriage return, tab and other control bytes; bytes from 0x80 up are copied unchanged.
 */
#include "util/DebugText.h"

#include <fmt/format.h>

namespace mirelle {

std::string debugQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        // The unsigned cast keeps bytes from 0x80 up out of the control range below, so they pass
        // through as they are.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

} // namespace mirelle
