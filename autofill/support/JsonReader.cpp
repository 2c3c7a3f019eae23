#include "autofill/support/JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <system_error>
#include <vector>

#include "autofill/support/Hex.h"
#include "autofill/support/SecretBytes.h"
#include "autofill/support/Utf8.h"

namespace keelfill::json {

namespace {

constexpr int endOfInput = -1;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// strtod in the C locale, whatever the process's locale: the decimal point is always ".".
double cLocaleStrtod(const char* text) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strtod_l(text, nullptr, c);
}

class Reader {
public:
    Reader(std::string_view text, Handler& handler)
        : p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

    bool run() {
        if (!skipByteOrderMark())
            return false;
        // One entry per open container: true for an array, false for an object.
        std::vector<bool> inArray;
        int token = nextToken();
        while (true) {
            // A value begins at token.
            if (token == '{') {
                ++p_;
                if (!handler_.startObject())
                    return false;
                token = nextToken();
                if (token != '}') {
                    if (!member(token))
                        return false;
                    inArray.push_back(false);
                    token = nextToken();
                    continue;
                }
                ++p_;
                if (!handler_.endObject())
                    return false;
            } else if (token == '[') {
                ++p_;
                if (!handler_.startArray())
                    return false;
                token = nextToken();
                if (token != ']') {
                    inArray.push_back(true);
                    continue;
                }
                ++p_;
                if (!handler_.endArray())
                    return false;
            } else if (!scalar(token)) {
                return false;
            }

            // A value ended: the next one of its container, or the containers that end here.
            while (true) {
                if (inArray.empty())
                    return nextToken() == endOfInput;
                token = nextToken();
                if (token == ',') {
                    ++p_;
                    token = nextToken();
                    if (!inArray.back()) {
                        if (!member(token))
                            return false;
                        token = nextToken();
                    }
                    break;
                }
                if (token != (inArray.back() ? ']' : '}'))
                    return false;
                ++p_;
                if (!(inArray.back() ? handler_.endArray() : handler_.endObject()))
                    return false;
                inArray.pop_back();
            }
        }
    }

private:
    bool skipByteOrderMark() {
        if (p_ == end_ || static_cast<unsigned char>(*p_) != 0xEF)
            return true;
        if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
            return false;
        p_ += 3;
        return true;
    }

    // The first character of the next token, left in place; the end of the input, or a NUL byte, is endOfInput.
    int nextToken() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
        if (p_ == end_ || *p_ == '\0')
            return endOfInput;
        return static_cast<unsigned char>(*p_);
    }

    // A key and its colon, the key beginning at token.
    bool member(int token) {
        if (token != '"')
            return false;
        ++p_;
        std::string_view key;
        if (!scanString(key) || !handler_.key(key) || nextToken() != ':')
            return false;
        ++p_;
        return true;
    }

    bool scalar(int token) {
        switch (token) {
        case '"': {
            ++p_;
            std::string_view text;
            return scanString(text) && handler_.string(text);
        }
        case 't':
            return literal("true") && handler_.boolean(true);
        case 'f':
            return literal("false") && handler_.boolean(false);
        case 'n':
            return literal("null") && handler_.null();
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return number();
        default:
            return false;
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // From after the opening quote to after the closing one. The text is a view into the input until the first
    // escape; from there on it is built in the wiping buffer.
    bool scanString(std::string_view& out) {
        const char* const start = p_;
        bool escaped = false;
        while (true) {
            const char* run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80) {
                    ++p_;
                    continue;
                }
                const auto length = utf8::sequenceLength(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
                if (length == 0)
                    return false;
                p_ += length;
            }
            if (escaped)
                buffer_.append(run, p_);
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20)
                return false;
            if (*p_ == '"') {
                ++p_;
                out = escaped ? buffer_.view() : std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
                return true;
            }
            // A backslash.
            if (!escaped) {
                buffer_.assign(start, p_);
                escaped = true;
            }
            ++p_;
            if (!escape())
                return false;
        }
    }

    // The escape after a backslash, appended to the buffer.
    bool escape() {
        if (p_ == end_)
            return false;
        const char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            buffer_.push_back(c);
            return true;
        case 'b':
            buffer_.push_back('\b');
            return true;
        case 'f':
            buffer_.push_back('\f');
            return true;
        case 'n':
            buffer_.push_back('\n');
            return true;
        case 'r':
            buffer_.push_back('\r');
            return true;
        case 't':
            buffer_.push_back('\t');
            return true;
        case 'u':
            return unicodeEscape();
        default:
            return false;
        }
    }

    // Four hexadecimal digits, or -1.
    int codeUnit() {
        if (end_ - p_ < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex::digitValue(p_[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        p_ += 4;
        return unit;
    }

    // After "\u": a code point, a surrogate pair taking the "\u" escape that must follow.
    bool unicodeEscape() {
        int codePoint = codeUnit();
        if (codePoint < 0 || (codePoint >= 0xDC00 && codePoint <= 0xDFFF))
            return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                return false;
            p_ += 2;
            const int low = codeUnit();
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(buffer_, static_cast<char32_t>(codePoint));
        return true;
    }

    bool digits() {
        if (p_ == end_ || !isDigit(*p_))
            return false;
        while (p_ != end_ && isDigit(*p_))
            ++p_;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, ending where that grammar ends.
    bool number() {
        const char* const start = p_;
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ != end_ && *p_ == '0')
            ++p_;
        else if (p_ == end_ || *p_ < '1' || *p_ > '9' || !digits())
            return false;
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                if (std::from_chars(start, p_, value).ec == std::errc{})
                    return handler_.integer(value);
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, p_, value).ec == std::errc{})
                    return handler_.unsignedInteger(value);
            }
            // Past 64 bits: a floating number.
        }
        double value = 0;
        if (std::from_chars(start, p_, value).ec != std::errc{}) {
            // Beyond the range of double: infinite, refused below, or so small that it is zero or subnormal,
            // which strtod gives.
            buffer_.assign(start, p_);
            value = cLocaleStrtod(buffer_.c_str());
        }
        if (!std::isfinite(value))
            return false;
        return handler_.floating(value, std::string_view(start, static_cast<std::size_t>(p_ - start)));
    }

    const char* p_;
    const char* const end_;
    Handler& handler_;
    // Texts with escapes, and numbers strtod reads; a text of the document may be a secret.
    SecretString buffer_;
};

} // namespace

bool readEvents(std::string_view text, Handler& handler) {
    return Reader(text, handler).run();
}

} // namespace keelfill::json
