#include "autofill/support/Json.h"

namespace keelfill::json {
namespace {

// Copying, comparing and writing a value recurse once per level of nesting, so a document nested deeply enough
// would exhaust the stack later on; such documents are refused here, before they become values.
bool withinNestingLimit(std::string_view text) noexcept {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<Value> parse(std::string_view text) {
    if (!withinNestingLimit(text))
        return std::nullopt;
    Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Value> parseContainer(std::string_view text) {
    auto value = parse(text);
    if (!value || !(value->is_object() || value->is_array()))
        return std::nullopt;
    return value;
}

std::optional<std::string> dump(const Value& value) {
    try {
        return value.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::strict);
    } catch (const Value::exception&) {
        return std::nullopt; // a string that is not UTF-8
    }
}

std::optional<std::string_view> stringMember(const Value& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

const Value* objectMember(const Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}

bool hasMember(const Value& object, std::string_view key) {
    return object.is_object() && object.contains(key);
}

} // namespace keelfill::json
