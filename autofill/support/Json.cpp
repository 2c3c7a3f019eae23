#include "autofill/support/Json.h"

#include "platform/JsonNesting.h"

namespace keelfill::json {

std::optional<Value> parse(std::string_view text) {
    if (platform::jsonNestsDeeperThan(text, maxNesting))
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

// Fills TextMembers from the reader's events: the members of the top object, nothing from deeper levels.
class TextMembersReader final : public Handler {
public:
    TextMembers result;

    // Scalars count only inside the object: a bare value at the top is no object.
    bool null() override { return depth_ > 0; }
    bool boolean(bool) override { return depth_ > 0; }
    bool integer(std::int64_t) override { return depth_ > 0; }
    bool unsignedInteger(std::uint64_t) override { return depth_ > 0; }
    bool floating(double, std::string_view) override { return depth_ > 0; }
    bool string(std::string_view s) override {
        if (depth_ == 1)
            result.members_.back().text.emplace(s);
        return depth_ > 0;
    }
    bool key(std::string_view k) override {
        if (depth_ == 1)
            result.members_.push_back({SecretString(k), std::nullopt});
        return true;
    }
    bool startObject() override { return open(); }
    bool endObject() override { return close(); }
    // The top must be an object, not an array.
    bool startArray() override { return depth_ > 0 && open(); }
    bool endArray() override { return close(); }

private:
    bool open() { return ++depth_ <= maxNesting; }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

std::optional<TextMembers> TextMembers::parse(std::string_view text) {
    TextMembersReader reader;
    if (!readEvents(text, reader))
        return std::nullopt;
    return std::move(reader.result);
}

const TextMembers::Member* TextMembers::find(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->key == key)
            return &*it;
    return nullptr;
}

std::optional<std::string_view> TextMembers::text(std::string_view key) const {
    const Member* member = find(key);
    if (!member || !member->text)
        return std::nullopt;
    return std::string_view(*member->text);
}

bool TextMembers::has(std::string_view key) const {
    return find(key) != nullptr;
}

} // namespace keelfill::json
