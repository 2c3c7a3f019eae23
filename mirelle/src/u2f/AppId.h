#pragma once

// Which application identifier a U2F client may sign for on behalf of a caller's origin. A page names the
// application in the request's "appId"; the client checks that the origin is entitled to it, as a browser does,
// so that a page cannot have the token sign for another site.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirelle::u2f::client {

// The application identifier to use: the request's appId when it names one, else the origin. An appId other than
// the origin itself is accepted only when both are https URLs of the same host (a facet list would be fetched
// over the network for anything wider, which this library does not do). The failure is a text for the caller's
// error.
std::expected<std::string, std::string> resolve_app_id(const std::optional<std::string>& appId,
                                                       std::string_view origin);

} // namespace mirelle::u2f::client
