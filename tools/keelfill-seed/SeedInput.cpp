#include "tools/keelfill-seed/SeedInput.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "platform/JsonNesting.h"
#include "tools/keelfill-seed/ProjectionSeed.h"

namespace keelfill::seed {

namespace {

constexpr auto largest = std::numeric_limits<std::int64_t>::max();
constexpr auto smallest = std::numeric_limits<std::int64_t>::min();

// The integer a JSON number's text stands for, placed against the signed 64-bit range.
struct Integer {
    enum class Kind { notAnInteger, inRange, larger, smaller };
    Kind kind = Kind::notAnInteger;
    std::int64_t value = 0;
};

Integer integerOf(std::string_view text) {
    using Kind = Integer::Kind;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto exponentAt = text.find_first_of("eE");
    const auto mantissa = text.substr(0, exponentAt);
    // An exponent this far out already puts any digit beyond every range; clamping keeps the sums below in range.
    constexpr std::int64_t exponentBound = 1'000'000'000'000'000;
    std::int64_t exponent = 0;
    if (exponentAt != std::string_view::npos) {
        auto digits = text.substr(exponentAt + 1);
        const bool minus = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), exponentBound);
        if (minus)
            exponent = -exponent;
    }
    const auto point = mantissa.find('.');
    std::string digits(mantissa.substr(0, point));
    // How many of the digits stand before the decimal point once the exponent has moved it.
    auto pointAt = static_cast<std::int64_t>(digits.size()) + exponent;
    if (point != std::string_view::npos)
        digits.append(mantissa.substr(point + 1));
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return {Kind::inRange, 0};
    digits.erase(0, first);
    pointAt -= static_cast<std::int64_t>(first);
    if (static_cast<std::int64_t>(digits.find_last_not_of('0')) >= pointAt)
        return {}; // a fraction is left
    if (pointAt > std::numeric_limits<std::int64_t>::digits10 + 1)
        return {negative ? Kind::smaller : Kind::larger};
    std::string whole = digits.substr(0, static_cast<std::size_t>(pointAt));
    whole.resize(static_cast<std::size_t>(pointAt), '0');
    std::uint64_t magnitude = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
    if (!negative)
        return magnitude > static_cast<std::uint64_t>(largest)
                   ? Integer{Kind::larger}
                   : Integer{Kind::inRange, static_cast<std::int64_t>(magnitude)};
    if (magnitude > static_cast<std::uint64_t>(largest) + 1)
        return {Kind::smaller};
    return {Kind::inRange,
            magnitude == static_cast<std::uint64_t>(largest) + 1 ? smallest : -static_cast<std::int64_t>(magnitude)};
}

// Whether a number the parser read as floating point (a fraction, an exponent, or an integer past 64 bits) stands
// for an integer that readers, reading back the value written, would not get.
bool cannotHold(std::string_view text, double written) {
    const auto integer = integerOf(text);
    if (integer.kind == Integer::Kind::notAnInteger)
        return false;
    std::int64_t read = 0;
    return integer.kind != Integer::Kind::inRange || !json::integerFromFloating(written, read) || read != integer.value;
}

// The parser's tree builder, which puts a mark where a number stands that the projection cannot hold.
class InputReader : public nlohmann::detail::json_sax_dom_parser<json::Value> {
public:
    explicit InputReader(json::Value& result) : json_sax_dom_parser(result, /*allow_exceptions_=*/false) {}

    bool number_float(double value, const std::string& text) {
        if (!cannotHold(text, value))
            return json_sax_dom_parser::number_float(value, text);
        json::Value::binary_t mark(std::vector<std::uint8_t>(text.begin(), text.end()));
        return binary(mark);
    }

    // A number beyond even floating point ends the parse. One that stands for an integer is refused as any
    // integer the projection cannot hold; the place it stood is not known by then.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::json::exception& error) {
        constexpr int numberOverflow = 406;
        if (error.id == numberOverflow && integerOf(token).kind != Integer::Kind::notAnInteger)
            beyondFloatingPoint = token;
        return json_sax_dom_parser::parse_error(position, token, error);
    }

    std::optional<std::string> beyondFloatingPoint;
};

} // namespace

ParsedInput parseInput(std::string_view text) {
    ParsedInput out;
    if (platform::jsonNestsDeeperThan(text, json::maxNesting))
        return out;
    json::Value description;
    InputReader reader(description);
    const bool parsed = json::Value::sax_parse(text.begin(), text.end(), &reader, json::Value::input_format_t::json,
                                               /*strict=*/true, /*ignore_comments=*/false);
    if (reader.beyondFloatingPoint) {
        out.pastRange = numberPastRange("input", *reader.beyondFloatingPoint);
        return out;
    }
    if (!parsed || reader.is_errored())
        return out;
    out.pastRange = integerPastRange(description);
    out.description = std::move(description);
    return out;
}

std::string numberPastRange(std::string_view where, std::string_view numberText) {
    const auto integer = integerOf(numberText);
    switch (integer.kind) {
    case Integer::Kind::larger:
        return fmt::format("{}: {} is larger than the projection can hold ({})", where, numberText, largest);
    case Integer::Kind::smaller:
        return fmt::format("{}: {} is smaller than the projection can hold ({})", where, numberText, smallest);
    case Integer::Kind::inRange:
        return fmt::format("{}: {} is the integer {}, which the projection holds only when it is written without a "
                           "fraction or an exponent",
                           where, numberText, integer.value);
    case Integer::Kind::notAnInteger:
        break;
    }
    return fmt::format("{}: {} is not a number the projection can hold", where, numberText);
}

} // namespace keelfill::seed
