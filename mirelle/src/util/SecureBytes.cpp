/*
 * Erases memory through OPENSSL_cleanse, so the wipe is not optimised away.
 */
#include "mirelle/util/SecureBytes.h"

#include <openssl/crypto.h>

namespace mirelle {

void secureWipe(void* data, std::size_t size) noexcept {
    OPENSSL_cleanse(data, size);
}

} // namespace mirelle
