#pragma once

// Typed reading straight from JSON text (json::decode<T>): the events of json::readEvents fill the record as they come,
// so no tree of the document is built first. The rules are those of json::read<T> over a parsed tree (see Json.h); only
// Json.h includes this file.
//
// Each open array or object of the document has a frame on a stack that knows what its values fill. A value that
// does not fit its place marks that place as wrong instead of stopping the parse: a later value under the same key
// replaces it (a key given twice counts with its last value), and the whole read fails only if a wrong value is
// left standing when its record is complete. Values nobody reads (undeclared keys, the rest of an array that already
// failed) are parsed and dropped.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace keelfill::json::detail {

// One scalar as the parser reports it.
struct Scalar {
    enum class Kind { null, boolean, integer, unsignedInteger, floating, string };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string_view text{};
};

// A scalar as a field of type T; false when it does not fit T.
template <class T> bool fromScalar(const Scalar& s, T& out) {
    using Kind = Scalar::Kind;
    if constexpr (std::is_same_v<T, Value>) {
        switch (s.kind) {
        case Kind::null:
            out = nullptr;
            break;
        case Kind::boolean:
            out = s.boolean;
            break;
        case Kind::integer:
            out = s.integer;
            break;
        case Kind::unsignedInteger:
            out = s.unsignedInteger;
            break;
        case Kind::floating:
            out = s.floating;
            break;
        case Kind::string:
            out = std::string(s.text);
            break;
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SecretString>) {
        if (s.kind != Kind::string)
            return false;
        out.assign(s.text);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (s.kind != Kind::boolean)
            return false;
        out = s.boolean;
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        switch (s.kind) {
        case Kind::unsignedInteger:
            return integerFromUnsigned(s.unsignedInteger, out);
        case Kind::integer:
            return integerFromSigned(s.integer, out);
        case Kind::floating:
            return integerFromFloating(s.floating, out);
        default:
            return false;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (s.kind) {
        case Kind::unsignedInteger:
            out = static_cast<T>(s.unsignedInteger);
            return true;
        case Kind::integer:
            out = static_cast<T>(s.integer);
            return true;
        case Kind::floating:
            out = static_cast<T>(s.floating);
            return true;
        default:
            return false;
        }
    } else {
        return false; // a record or an array where a scalar stands
    }
}

// One open array or object of the document.
class Frame {
public:
    virtual ~Frame() = default;
    // A key of this object.
    virtual void key(std::string_view) {}
    // A scalar value in this container.
    virtual void scalar(const Scalar& value) = 0;
    // An array or object value in this container begins: the frame that reads it.
    virtual std::unique_ptr<Frame> open(bool isObject) = 0;
    // The frame from the last open() is done; fits tells whether its value fit its place.
    virtual void closed(bool fits) = 0;
    // Whether what this frame read fits its place (asked once its container ends).
    virtual bool fits() const = 0;
};

// An array or object that is parsed and dropped: an undeclared key's value, or a value of the wrong type.
class SkipFrame final : public Frame {
public:
    void scalar(const Scalar&) override {}
    std::unique_ptr<Frame> open(bool) override { return std::make_unique<SkipFrame>(); }
    void closed(bool) override {}
    bool fits() const override { return false; }
};

template <class T> std::unique_ptr<Frame> frameFor(T& out, bool isObject);

// Builds a json::Value field as it stands.
class ValueFrame final : public Frame {
public:
    ValueFrame(Value& out, bool isObject) : out_(out) { out_ = isObject ? Value::object() : Value::array(); }
    void key(std::string_view k) override { key_ = k; }
    void scalar(const Scalar& s) override { fromScalar(s, place()); }
    std::unique_ptr<Frame> open(bool isObject) override { return std::make_unique<ValueFrame>(place(), isObject); }
    void closed(bool) override {}
    bool fits() const override { return true; }

private:
    // Where the next value goes; a key given twice keeps its last value, as in a parsed tree.
    Value& place() {
        if (out_.is_object())
            return out_[key_];
        out_.push_back(nullptr);
        return out_.back();
    }
    Value& out_;
    std::string key_;
};

// An array read as std::vector<E>: every element must fit E.
template <class E> class VectorFrame final : public Frame {
public:
    explicit VectorFrame(std::vector<E>& out) : out_(out) { out_.clear(); }
    void scalar(const Scalar& s) override {
        if (wrong_)
            return;
        E element{};
        if (fromScalar(s, element))
            out_.push_back(std::move(element));
        else
            wrong_ = true;
    }
    std::unique_ptr<Frame> open(bool isObject) override {
        if (wrong_)
            return std::make_unique<SkipFrame>();
        return frameFor(out_.emplace_back(), isObject);
    }
    void closed(bool fits) override { wrong_ = wrong_ || !fits; }
    bool fits() const override { return !wrong_; }

private:
    std::vector<E>& out_;
    bool wrong_ = false;
};

// An object read as a record R (one that declared its fields).
template <class R> class RecordFrame final : public Frame {
public:
    explicit RecordFrame(R& out) : out_(out) {}

    void key(std::string_view k) override { current_ = indexOf(k, std::make_index_sequence<fieldCount>{}); }
    void scalar(const Scalar& s) override {
        withCurrent([&](auto& member, std::size_t index) {
            if (s.kind == Scalar::Kind::null)
                return; // null is absent
            typename std::remove_reference_t<decltype(member)>::value_type value{};
            if (fromScalar(s, value))
                member = std::move(value);
            else
                wrong_.set(index);
        });
    }
    std::unique_ptr<Frame> open(bool isObject) override {
        std::unique_ptr<Frame> frame;
        withCurrent([&](auto& member, std::size_t) { frame = frameFor(member.emplace(), isObject); });
        return frame ? std::move(frame) : std::make_unique<SkipFrame>();
    }
    void closed(bool fits) override {
        if (fits)
            return;
        withCurrent([&](auto& member, std::size_t index) {
            member.reset();
            wrong_.set(index);
        });
    }
    bool fits() const override { return wrong_.none(); }

private:
    // Made at compile time, so that looking a key up compares against constants.
    static constexpr auto fields = keelfillJsonFields(static_cast<const R*>(nullptr));
    static constexpr std::size_t fieldCount = std::tuple_size_v<decltype(fields)>;
    static constexpr std::size_t none = fieldCount;

    template <std::size_t... I> static std::size_t indexOf(std::string_view k, std::index_sequence<I...>) {
        std::size_t found = none;
        (void)((k == std::string_view(std::get<I>(fields).key) ? (found = I, true) : false) || ...);
        return found;
    }

    // Calls fn(member, index) for the field of the current key, after clearing what an earlier value under the same
    // key left there; nothing for an undeclared key.
    template <class Fn> void withCurrent(Fn&& fn) { visitCurrent(fn, std::make_index_sequence<fieldCount>{}); }
    template <class Fn, std::size_t... I> void visitCurrent(Fn& fn, std::index_sequence<I...>) {
        (void)((I == current_ ? (fill(out_.*(std::get<I>(fields).member), I, fn), true) : false) || ...);
    }
    template <class Member, class Fn> void fill(std::optional<Member>& member, std::size_t index, Fn& fn) {
        member.reset();
        wrong_.reset(index);
        fn(member, index);
    }

    R& out_;
    std::size_t current_ = none;
    std::bitset<fieldCount> wrong_;
};

template <class T> std::unique_ptr<Frame> frameFor(T& out, bool isObject) {
    if constexpr (std::is_same_v<T, Value>)
        return std::make_unique<ValueFrame>(out, isObject);
    else if constexpr (IsVector<T>::value)
        return isObject ? std::make_unique<SkipFrame>()
                        : std::unique_ptr<Frame>(std::make_unique<VectorFrame<typename T::value_type>>(out));
    else if constexpr (JsonRecord<T>)
        return isObject ? std::unique_ptr<Frame>(std::make_unique<RecordFrame<T>>(out)) : std::make_unique<SkipFrame>();
    else
        return std::make_unique<SkipFrame>();
}

// The document itself: its one value is T.
template <class T> class DocumentFrame final : public Frame {
public:
    void scalar(const Scalar& s) override {
        T value{};
        if (fromScalar(s, value))
            result = std::move(value);
    }
    std::unique_ptr<Frame> open(bool isObject) override { return frameFor(result.emplace(), isObject); }
    void closed(bool fits) override {
        if (!fits)
            result.reset();
    }
    bool fits() const override { return result.has_value(); }

    std::optional<T> result;
};

// The reader's event handler. Nesting deeper than maxNesting fails the read, as json::parse refuses such documents.
template <class T> class TypedReader final : public Handler {
public:
    TypedReader() { frames_.push_back(std::make_unique<DocumentFrame<T>>()); }

    std::optional<T> take() { return std::move(static_cast<DocumentFrame<T>&>(*frames_.front()).result); }

    bool null() override { return scalar({}); }
    bool boolean(bool b) override { return scalar({.kind = Scalar::Kind::boolean, .boolean = b}); }
    bool integer(std::int64_t i) override { return scalar({.kind = Scalar::Kind::integer, .integer = i}); }
    bool unsignedInteger(std::uint64_t u) override {
        return scalar({.kind = Scalar::Kind::unsignedInteger, .unsignedInteger = u});
    }
    bool floating(double f, std::string_view) override {
        return scalar({.kind = Scalar::Kind::floating, .floating = f});
    }
    bool string(std::string_view s) override { return scalar({.kind = Scalar::Kind::string, .text = s}); }
    bool key(std::string_view k) override {
        frames_.back()->key(k);
        return true;
    }
    bool startObject() override { return open(true); }
    bool endObject() override { return close(); }
    bool startArray() override { return open(false); }
    bool endArray() override { return close(); }

private:
    bool scalar(const Scalar& s) {
        frames_.back()->scalar(s);
        return true;
    }
    bool open(bool isObject) {
        if (frames_.size() > static_cast<std::size_t>(maxNesting))
            return false;
        auto frame = frames_.back()->open(isObject);
        frames_.push_back(std::move(frame));
        return true;
    }
    bool close() {
        const bool fits = frames_.back()->fits();
        frames_.pop_back();
        frames_.back()->closed(fits);
        return true;
    }

    std::vector<std::unique_ptr<Frame>> frames_;
};

} // namespace keelfill::json::detail
