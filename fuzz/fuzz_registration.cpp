// Registration verification over what a client sends: arbitrary client data and attestation objects. The input is
// a 2-byte big-endian length, that many bytes of client data JSON, and the attestation object. When the client
// data reads, its own challenge and origin are the expected ones (and the origin names the relying party), so
// that inputs reach the attestation statement checks; whatever the verifier says, it must not crash, and what it
// accepts must hold together. Client data that reads is written again and reads back the same.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codec/Base64.h"
#include "fuzz/FuzzCheck.h"
#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/CollectedClientData.h"

using namespace mirelle;
using namespace mirelle::webauthn;

namespace {

using keel::fuzz::check;

std::string base64(std::span<const std::uint8_t> bytes) {
    return codec::base64Encode(bytes, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::size_t clientLength = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    const auto clientData = input.subspan(2, clientLength);
    const auto object = input.subspan(2 + clientLength);

    PublicKeyCredentialCreationOptions options;
    options.challenge = "AAECAwQFBgcICQoLDA0ODw";
    std::string origin = "https://example.com";
    if (auto read = CollectedClientData::from_json(clientData)) {
        // What reads is written again as the same client data.
        const std::string written = read->to_json();
        const auto again = CollectedClientData::from_json(
            std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
        check(again.has_value() && *again == *read);
        options.challenge = read->challenge;
        origin = read->origin;
    }
    for (const std::int64_t alg : {-7, -35, -8, -257})
        options.pub_key_cred_params.push_back({PublicKeyCredentialType::PublicKey, alg});

    AuthenticatorAttestationResponse response;
    response.client_data_json = base64(clientData);
    response.attestation_object = base64(object);
    // The id a browser sends is the attested one; take it from the object when it reads.
    std::string id;
    if (auto read = AttestationObject::from_bytes(object); read && read->auth_data.attested_credential_data)
        id = codec::base64Encode(read->auth_data.attested_credential_data->credential_id,
                                 codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
    server::CredentialCreationVerifier verifier({id, response}, options, origin);
    verifier.set_allow_cross_origin(true);
    const auto result = verifier.verify();
    if (!result) {
        check(!result.error().message().empty());
        (void)result.error().debugText();
        check(!verifier.get_cert().has_value());
        return 0;
    }
    // Accepted: the key came from attested credential data of a user-present registration.
    const auto parsed = AttestationObject::from_bytes(object);
    check(parsed.has_value() && parsed->auth_data.attested_credential_data.has_value());
    check((parsed->auth_data.flags & AuthenticatorData::kUserPresent) != 0);
    check(parsed->auth_data.attested_credential_data->credential_public_key == result->public_key);
    check(result->aaguid.has_value() && result->aaguid->size() == 36);
    if (auto cert = verifier.get_cert())
        check(!cert->der().empty());
    // A second run gives the same.
    check(verifier.verify() == result);
    return 0;
}
