/*
 * Names generic requests for trace lines and builds the errors a provider cancels with.
 */
#include "platform/authentication_services/CredentialTypes.h"

#include <type_traits>

namespace platform {

std::string className(const CredentialRequest& request) {
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            // The three modelled kinds map to fixed names chosen at compile time; an unmodelled
            // request reports the name it arrived with.
            if constexpr (std::is_same_v<T, PasswordCredentialRequest>)
                return "ASPasswordCredentialRequest";
            else if constexpr (std::is_same_v<T, PasskeyCredentialRequest>)
                return "ASPasskeyCredentialRequest";
            else if constexpr (std::is_same_v<T, OneTimeCodeCredentialRequest>)
                return "ASOneTimeCodeCredentialRequest";
            else
                return r.className;
        },
        request);
}

Error extensionError(ExtensionErrorCode code) {
    // localizedDescription stays empty.
    return Error{std::string(extensionErrorDomain), static_cast<std::int64_t>(code)};
}

} // namespace platform
