#pragma once

// The options of an assertion as a relying party builds them. They live in memory only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirelle/webauthn/Extensions.h"
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"
#include "mirelle/webauthn/WebMessageEnums.h"

namespace mirelle::webauthn {

struct PublicKeyCredentialRequestOptions {
    std::string challenge;
    std::optional<std::uint64_t> timeout;
    std::optional<std::string> rp_id;
    std::vector<PublicKeyCredentialDescriptor> allow_credentials;
    UserVerificationRequirement user_verification = UserVerificationRequirement::Preferred;
    Extensions extensions;
};

} // namespace mirelle::webauthn
