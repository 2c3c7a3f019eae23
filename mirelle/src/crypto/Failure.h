#pragma once

#include <expected>
#include <string>

namespace mirelle::crypto {

// A failure of the crypto facility: a short readable text that names what went wrong and never any key bytes.
struct Failure {
    std::string message;
};

template <class T> using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string message) {
    return std::unexpected(Failure{std::move(message)});
}

} // namespace mirelle::crypto
