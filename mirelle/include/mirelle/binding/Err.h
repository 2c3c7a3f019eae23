#pragma once

#include <exception>
#include <string>
#include <utility>

#include "mirelle/Export.h"

namespace mirelle {

// The error that the throwing wrapper constructors raise; message is the library's short text.
class MIRELLE_API Err : public std::exception {
public:
    explicit Err(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

} // namespace mirelle
