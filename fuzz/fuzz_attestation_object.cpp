// Attestation objects are what a client sends a relying party: arbitrary bytes go through AttestationObject and,
// separately, through the authenticator data reader. Whatever reads must write, and what is written must read back
// to the same statement and credential.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/AuthenticatorData.h"

using namespace mirelle::webauthn;

namespace {

using keel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    if (auto read = AuthenticatorData::from_vec(std::vector<std::uint8_t>(input.begin(), input.end()))) {
        check(read->second.size() == size);
        check(AuthenticatorData::to_vec(read->first).has_value());
    } else {
        check(!read.error().message().empty());
    }

    const auto object = AttestationObject::from_bytes(input);
    if (!object) {
        check(!object.error().message().empty());
        (void)object.error().debugText();
        return 0;
    }
    const auto written = AttestationObject::to_bytes(*object);
    check(written.has_value());

    // Extensions are never written, so data that carried only extensions no longer reads; everything else does.
    const std::uint8_t flags = object->auth_data.flags;
    if ((flags & AuthenticatorData::kExtensionData) && !(flags & AuthenticatorData::kAttestedCredentialData))
        return 0;
    const auto again = AttestationObject::from_bytes(*written);
    check(again.has_value());
    check(again->fmt == object->fmt);
    check(again->att_stmt == object->att_stmt);
    check(again->auth_data.attested_credential_data == object->auth_data.attested_credential_data);
    check(again->auth_data.flags == flags && again->auth_data.sign_count == object->auth_data.sign_count);
    check(AttestationObject::to_bytes(*again) == written);
    return 0;
}
