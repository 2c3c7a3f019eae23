/*
 * Parses JSON text into a JsonValue tree through nlohmann's SAX interface, replacing the library's
 * error texts with short ones that carry a byte offset. TreeBuilder keeps a stack of pointers to
 * the open containers and writes every value into the place slot() picks: a new array item, or the
 * member key() just appended. rootDone_ marks when the outermost value ends, which lets
 * parse_error tell trailing input from a broken value. parseJson feeds only the text
 * jsonTextBeforeNul yields and checks what follows with trailingAfterNul.
 */
#include "u2f/JsonTree.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "webauthn/JsonText.h"

namespace mirelle::u2f::proto::web_message {
namespace {

// open() refuses a container when this many are already open, so the 129th nesting level fails.
constexpr std::size_t kMaxDepth = 128;

// Builds the tree from the parser's events. Containers are filled in place: a parent's vector does not grow while
// one of its children is open, so the pointers on the stack stay valid.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(std::size_t inputSize) : inputSize_(inputSize) {}

    JsonValue root;
    std::optional<webauthn::JsonError> error;

    bool null() override { return scalar(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.boolean = value;
        return scalar(std::move(v));
    }
    bool number_integer(number_integer_t value) override {
        JsonValue v;
        // The parser hands non-negative integers to number_unsigned; "-0" can still arrive here.
        if (value >= 0) {
            v.kind = JsonValue::Kind::Unsigned;
            v.unsignedValue = static_cast<std::uint64_t>(value);
        } else {
            v.kind = JsonValue::Kind::Negative;
        }
        return scalar(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Unsigned;
        v.unsignedValue = value;
        return scalar(std::move(v));
    }
    // Only the kind is kept; the number and its text are discarded.
    bool number_float(number_float_t, const string_t&) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        return scalar(std::move(v));
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.string = std::move(value);
        return scalar(std::move(v));
    }
    bool binary(binary_t&) override { return fail("syntax error"); }

    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool key(string_t& name) override {
        // The member starts with a null value; the next value event fills it through slot().
        stack_.back()->members.push_back(JsonMember{std::move(name), JsonValue{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        // The parser's own texts quote the input; ours say only what kind of fault it was and where. The position
        // counts the bytes read, the offending one included.
        const std::size_t offset = position > 0 ? position - 1 : 0;
        // Only the first error is kept.
        if (!error) {
            if (rootDone_)
                error = webauthn::JsonError("trailing characters", offset);
            else if (position >= inputSize_ + 1)
                error = webauthn::JsonError("EOF while parsing a value", offset);
            else
                error = webauthn::JsonError("syntax error", offset);
        }
        return false;
    }

private:
    bool fail(const char* text) {
        // Errors the builder raises itself carry no position and report offset 0.
        if (!error)
            error = webauthn::JsonError(text, 0);
        return false;
    }

    JsonValue* slot() {
        if (stack_.empty())
            return &root;
        JsonValue* top = stack_.back();
        // Arrays gain a fresh item for each value; objects reuse the member key() appended.
        if (top->kind == JsonValue::Kind::Array) {
            top->items.emplace_back();
            return &top->items.back();
        }
        return &top->members.back().value;
    }

    bool scalar(JsonValue value) {
        *slot() = std::move(value);
        // A scalar with no open container is the whole document.
        if (stack_.empty())
            rootDone_ = true;
        return true;
    }

    bool open(JsonValue::Kind kind) {
        // Returning false through fail() stops sax_parse.
        if (stack_.size() >= kMaxDepth)
            return fail("recursion limit exceeded");
        JsonValue* value = slot();
        value->kind = kind;
        stack_.push_back(value);
        return true;
    }

    bool close() {
        // Only the pointer is dropped; the finished container stays in its parent.
        stack_.pop_back();
        if (stack_.empty())
            rootDone_ = true;
        return true;
    }

    std::size_t inputSize_;
    std::vector<JsonValue*> stack_;
    bool rootDone_ = false;
};

} // namespace

// Unsigned and Negative both read as "an integer".
std::string_view describe(JsonValue::Kind kind) {
    switch (kind) {
    case JsonValue::Kind::Null:
        return "null";
    case JsonValue::Kind::Boolean:
        return "a boolean";
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Negative:
        return "an integer";
    case JsonValue::Kind::Float:
        return "a floating-point number";
    case JsonValue::Kind::String:
        return "a string";
    case JsonValue::Kind::Array:
        return "an array";
    case JsonValue::Kind::Object:
        return "an object";
    }
    return "a value";
}

std::expected<JsonValue, webauthn::JsonError> parseJson(std::span<const std::uint8_t> text) {
    const auto parsed = webauthn::jsonTextBeforeNul(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    TreeBuilder builder(parsed->size());
    const bool ok =
        nlohmann::json::sax_parse(parsed->begin(), parsed->end(), &builder, nlohmann::json::input_format_t::json, true);
    // If parsing stopped without a recorded error, a generic syntax error at offset 0 is returned.
    if (!ok || builder.error)
        return std::unexpected(builder.error.value_or(webauthn::JsonError("syntax error", 0)));
    // Checked only after a good parse, so a malformed value is reported before anything about the
    // rest of the input.
    if (auto rest = webauthn::trailingAfterNul(text, *parsed); !rest)
        return std::unexpected(rest.error());
    return std::move(builder.root);
}

std::expected<JsonValue, webauthn::JsonError> parseJson(std::string_view text) {
    // Views the characters as bytes without copying them.
    return parseJson(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace mirelle::u2f::proto::web_message
