#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/WebMessageEnums.h"

namespace mirelle::webauthn {

// A credential a relying party names in its options. Two descriptors are the same credential when their ids are
// the same bytes; type and transports take no part.
struct PublicKeyCredentialDescriptor {
    PublicKeyCredentialType type = PublicKeyCredentialType::PublicKey;
    std::vector<std::uint8_t> id;
    std::optional<std::vector<AuthenticatorTransport>> transports;

    friend bool operator==(const PublicKeyCredentialDescriptor& a, const PublicKeyCredentialDescriptor& b) {
        return a.id == b.id;
    }
};

// True when a descriptor of the list has the same id; false for an empty list.
MIRELLE_API bool contains_descriptor(std::span<const PublicKeyCredentialDescriptor> list,
                                     const PublicKeyCredentialDescriptor& descriptor);

} // namespace mirelle::webauthn
