/*
 * Each hash gets the name that key URIs and OpenSSL use, and any value outside the three cases
 * gives "SHA1".
 */
#include "oath/HashesAlgorithm.h"

namespace mirelle::oath {

std::string_view toText(HashesAlgorithm algorithm) {
    switch (algorithm) {
    case HashesAlgorithm::SHA256:
        return "SHA256";
    case HashesAlgorithm::SHA512:
        return "SHA512";
    case HashesAlgorithm::SHA1:
        break;
    }
    return "SHA1";
}

} // namespace mirelle::oath
