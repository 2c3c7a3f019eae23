#pragma once

#include <utility>

namespace mirelle {

// Base of the wrappers that own exactly one library object: it takes the handle on construction and frees it,
// once, when it goes away. Wrappers are move-only, so a handle never has two owners. A wrapper that was moved from
// holds none, and its calls answer as for a failure: Err("Invalid parameters") where they return a text or a
// response, false, nothing or empty bytes elsewhere.
template <class Handle, void (*Free)(Handle*)> class LibraryObject {
public:
    explicit LibraryObject(Handle* raw) noexcept : raw_(raw) {}
    LibraryObject(const LibraryObject&) = delete;
    LibraryObject& operator=(const LibraryObject&) = delete;
    LibraryObject(LibraryObject&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    LibraryObject& operator=(LibraryObject&& other) noexcept {
        if (this != &other) {
            release();
            raw_ = std::exchange(other.raw_, nullptr);
        }
        return *this;
    }
    ~LibraryObject() { release(); }

    Handle* raw() const noexcept { return raw_; }
    // Lends the handle to a caller of the C functions; this object keeps ownership and still frees it.
    Handle* intoRaw() const noexcept { return raw_; }

private:
    void release() noexcept {
        if (raw_)
            Free(raw_);
        raw_ = nullptr;
    }

    Handle* raw_;
};

} // namespace mirelle
