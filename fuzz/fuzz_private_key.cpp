// Private-key texts come from vault entries and PKCS#8 texts from whatever a user imports: outside text. Feeds
// arbitrary bytes to the private-key record reader, to assertion signing and to both key conversions, and checks
// that what is accepted behaves: a record reads back the same after writing, an assertion either succeeds with
// 37 bytes of authenticator data and a signature or fails with empty results and a message, and a key that
// converts one way converts back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "mirelle.h"
#include "webauthn/PrivateKeyResponse.h"

namespace {

using keel::fuzz::check;

void checkRecord(const std::uint8_t* data, std::size_t size) {
    using mirelle::webauthn::PrivateKeyResponse;
    auto record = PrivateKeyResponse::from_cbor({data, size});
    if (!record)
        return;
    auto written = PrivateKeyResponse::to_cbor(*record);
    check(written.has_value());
    auto again = PrivateKeyResponse::from_cbor(*written);
    check(again.has_value() && again->key_alg == record->key_alg && again->private_key == record->private_key);
}

void checkAssertion(const std::string& keyText) {
    const std::uint8_t hash[32] = {1, 2, 3};
    AuthenticatorRequestResponse* r =
        generate_credential_request_response("example.org", keyText.c_str(), 0x19, hash, sizeof hash);
    check(r != nullptr);
    const ByteSlice authData = get_auth_data_from_response(r);
    const ByteSlice signature = get_signature_from_response(r);
    check(authData.data != nullptr && signature.data != nullptr);
    char* message = get_error_message(r);
    check(message != nullptr);
    if (is_success(r)) {
        check(authData.len == 37 && signature.len > 0 && message[0] == '\0');
    } else {
        check(authData.len == 0 && signature.len == 0 && std::strncmp(message, "Error ", 6) == 0);
    }
    mirelle_string_free(message);
    request_response_free(r);
}

void checkConversions(const std::string& text) {
    if (char* pkcs8 = private_key_to_pkcs8_der(text.c_str())) {
        char* back = pkcs8_to_custom_private_key(pkcs8);
        check(back != nullptr);
        mirelle_string_free(back);
        mirelle_string_free(pkcs8);
    }
    if (char* record = pkcs8_to_custom_private_key(text.c_str())) {
        char* back = private_key_to_pkcs8_der(record);
        check(back != nullptr);
        mirelle_string_free(back);
        mirelle_string_free(record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkRecord(data, size);
    // As text: up to the first NUL, as the C functions read it.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    checkAssertion(text);
    checkConversions(text);
    return 0;
}
