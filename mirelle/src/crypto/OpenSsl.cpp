#include "crypto/OpenSsl.h"

#include <openssl/err.h>

namespace mirelle::crypto {

std::string takeOpenSslError(const char* fallback) {
    const unsigned long code = ERR_get_error();
    std::string text = fallback;
    if (code != 0) {
        // The reason string alone: OpenSSL's texts name what went wrong, never the data.
        if (const char* reason = ERR_reason_error_string(code))
            text += std::string(": ") + reason;
    }
    ERR_clear_error();
    return text;
}

} // namespace mirelle::crypto
