#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autofill/connectivity/Url.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// One HTTP request as the builders of AutofillNetwork make it. Header values and the body can carry a token or a
// password, so they wipe themselves.
struct UrlRequest {
    Url url;
    std::string method = "GET";
    // In the order they were set; names as given, compared without regard to case.
    std::vector<std::pair<std::string, SecretString>> headers;
    SecretString body;
    // How long the request may stay idle.
    std::chrono::seconds timeoutInterval{60};

    explicit UrlRequest(Url target) : url(std::move(target)) {}

    std::optional<std::string_view> header(std::string_view name) const;
    // Sets the header, replacing every value it had.
    void setHeader(std::string_view name, std::string_view value);
};

} // namespace keelfill
