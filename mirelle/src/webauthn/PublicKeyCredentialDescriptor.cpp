/*
 * Searches a descriptor list in order using the descriptors' equality operator. An empty list
 * contains nothing.
 */
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"

#include <algorithm>

namespace mirelle::webauthn {

bool contains_descriptor(std::span<const PublicKeyCredentialDescriptor> list,
                         const PublicKeyCredentialDescriptor& descriptor) {
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry == descriptor; });
}

} // namespace mirelle::webauthn
