// The reader of texts that may hold secrets (json::readEvents) against the parser behind json::parse (nlohmann's SAX
// parser, strict, without comments): on any bytes both take or refuse the text alike and report the same events with
// the same values in the same order. A first byte below 64 is instead the number of the event at which both handlers
// answer stop, and both must stop there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "autofill/support/JsonReader.h"
#include "fuzz/FuzzCheck.h"

namespace {

using keel::fuzz::check;

// The events one parser reported, as text, and whether its handler still goes on.
class Log {
public:
    explicit Log(int stopAt) : stopAt_(stopAt) {}
    bool add(std::string_view event) {
        text.append(event).push_back('\n');
        return count_++ != stopAt_;
    }
    bool add(char tag, std::string_view value) { return add(fmt::format("{}{}:{}", tag, value.size(), value)); }
    std::string text;

private:
    int stopAt_;
    int count_ = 0;
};

std::string floating(double value, std::string_view text) {
    return fmt::format("d{:016x} {}", std::bit_cast<std::uint64_t>(value), text);
}

class Ours final : public keelfill::json::Handler {
public:
    explicit Ours(Log& log) : log_(log) {}
    bool null() override { return log_.add("n"); }
    bool boolean(bool value) override { return log_.add(value ? "t" : "f"); }
    bool integer(std::int64_t value) override { return log_.add(fmt::format("i{}", value)); }
    bool unsignedInteger(std::uint64_t value) override { return log_.add(fmt::format("u{}", value)); }
    bool floating(double value, std::string_view text) override { return log_.add(::floating(value, text)); }
    bool string(std::string_view text) override { return log_.add('s', text); }
    bool key(std::string_view text) override { return log_.add('k', text); }
    bool startObject() override { return log_.add("{"); }
    bool endObject() override { return log_.add("}"); }
    bool startArray() override { return log_.add("["); }
    bool endArray() override { return log_.add("]"); }

private:
    Log& log_;
};

class Theirs {
public:
    explicit Theirs(Log& log) : log_(log) {}
    bool null() { return log_.add("n"); }
    bool boolean(bool value) { return log_.add(value ? "t" : "f"); }
    bool number_integer(std::int64_t value) { return log_.add(fmt::format("i{}", value)); }
    bool number_unsigned(std::uint64_t value) { return log_.add(fmt::format("u{}", value)); }
    bool number_float(double value, const std::string& text) { return log_.add(::floating(value, text)); }
    bool string(std::string& text) { return log_.add('s', text); }
    bool binary(nlohmann::json::binary_t&) { return log_.add("b"); }
    bool key(std::string& text) { return log_.add('k', text); }
    bool start_object(std::size_t) { return log_.add("{"); }
    bool end_object() { return log_.add("}"); }
    bool start_array(std::size_t) { return log_.add("["); }
    bool end_array() { return log_.add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

private:
    Log& log_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int stopAt = -1;
    if (!input.empty() && static_cast<unsigned char>(input.front()) < 64) {
        stopAt = static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
    }

    Log ours(stopAt);
    Ours ourHandler(ours);
    const bool oursTook = keelfill::json::readEvents(input, ourHandler);

    Log theirs(stopAt);
    Theirs theirHandler(theirs);
    const bool theyTook = nlohmann::json::sax_parse(input.begin(), input.end(), &theirHandler,
                                                    nlohmann::json::input_format_t::json, /*strict=*/true,
                                                    /*ignore_comments=*/false);
    check(oursTook == theyTook);
    check(ours.text == theirs.text);
    return 0;
}
