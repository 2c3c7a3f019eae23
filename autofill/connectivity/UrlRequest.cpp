/*
 * Keeps header look-ups and replacements case-insensitive over the request's ordered header list.
 */
#include "autofill/connectivity/UrlRequest.h"

#include <algorithm>

namespace keelfill {

namespace {

// Only ASCII letters are folded; names of different length are never equal.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

std::optional<std::string_view> UrlRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value.view();
    return std::nullopt;
}

void UrlRequest::setHeader(std::string_view name, std::string_view value) {
    // Every earlier value under any case of the name is dropped, and the new one goes to the end
    // under the name as now given.
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
    headers.emplace_back(std::string(name), SecretString(value));
}

} // namespace keelfill
