/*
 * Turns client data into compact JSON and reads it back with a streaming reader that accepts
 * either an object keyed by field name or an array of the five values in field order. from_json
 * feeds the text to nlohmann's sax_parse, and each event goes through ClientDataReader in steps.
 * First, nextSlot works out from the stack of open containers where the value belongs. Then
 * refusal checks its kind, a fill step stores it, and consumed advances the frame. Containers
 * under unknown keys are counted through skipDepth_ rather than stacked, and only the first error
 * is kept. Required fields and array lengths are checked when each container closes.
 */
#include "webauthn/CollectedClientData.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "webauthn/JsonText.h"

namespace mirelle::webauthn {
namespace {

// The position in this array is both the field's bit in Frame::seen and its place in the array
// form, and the reader refers to fields by these indexes: 0 to 2 must be strings, 3 a boolean, and
// 4 the token binding.
constexpr std::array<std::string_view, 5> kClientFields = {"type", "challenge", "origin", "crossOrigin",
                                                           "tokenBinding"};
// Status is index 0 and id index 1, both for the object form's seen bits and for the two-element
// array form.
constexpr std::array<std::string_view, 2> kTokenBindingFields = {"status", "id"};
// Used only to list the accepted names in the unknown-variant message; statusNamed compares
// against its own copies of these texts.
constexpr std::string_view kStatusNames[] = {"present", "supported"};

// The match is exact and case-sensitive, so a text such as "Present" yields nullopt, which the
// callers turn into an unknown-variant error.
std::optional<TokenBindingStatus> statusNamed(std::string_view name) {
    if (name == "present")
        return TokenBindingStatus::Present;
    if (name == "supported")
        return TokenBindingStatus::Supported;
    return std::nullopt;
}

// Reads client data from the JSON parser's events. Every value lands in a slot decided by where the parser stands;
// values under keys that name no field are skipped whole. The parser itself keeps no recursion, so deep input
// costs nothing here but a counter.
class ClientDataReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Holds the first error only: fail and parse_error never overwrite it, so the reported problem
    // is the earliest one met.
    std::optional<JsonError> error;
    // Filled in place as values arrive, so after a failure it may be partly set; from_json returns
    // it only when no error was recorded.
    CollectedClientData data;

    bool null() override {
        // Null passes only where refusal allows it (a token binding, an id, a status's unit value
        // or a skipped value) and stores nothing, so a null id stays as it was reset when its
        // token binding started.
        return scalar(Kind::Null, [&](Slot) { return true; });
    }
    bool boolean(bool value) override {
        return scalar(Kind::Boolean, [&](Slot slot) {
            // Only the crossOrigin slot (field 3) takes a boolean; refusal rejects a boolean in
            // every other slot except a skipped one, so any other slot reaching here is a skip.
            if (slot.what != Slot::ClientField || slot.index != 3)
                return true;
            data.cross_origin = value;
            return true;
        });
    }
    // Numbers are never stored: refusal accepts a number in no field, so they pass only as skipped
    // values.
    bool number_integer(number_integer_t) override {
        return scalar(Kind::Number, [](Slot) { return true; });
    }
    bool number_unsigned(number_unsigned_t) override {
        return scalar(Kind::Number, [](Slot) { return true; });
    }
    bool number_float(number_float_t, const string_t&) override {
        return scalar(Kind::Number, [](Slot) { return true; });
    }
    bool binary(binary_t&) override {
        return scalar(Kind::Number, [](Slot) { return true; });
    }
    bool string(string_t& value) override {
        return scalar(Kind::String, [&](Slot slot) {
            switch (slot.what) {
            case Slot::ClientField:
                // In the array form the index is the element position, so ["webauthn.get", "c",
                // "o", false, null] fills type, challenge and origin in that order.
                if (slot.index == 0)
                    data.type = value;
                else if (slot.index == 1)
                    data.challenge = value;
                else if (slot.index == 2)
                    data.origin = value;
                return true;
            // A status given as a string must be exactly one of the two names; anything else fails
            // here even though refusal accepted a string.
            case Slot::Status: {
                const auto status = statusNamed(value);
                if (!status)
                    return fail(unknownStatus(value));
                tokenBinding_.status = *status;
                return true;
            }
            case Slot::Id:
                tokenBinding_.id = value;
                return true;
            // Reached by skipped values; the Root and StatusUnit slots refuse strings before fill
            // runs.
            default:
                return true;
            }
        });
    }

    bool start_object(std::size_t) override { return startContainer(Kind::Object); }
    bool start_array(std::size_t) override { return startContainer(Kind::Array); }

    bool key(string_t& key) override {
        // Keys inside a skipped container are ignored; the top of the stack is still the frame
        // that owns the skipped value, so handling them would corrupt its pending field.
        if (skipDepth_ > 0)
            return true;
        Frame& frame = stack_.back();
        switch (frame.context) {
        case Context::ClientObject:
            return fieldKey(frame, key, kClientFields);
        case Context::TokenBindingObject:
            return fieldKey(frame, key, kTokenBindingFields);
        case Context::StatusObject: {
            // The enumeration's object form: one key, the variant's name, whose value is null.
            if (frame.seen != 0)
                return fail(JsonError("invalid type: object, expected enum TokenBindingStatus", 0));
            const auto status = statusNamed(key);
            if (!status)
                return fail(unknownStatus(key));
            tokenBinding_.status = *status;
            // For example {"present": null} takes the status from the key, marks a key as seen so
            // that a second key fails, and sets pending to 0 so endContainer can tell whether the
            // null value followed.
            frame.seen = 1;
            frame.pending = 0;
            return true;
        }
        default:
            return true;
        }
    }

    bool end_object() override { return endContainer(); }
    bool end_array() override { return endContainer(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        // The parser's own texts quote the input; ours name only the place. The parser counts the bytes it has
        // read, the offending one included.
        if (!error)
            error = JsonError(rootDone_ ? "trailing characters" : "syntax error", position > 0 ? position - 1 : 0);
        // Returning false stops the parse; sax_parse then reports failure and from_json returns
        // the stored error.
        return false;
    }

private:
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Object, Array };
    enum class Context : std::uint8_t {
        ClientObject,
        ClientArray,
        TokenBindingObject,
        TokenBindingArray,
        StatusObject
    };

    // One frame for each open container that is read rather than skipped; the root container is
    // the bottom frame, so an empty stack means either nothing has started or the root has closed.
    struct Frame {
        Context context;
        int pending = -1;      // objects: the field whose value comes next; -2 for a key that names none
        std::size_t index = 0; // arrays: the position of the next element
        std::uint8_t seen = 0; // fields met, one bit each
    };

    // Where an incoming value belongs: index is the field number for ClientField and is otherwise
    // unused, and Skip marks the value of an unknown key, whose contents are ignored.
    struct Slot {
        enum What : std::uint8_t { Root, ClientField, Status, Id, StatusUnit, Skip } what;
        std::size_t index = 0;
    };

    static std::string_view kindName(Kind kind) {
        switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "boolean";
        case Kind::Number:
            return "number";
        case Kind::String:
            return "string";
        case Kind::Object:
            return "object";
        case Kind::Array:
            return "array";
        }
        return "value";
    }

    // Always returns false so that callers can return it directly and stop the parse.
    bool fail(JsonError e) {
        if (!error)
            error = std::move(e);
        return false;
    }
    JsonError invalidType(Kind found, std::string_view expected) {
        return JsonError(fmt::format("invalid type: {}, expected {}", kindName(found), expected), 0);
    }
    JsonError unknownStatus(std::string_view name) {
        return JsonError(
            fmt::format("unknown variant `{}`, expected `{}` or `{}`", name, kStatusNames[0], kStatusNames[1]), 0);
    }

    template <std::size_t N>
    bool fieldKey(Frame& frame, std::string_view key, const std::array<std::string_view, N>& names) {
        // A known key sets its bit and becomes pending, and an unknown key sets pending to -2 so
        // its value is skipped; {"type":"a","type":"b"} fails on the second key because bit 0 is
        // already set.
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] != key)
                continue;
            if (frame.seen & (1u << i))
                return fail(JsonError(fmt::format("duplicate field `{}`", names[i]), 0));
            frame.seen |= static_cast<std::uint8_t>(1u << i);
            frame.pending = static_cast<int>(i);
            return true;
        }
        frame.pending = -2;
        return true;
    }

    // Where the next value goes; nullopt after an error.
    std::optional<Slot> nextSlot() {
        if (stack_.empty())
            return Slot{Slot::Root};
        Frame& frame = stack_.back();
        switch (frame.context) {
        case Context::ClientObject:
            return frame.pending == -2 ? Slot{Slot::Skip}
                                       : Slot{Slot::ClientField, static_cast<std::size_t>(frame.pending)};
        case Context::ClientArray:
            // The array form admits at most five elements; a sixth, at index 5, fails as "invalid
            // length 6, expected fewer elements in array".
            if (frame.index >= kClientFields.size()) {
                fail(JsonError(fmt::format("invalid length {}, expected fewer elements in array", frame.index + 1), 0));
                return std::nullopt;
            }
            return Slot{Slot::ClientField, frame.index};
        case Context::TokenBindingObject:
            if (frame.pending == -2)
                return Slot{Slot::Skip};
            // Pending 0 is the status; the only other known key is id.
            return Slot{frame.pending == 0 ? Slot::Status : Slot::Id};
        case Context::TokenBindingArray:
            if (frame.index >= kTokenBindingFields.size()) {
                fail(JsonError(fmt::format("invalid length {}, expected fewer elements in array", frame.index + 1), 0));
                return std::nullopt;
            }
            return Slot{frame.index == 0 ? Slot::Status : Slot::Id};
        case Context::StatusObject:
            return Slot{Slot::StatusUnit};
        }
        return std::nullopt;
    }

    // The slot's value has been taken (a scalar, or a container's start).
    void consumed() {
        if (stack_.empty())
            return; // the root: done when its container ends (a scalar root has failed already)
        Frame& frame = stack_.back();
        // Resetting pending keeps a later value from reusing the previous key's slot; advancing
        // index is what moves the array forms along and has no effect on objects.
        frame.pending = -1;
        ++frame.index;
    }

    // What a slot accepts, or the expectation text of the error.
    std::optional<std::string_view> refusal(const Slot& slot, Kind kind) {
        switch (slot.what) {
        case Slot::Root:
            return kind == Kind::Object || kind == Kind::Array
                       ? std::nullopt
                       : std::optional<std::string_view>("struct CollectedClientData");
        case Slot::ClientField:
            // A null token binding is accepted and means there is none; an object or array is read
            // as its fields.
            if (slot.index <= 2)
                return kind == Kind::String ? std::nullopt : std::optional<std::string_view>("a string");
            if (slot.index == 3)
                return kind == Kind::Boolean ? std::nullopt : std::optional<std::string_view>("a boolean");
            return kind == Kind::Null || kind == Kind::Object || kind == Kind::Array
                       ? std::nullopt
                       : std::optional<std::string_view>("struct TokenBinding");
        case Slot::Status:
            return kind == Kind::String || kind == Kind::Object
                       ? std::nullopt
                       : std::optional<std::string_view>("enum TokenBindingStatus");
        case Slot::Id:
            return kind == Kind::String || kind == Kind::Null ? std::nullopt
                                                              : std::optional<std::string_view>("a string");
        case Slot::StatusUnit:
            return kind == Kind::Null ? std::nullopt : std::optional<std::string_view>("unit variant");
        case Slot::Skip:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Shared path for every non-container value: inside a skipped container it does nothing;
    // otherwise it finds the slot, checks the kind, lets fill store the value (fill itself may
    // fail, as on an unknown status name) and advances the frame.
    template <class Fill> bool scalar(Kind kind, Fill&& fill) {
        if (skipDepth_ > 0)
            return true;
        const auto slot = nextSlot();
        if (!slot)
            return false;
        if (const auto expected = refusal(*slot, kind))
            return fail(invalidType(kind, *expected));
        // A null tokenBinding clears the flag, so when the root closes any token binding in data
        // is dropped.
        if (slot->what == Slot::ClientField && slot->index == 4 && kind == Kind::Null)
            tokenBindingGiven_ = false;
        if (!fill(*slot))
            return false;
        consumed();
        return true;
    }

    bool startContainer(Kind kind) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        const auto slot = nextSlot();
        if (!slot)
            return false;
        if (const auto expected = refusal(*slot, kind))
            return fail(invalidType(kind, *expected));
        // consumed runs before the push so that the parent frame, not the new one, advances past
        // this value.
        consumed();
        switch (slot->what) {
        case Slot::Skip:
            skipDepth_ = 1;
            return true;
        case Slot::Root:
            stack_.push_back({kind == Kind::Object ? Context::ClientObject : Context::ClientArray});
            return true;
        case Slot::ClientField: // the token binding
            tokenBindingGiven_ = true;
            // Each token binding starts from the defaults, Present and no id, so an object that
            // omits id yields an empty id.
            tokenBinding_ = TokenBinding{};
            stack_.push_back({kind == Kind::Object ? Context::TokenBindingObject : Context::TokenBindingArray});
            return true;
        case Slot::Status:
            stack_.push_back({Context::StatusObject});
            return true;
        default:
            return fail(JsonError("syntax error", 0));
        }
    }

    bool endContainer() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        // Copied before the pop because pop_back destroys the back element.
        const Frame frame = stack_.back();
        stack_.pop_back();
        switch (frame.context) {
        case Context::ClientObject:
            // In the object form type, challenge and origin (bits 0 to 2) are required;
            // crossOrigin otherwise stays false and tokenBinding stays empty.
            for (std::size_t i = 0; i < 3; ++i)
                if (!(frame.seen & (1u << i)))
                    return fail(JsonError(fmt::format("missing field `{}`", kClientFields[i]), 0));
            break;
        case Context::ClientArray:
            // The array form needs all five elements: ["t","c","o",false] closes with index 4 and
            // fails as "invalid length 4, expected struct CollectedClientData with 5 elements".
            if (frame.index < kClientFields.size())
                return fail(JsonError(
                    fmt::format("invalid length {}, expected struct CollectedClientData with 5 elements", frame.index),
                    0));
            break;
        case Context::TokenBindingObject:
            if (!(frame.seen & 1u))
                return fail(JsonError("missing field `status`", 0));
            break;
        case Context::TokenBindingArray:
            if (frame.index < kTokenBindingFields.size())
                return fail(JsonError(
                    fmt::format("invalid length {}, expected struct TokenBinding with 2 elements", frame.index), 0));
            break;
        case Context::StatusObject:
            // Fails on an empty object, where no key was seen, and when the key's null value was
            // never consumed.
            if (frame.seen == 0 || frame.pending == 0)
                return fail(JsonError("invalid type: object, expected enum TokenBindingStatus", 0));
            break;
        }
        // The token binding reaches data only after its container has closed and passed these
        // checks.
        if (frame.context == Context::TokenBindingObject || frame.context == Context::TokenBindingArray)
            data.token_binding = tokenBinding_;
        // An empty stack means the root has closed; any later parse error is reported as trailing
        // characters.
        if (stack_.empty()) {
            rootDone_ = true;
            if (!tokenBindingGiven_)
                data.token_binding.reset();
        }
        return true;
    }

    std::vector<Frame> stack_;
    // The number of nested containers being skipped; while it is above zero, scalars and keys are
    // ignored and only container starts and ends change it.
    int skipDepth_ = 0;
    bool rootDone_ = false;
    // Set when a token binding container starts and cleared by a null tokenBinding; it is read
    // only when the root closes.
    bool tokenBindingGiven_ = false;
    TokenBinding tokenBinding_;
};

} // namespace

// ordered_json keeps insertion order, so the keys come out as type, challenge, origin,
// crossOrigin, tokenBinding.
std::string CollectedClientData::to_json() const {
    nlohmann::ordered_json json;
    json["type"] = type;
    json["challenge"] = challenge;
    json["origin"] = origin;
    json["crossOrigin"] = cross_origin;
    if (token_binding) {
        nlohmann::ordered_json binding;
        binding["status"] = token_binding->status == TokenBindingStatus::Present ? "present" : "supported";
        binding["id"] =
            token_binding->id ? nlohmann::ordered_json(*token_binding->id) : nlohmann::ordered_json(nullptr);
        json["tokenBinding"] = std::move(binding);
    }
    // Texts that are not UTF-8 are written with replacement characters rather than failing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Parses only the text that jsonTextBeforeNul returns, in strict mode, so any token after the root
// value is an error. trailingAfterNul is checked only after a successful parse, so syntax and
// field errors are reported first.
std::expected<CollectedClientData, JsonError> CollectedClientData::from_json(std::span<const std::uint8_t> json) {
    const auto parsed = jsonTextBeforeNul(json);
    if (!parsed)
        return std::unexpected(parsed.error());
    ClientDataReader reader;
    const bool ok =
        nlohmann::json::sax_parse(parsed->begin(), parsed->end(), &reader, nlohmann::json::input_format_t::json, true);
    // A false result with no stored error falls back to a plain syntax error at position 0.
    if (!ok || reader.error)
        return std::unexpected(reader.error.value_or(JsonError("syntax error", 0)));
    if (auto rest = trailingAfterNul(json, *parsed); !rest)
        return std::unexpected(rest.error());
    return std::move(reader.data);
}

} // namespace mirelle::webauthn
