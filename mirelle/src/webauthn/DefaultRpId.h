#pragma once

#include <string>
#include <string_view>

namespace mirelle::webauthn {

// The relying-party id an origin stands for: the host of an absolute URI ("https://user@Host:8443/p?q" gives
// "Host") or of a bare authority ("host:port"), IPv6 literals with their brackets. Anything else (a path, text that
// is not a URI) is its own relying-party id and comes back unchanged. Never fails.
std::string get_default_rp_id(std::string_view origin);

} // namespace mirelle::webauthn
