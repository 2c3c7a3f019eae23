#pragma once

// A COSE public key with recognisable coordinates, for the tests of the formats that carry one.

#include "mirelle/webauthn/CredentialPublicKey.h"
#include "tests/mirelle/TestBytes.h"

namespace mirelle::test {

// ES256 on P-256, x all 0x11 and y all 0x22.
inline webauthn::CredentialPublicKey es256Key() {
    using namespace webauthn;
    return {2, -7, CoseKeyInfo::EC2{1, Coordinates::Uncompressed{repeat(0x11, 32), repeat(0x22, 32)}}};
}

} // namespace mirelle::test
