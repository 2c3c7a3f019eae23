#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

namespace platform {

// Where the self-wiping containers give a block back once it is wiped: the heap. Tests wrap it to see what a block
// holds at that moment.
using WipedRelease = void (*)(void* block, std::size_t size) noexcept;
inline void releaseToHeap(void* block, std::size_t size) noexcept {
    ::operator delete(block, size);
}
inline std::atomic<WipedRelease> releaseWiped{releaseToHeap};

// Allocator that overwrites memory with zeros before releasing it, so that secrets held in a container do not
// linger in freed heap blocks, including the blocks a growing container leaves behind.
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        releaseWiped.load(std::memory_order_relaxed)(p, n * sizeof(T));
    }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Bytes of a secret: keys, tokens, passwords.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
// Text of a secret. Short texts live inside the object itself rather than on the heap, so the destructor wipes the
// inline buffer too; heap buffers are wiped by the allocator.
class SecretString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
    using Base::Base;
    // Assigning a text (a view, a plain string, a literal) copies it into this string's own wiping storage.
    using Base::operator=;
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

} // namespace platform
