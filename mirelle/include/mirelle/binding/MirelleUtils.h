#pragma once

#include <optional>
#include <string_view>

#include "mirelle/Export.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

// Conversions between the private-key text and PKCS#8 (base64 of DER). Nothing when the library refuses the text.
class MIRELLE_API MirelleUtils {
public:
    static std::optional<SecureString> convertPkcs8ToPrivateKey(std::string_view pkcs8String);
    static std::optional<SecureString> convertPrivateKeyToPkcs8(std::string_view privateKey);
};

} // namespace mirelle
