#include "autofill/support/Json.h"

#include <ostream>
#include <streambuf>
#include <vector>

#include "platform/JsonNesting.h"

namespace keelfill::json {

namespace {

// Builds a tree from the reader's events, every string allocated once at its size. A value that a later one under the
// same key replaces is wiped first, and the key is kept rather than made again.
class TreeBuilder final : public Handler {
public:
    Value root;

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool integer(std::int64_t value) override { return put(value); }
    bool unsignedInteger(std::uint64_t value) override { return put(value); }
    bool floating(double value, std::string_view) override { return put(value); }
    bool string(std::string_view text) override { return put(std::string(text)); }
    bool key(std::string_view text) override {
        auto& object = open_.back()->get_ref<Value::object_t&>();
        if (const auto it = object.find(text); it != object.end()) {
            wipe(it->second);
            slot_ = &it->second;
        } else {
            slot_ = &object.emplace(std::string(text), nullptr).first->second;
        }
        return true;
    }
    bool startObject() override { return start(Value::object()); }
    bool endObject() override { return end(); }
    bool startArray() override { return start(Value::array()); }
    bool endArray() override { return end(); }

private:
    // Where the next value goes: the root, the end of the open array, or the slot of the last key.
    Value& place() {
        if (open_.empty())
            return root;
        if (open_.back()->is_array()) {
            open_.back()->push_back(nullptr);
            return open_.back()->back();
        }
        return *slot_;
    }
    bool put(Value value) {
        place() = std::move(value);
        return true;
    }
    // A container's place does not move while it is open: nothing is added to its parent meanwhile.
    bool start(Value container) {
        Value& at = place();
        at = std::move(container);
        open_.push_back(&at);
        return true;
    }
    bool end() {
        open_.pop_back();
        return true;
    }

    std::vector<Value*> open_;
    Value* slot_ = nullptr;
};

// Streams into a text that wipes itself.
class SecretStringBuffer final : public std::streambuf {
public:
    explicit SecretStringBuffer(SecretString& out) : out_(out) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            out_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        out_.append(text, static_cast<std::size_t>(size));
        return size;
    }

private:
    SecretString& out_;
};

} // namespace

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

std::optional<Value> parseSecretContainer(std::string_view text) {
    if (platform::jsonNestsDeeperThan(text, maxNesting))
        return std::nullopt;
    TreeBuilder builder;
    if (!readEvents(text, builder) || !(builder.root.is_object() || builder.root.is_array())) {
        wipe(builder.root);
        return std::nullopt;
    }
    return std::move(builder.root);
}

bool appendSecretDump(const Value& value, SecretString& out) {
    SecretStringBuffer buffer(out);
    std::ostream stream(&buffer);
    try {
        // Compact, UTF-8 as it stands, a string that is not UTF-8 refused: the text dump() gives.
        stream << value;
        return true;
    } catch (const Value::exception&) {
        return false;
    }
}

void wipe(Value& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        OPENSSL_cleanse(text.data(), text.capacity());
    } else if (value.is_array()) {
        for (auto& element : value)
            wipe(element);
    } else if (value.is_object()) {
        auto& object = value.get_ref<Value::object_t&>();
        while (!object.empty()) {
            auto member = object.extract(object.begin());
            OPENSSL_cleanse(member.key().data(), member.key().capacity());
            wipe(member.mapped());
        }
    }
    value = nullptr;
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
