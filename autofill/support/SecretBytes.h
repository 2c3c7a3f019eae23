#pragma once

// Byte and text containers for the autofill side. Key material (the container key, an entry's field keys, a
// workspace key) lives in the Secret forms, which overwrite their memory before giving it back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

namespace keelfill {

using Bytes = std::vector<std::uint8_t>;

// Allocator that zeroes memory before releasing it, so that nothing of a secret lingers in freed heap blocks
// (the blocks a container leaves behind when it grows included).
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Text that holds a secret. Short texts live inside the object itself rather than on the heap, so the destructor
// wipes the inline buffer too; heap buffers are wiped by the allocator.
class SecretString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
    using Base::Base;
    SecretString() = default;
    SecretString(const SecretString&) = default;
    SecretString(SecretString&&) noexcept = default;
    SecretString& operator=(const SecretString&) = default;
    SecretString& operator=(SecretString&& other) noexcept {
        OPENSSL_cleanse(data(), capacity());
        Base::operator=(std::move(other));
        return *this;
    }
    ~SecretString() { OPENSSL_cleanse(data(), capacity()); }
    std::string_view view() const noexcept { return {data(), size()}; }
};

// Overwrites the contents with zeros (for plain containers that held a secret for a moment).
inline void wipe(void* data, std::size_t size) noexcept {
    if (data && size)
        OPENSSL_cleanse(data, size);
}
inline void wipe(std::string& text) noexcept {
    wipe(text.data(), text.size());
    text.clear();
}
inline void wipe(Bytes& bytes) noexcept {
    wipe(bytes.data(), bytes.size());
    bytes.clear();
}

inline SecretBytes toSecret(const std::uint8_t* data, std::size_t size) {
    return SecretBytes(data, data + size);
}

} // namespace keelfill
