#pragma once

#include <optional>
#include <string>

namespace keelfill {

// What the system asked for. Built with only a host, only an application identifier, or only a keyword.
struct AutofillRequest {
    std::optional<std::string> host{};    // lower-case, as AutofillHosts::fromUrl gives it
    std::optional<std::string> appId{};   // carried for the callers; the matcher does not read it
    std::optional<std::string> keyword{}; // typed into the picker's search field
};

} // namespace keelfill
