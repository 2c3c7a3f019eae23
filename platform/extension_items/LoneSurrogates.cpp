#include "platform/extension_items/LoneSurrogates.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::LoneSurrogates {

namespace {

bool isHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Reads the first four characters as a hex number in either letter case and ignores any further
// ones. Fewer than four characters, or any non-hex digit, gives nothing. Example: "d83d" gives
// 0xD83D.
std::optional<std::uint32_t> hexUnit(std::string_view digits) {
    if (digits.size() < 4)
        return std::nullopt;
    std::uint32_t unit = 0;
    for (const char c : digits.substr(0, 4)) {
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

// The "\uXXXX" escape at `at`, or nothing.
std::optional<std::uint32_t> escapeAt(std::string_view text, std::size_t at) {
    // All six characters must lie inside the text before any is read, so an escape cut off by the
    // end of the text gives nothing.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    return hexUnit(text.substr(at + 2, 4));
}

// Generalised UTF-8: a surrogate takes the three-byte form that UTF-8 leaves unused.
void appendCodePoint(std::string& out, std::uint32_t c) {
    // Example: U+D800 gives 0xE0|0xD = ED, then 0x80|0x20 = A0, then 80; surrogateAt later
    // recognises this ED A0 80.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The string literals of the text (the part between the quotes), in order, and the offsets of the lone surrogate
// escapes in them. For valid JSON these are exactly the strings the parser reports, in the same order.
struct Scan {
    std::vector<std::string_view> literals;
    std::vector<std::size_t> loneEscapes;
};

// Quotes are paired purely by their characters. An escaped quote is skipped together with its
// backslash, so only an unescaped quote ends a literal.
Scan scan(std::string_view text) {
    Scan found;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        const std::size_t start = ++i;
        while (i < text.size() && text[i] != '"') {
            if (text[i] != '\\') {
                ++i;
                continue;
            }
            // The recorded offset is that of the backslash; parse overwrites the four digits that
            // follow it.
            const auto unit = escapeAt(text, i);
            if (!unit) {
                i += 2; // any other escape; a broken one is the parser's to refuse
                continue;
            }
            // A high escape directly followed by a low one is a proper pair and is skipped whole
            // (12 characters). Any other high escape, and any low escape, is lone.
            if (isHighSurrogate(*unit)) {
                const auto next = escapeAt(text, i + 6);
                if (next && isLowSurrogate(*next)) {
                    i += 12;
                    continue;
                }
                found.loneEscapes.push_back(i);
            } else if (isLowSurrogate(*unit)) {
                found.loneEscapes.push_back(i);
            }
            i += 6;
        }
        // The min keeps the literal inside the text when i has run past the end, after a trailing
        // backslash or in an unterminated literal.
        found.literals.push_back(text.substr(start, std::min(i, text.size()) - start));
        ++i;
    }
    return found;
}

// A string literal of valid JSON, decoded; lone surrogates in their generalised UTF-8 form.
std::string decode(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size();) {
        if (literal[i] != '\\') {
            out.push_back(literal[i++]);
            continue;
        }
        // A backslash at the very end reads as an escaped backslash and yields one backslash.
        const char kind = i + 1 < literal.size() ? literal[i + 1] : '\\';
        if (kind != 'u') {
            switch (kind) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default: // '"', '\\', '/'
                out.push_back(kind);
            }
            i += 2;
            continue;
        }
        std::uint32_t unit = escapeAt(literal, i).value_or(0xFFFD);
        i += 6;
        if (isHighSurrogate(unit)) {
            if (const auto low = escapeAt(literal, i); low && isLowSurrogate(*low)) {
                // Joins a pair into one code point. For example, D83D and DE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate stays as it is and takes the
                // three-byte form.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            }
        }
        appendCodePoint(out, unit);
    }
    return out;
}

// Builds the value as the library's own parser does (later duplicate keys replace the value in the first one's
// place), with each string taken from the decoded literals in order instead of the parser's reading.
class Builder {
public:
    // Keeps a reference to the literals, so they must outlive the builder. next_ counts the
    // literals used, one for each string and each key.
    explicit Builder(const std::vector<std::string_view>& literals) : literals_(literals) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Value::number_integer_t value) { return put(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return put(value); }
    bool number_float(Value::number_float_t value, const Value::string_t&) { return put(value); }
    // The parser's own text is ignored, since it saw U+FFFD where the surrogates were. When no
    // literal is left the handler returns false, which stops the parse.
    bool string(Value::string_t&) {
        auto text = nextLiteral();
        return text && put(std::move(*text));
    }
    // Binary values are refused, which ends the parse.
    bool binary(Value::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(Value::string_t&) {
        auto text = nextLiteral();
        if (!text)
            return false;
        // operator[] inserts a null member for a new key and returns the existing one for a
        // repeated key. place then overwrites that member, so a repeated key keeps its first
        // position.
        slot_ = &(*open_.back())[std::move(*text)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const Value::exception&) { return false; }

    // The value, once every literal was used.
    std::optional<Value> take() {
        // Fails when the parser reported fewer strings than scan found literals, or when
        // containers were left open.
        if (next_ != literals_.size() || !open_.empty())
            return std::nullopt;
        return std::move(root_);
    }

private:
    std::optional<std::string> nextLiteral() {
        if (next_ >= literals_.size())
            return std::nullopt;
        return decode(literals_[next_++]);
    }
    // Puts a value where the parse currently is: as the root at top level, appended to the
    // innermost open array, or into the member that key() chose last. It returns the value's
    // address so that open() can nest into it.
    Value* place(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool put(Value value) {
        place(std::move(value));
        return true;
    }
    bool open(Value container) {
        // open_ holds a pointer to each container not yet closed, innermost last.
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    const std::vector<std::string_view>& literals_;
    std::size_t next_ = 0;
    Value root_;
    std::vector<Value*> open_;
    // The member chosen by the last key(); it is used only while the innermost open container is
    // an object.
    Value* slot_ = nullptr;
};

// Whether the string holds the generalised UTF-8 form of a surrogate at `at`.
bool surrogateAt(std::string_view s, std::size_t at) {
    // ED followed by a byte from A0 to BF and then a continuation byte is exactly the three-byte
    // form of D800 to DFFF. The at + 2 < size test keeps all three reads in range.
    return at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xED &&
           (static_cast<unsigned char>(s[at + 1]) & 0xE0) == 0xA0 &&
           (static_cast<unsigned char>(s[at + 2]) & 0xC0) == 0x80;
}

bool stringHoldsSurrogates(std::string_view s) {
    // Only positions holding ED need checking, because every surrogate form starts with that byte.
    for (auto at = s.find('\xED'); at != std::string_view::npos; at = s.find('\xED', at + 1))
        if (surrogateAt(s, at))
            return true;
    return false;
}

// Object keys are checked too, because parse can put lone surrogates in keys.
bool holdsSurrogates(const Value& value) {
    if (value.is_string())
        return stringHoldsSurrogates(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (stringHoldsSurrogates(key) || holdsSurrogates(member))
                return true;
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (holdsSurrogates(element))
                return true;
    }
    return false;
}

std::string dumpPlain(const Value& value) {
    // Writes compact output (indent -1). Bytes that are not valid UTF-8, the surrogate forms among
    // them, are replaced rather than thrown on.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

void writeString(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t start = 0;
    // Sends the plain run [start, end) through the library's string escaping and drops the
    // surrounding quotes, so the run is escaped just as dump escapes it.
    const auto flush = [&](std::size_t end) {
        if (end == start)
            return;
        const std::string quoted = dumpPlain(Value(std::string(s.substr(start, end - start))));
        out.append(quoted, 1, quoted.size() - 2);
    };
    for (std::size_t at = 0; at < s.size();) {
        if (!surrogateAt(s, at)) {
            ++at;
            continue;
        }
        flush(at);
        const auto unit = ((static_cast<unsigned>(s[at]) & 0x0F) << 12) |
                          ((static_cast<unsigned>(s[at + 1]) & 0x3F) << 6) | (static_cast<unsigned>(s[at + 2]) & 0x3F);
        static constexpr char digits[] = "0123456789abcdef";
        out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(digits[(unit >> shift) & 0xF]);
        at += 3;
        start = at;
    }
    flush(s.size());
    out.push_back('"');
}

void write(std::string& out, const Value& value) {
    // Follows dumpPlain's compact layout and the object's own key order, so only the surrogate
    // strings differ from dumpPlain's output.
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, key);
            out.push_back(':');
            write(out, member);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            write(out, element);
        }
        out.push_back(']');
    } else if (value.is_string()) {
        writeString(out, value.get_ref<const std::string&>());
    } else {
        out.append(dumpPlain(value));
    }
}

} // namespace

std::optional<Value> parse(std::string_view text) {
    const Scan found = scan(text);
    // Text without lone escapes is left for the library to read or refuse.
    if (found.loneEscapes.empty())
        return std::nullopt;
    // With each lone surrogate read as U+FFFD the library checks everything else of the text; the strings are
    // then taken from the literals themselves.
    std::string checked(text);
    // Each patch replaces four hex digits with four, so later escape offsets and literal
    // boundaries do not shift.
    for (const auto at : found.loneEscapes)
        checked.replace(at + 2, 4, "FFFD");
    Builder builder(found.literals);
    // With strict set, the whole text must be a single value with nothing after it.
    if (!Value::sax_parse(checked, &builder, Value::input_format_t::json, /*strict=*/true))
        return std::nullopt;
    return builder.take();
}

std::string dump(const Value& value) {
    if (!holdsSurrogates(value))
        return dumpPlain(value);
    std::string out;
    write(out, value);
    return out;
}

} // namespace platform::LoneSurrogates
