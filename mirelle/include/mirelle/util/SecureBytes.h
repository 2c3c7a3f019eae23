#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mirelle/Export.h"

namespace mirelle {

// Overwrites memory with zeros in a way the compiler cannot drop, even when the memory is released right after.
MIRELLE_API void secureWipe(void* data, std::size_t size) noexcept;

// Allocator that overwrites memory with zeros before giving it back, so that key material held in a container
// does not linger in freed heap blocks (growth of the container included).
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Bytes that hold a secret (private keys, seeds, HMAC keys, DER documents with a private key).
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
// Text that holds a secret (a private-key text, for instance). Short texts live inside the object itself rather
// than on the heap, so the destructor wipes that inline buffer too; heap buffers are wiped by the allocator.
class SecureString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
    using Base::Base;
    SecureString() = default;
    SecureString(const Base& other) : Base(other) {}
    SecureString(Base&& other) noexcept : Base(std::move(other)) {}
    SecureString(const SecureString&) = default;
    SecureString(SecureString&&) noexcept = default;
    SecureString& operator=(const SecureString&) = default;
    SecureString& operator=(SecureString&& other) noexcept {
        secureWipe(data(), capacity());
        Base::operator=(std::move(other));
        return *this;
    }
    ~SecureString() { secureWipe(data(), capacity()); }
};

} // namespace mirelle
