// One rule at the C boundary, checked over every exported function: a null handle, a null text, or a null pointer
// with a non-zero length is never read, and the function answers with its failure result.

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirelle.h"
#include "tests/support/TestSupport.h"

namespace {

// Inputs that are valid on their own, so each row's failure can come only from its null argument.
const char* const kAaguid = "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8";
const char* const kRpId = "example.org";
const char* const kOrigin = "https://example.org";
const std::uint8_t kId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// 32 zero bytes, the hash length the assertion call is given.
const std::uint8_t kHash[32] = {};
const std::int32_t kEs256[] = {-7};
const std::uint8_t kSomeBytes[] = {0x30, 0x03, 0x02, 0x01, 0x01};
// A U2F register request in JSON, parsed in Live to give the live request handle.
const char* const kRegisterJson =
    R"({"type":"u2f_register_request","requestId":1,"registerRequests":[{"version":"U2F_V2","challenge":"Y2g"}],)"
    R"("registeredKeys":[]})";

// Live handles of every kind, for the rows that pass one beside a null argument.
struct Live {
    // The order matters: the assertion needs the private key read from the creation response, and
    // the signed response needs both the parsed request and the signing key. Any step may leave a
    // null member, which complete() reports before the rows run.
    Live() {
        creation = generate_credential_creation_response(kAaguid, kId, sizeof kId, kRpId, 0x41, kEs256, 1);
        char* privateKey = get_private_key_from_response(creation);
        assertion = generate_credential_request_response(kRpId, privateKey, 0x19, kHash, sizeof kHash);
        mirelle_string_free(privateKey);
        hotp = hotp_from_uri("otpauth://hotp/x?secret=MZXW6&counter=3");
        totp = totp_from_uri("otpauth://totp/x?secret=MZXW6");
        // Any standard-output text written while parsing the request is captured and dropped,
        // keeping it out of the test log.
        testing::internal::CaptureStdout();
        request = web_request_from_json(kRegisterJson);
        testing::internal::GetCapturedStdout();
        key = signing_key_from_string("a2g.AAAA");
        response = web_request_sign(request, key, kOrigin, 0, 1);
    }
    // Frees every handle. Each free function accepts null, as the rows check, so a partly built
    // Live is torn down the same way.
    ~Live() {
        response_free(creation);
        request_response_free(assertion);
        hotp_free(hotp);
        totp_free(totp);
        web_request_free(request);
        signing_key_free(key);
        client_web_response_free(response);
    }
    // The test asserts this first, so a row that reads a live handle never gets a null one by
    // accident.
    bool complete() const { return creation && assertion && hotp && totp && request && key && response; }

    AuthenticatorCreationResponse* creation = nullptr;
    AuthenticatorRequestResponse* assertion = nullptr;
    mirelle_hotp* hotp = nullptr;
    mirelle_totp* totp = nullptr;
    mirelle_web_request* request = nullptr;
    mirelle_signing_key* key = nullptr;
    mirelle_web_response* response = nullptr;
};

// The empty slice, with null data and zero length, is the failure result of the slice getters.
bool noSlice(ByteSlice slice) {
    return slice.data == nullptr && slice.len == 0;
}

// generate_credential_request_response never gives null: its failure result is a failed response.
bool failedAssertion(AuthenticatorRequestResponse* response) {
    if (!response)
        return false;
    char* message = get_error_message(response);
    const bool failed =
        !is_success(response) && message && std::string(message).starts_with("Error reading arguments: ") &&
        get_auth_data_from_response(response).len == 0 && get_signature_from_response(response).len == 0;
    mirelle_string_free(message);
    request_response_free(response);
    return failed;
}

struct Row {
    const char* function;
    const char* argument; // which argument is null
    // Returns true when the call answered with its failure result; a crash or any other result
    // fails the row.
    std::function<bool(const Live&)> answersFailure;
};

// One row per nullable argument, so a function with several pointer arguments gets several rows.
// Free functions return void, so their rows use the comma operator to run the call and then yield
// true: they pass by returning at all.
std::vector<Row> rows() {
    using L = const Live&;
    return {
        {"mirelle_string_free", "text", [](L) { return mirelle_string_free(nullptr), true; }},
        // Passkeys.
        {"generate_credential_creation_response", "aaguid",
         [](L) { return !generate_credential_creation_response(nullptr, kId, 16, kRpId, 0x41, kEs256, 1); }},
        {"generate_credential_creation_response", "credential id with a length",
         [](L) { return !generate_credential_creation_response(kAaguid, nullptr, 16, kRpId, 0x41, kEs256, 1); }},
        {"generate_credential_creation_response", "rp id",
         [](L) { return !generate_credential_creation_response(kAaguid, kId, 16, nullptr, 0x41, kEs256, 1); }},
        {"generate_credential_creation_response", "algorithms with a length",
         [](L) { return !generate_credential_creation_response(kAaguid, kId, 16, kRpId, 0x41, nullptr, 1); }},
        {"get_private_key_from_response", "handle", [](L) { return !get_private_key_from_response(nullptr); }},
        {"get_attestation_object_from_response", "handle",
         [](L) { return noSlice(get_attestation_object_from_response(nullptr)); }},
        {"response_free", "handle", [](L) { return response_free(nullptr), true; }},
        {"generate_credential_request_response", "rp id",
         [](L) { return failedAssertion(generate_credential_request_response(nullptr, "AAAA", 0x19, kHash, 32)); }},
        {"generate_credential_request_response", "private key",
         [](L) { return failedAssertion(generate_credential_request_response(kRpId, nullptr, 0x19, kHash, 32)); }},
        {"generate_credential_request_response", "hash with a length",
         [](L) { return failedAssertion(generate_credential_request_response(kRpId, "AAAA", 0x19, nullptr, 32)); }},
        {"get_auth_data_from_response", "handle", [](L) { return noSlice(get_auth_data_from_response(nullptr)); }},
        {"get_signature_from_response", "handle", [](L) { return noSlice(get_signature_from_response(nullptr)); }},
        {"is_success", "handle", [](L) { return !is_success(nullptr); }},
        {"get_error_message", "handle", [](L) { return !get_error_message(nullptr); }},
        {"request_response_free", "handle", [](L) { return request_response_free(nullptr), true; }},
        {"pkcs8_to_custom_private_key", "text", [](L) { return !pkcs8_to_custom_private_key(nullptr); }},
        {"private_key_to_pkcs8_der", "text", [](L) { return !private_key_to_pkcs8_der(nullptr); }},
        // One-time passwords.
        {"hotp_from_uri", "text", [](L) { return !hotp_from_uri(nullptr); }},
        {"hotp_free", "handle", [](L) { return hotp_free(nullptr), true; }},
        {"hotp_gen", "handle", [](L) { return !hotp_gen(nullptr); }},
        {"hotp_inc", "handle", [](L) { return hotp_inc(nullptr), true; }},
        {"hotp_to_uri", "handle", [](L) { return !hotp_to_uri(nullptr, "", ""); }},
        {"hotp_to_uri", "label", [](L l) { return !hotp_to_uri(l.hotp, nullptr, ""); }},
        {"hotp_to_uri", "issuer", [](L l) { return !hotp_to_uri(l.hotp, "", nullptr); }},
        {"hotp_validate_current", "handle", [](L) { return hotp_validate_current(nullptr, "123456") == 0; }},
        {"hotp_validate_current", "code", [](L l) { return hotp_validate_current(l.hotp, nullptr) == 0; }},
        {"hotp_verify", "handle", [](L) { return hotp_verify(nullptr, "123456") == 0; }},
        {"hotp_verify", "code", [](L l) { return hotp_verify(l.hotp, nullptr) == 0; }},
        {"totp_from_uri", "text", [](L) { return !totp_from_uri(nullptr); }},
        {"totp_free", "handle", [](L) { return totp_free(nullptr), true; }},
        {"totp_gen", "handle", [](L) { return !totp_gen(nullptr); }},
        {"totp_gen_with", "handle", [](L) { return !totp_gen_with(nullptr, 30); }},
        {"totp_to_uri", "handle", [](L) { return !totp_to_uri(nullptr, "", ""); }},
        {"totp_to_uri", "label", [](L l) { return !totp_to_uri(l.totp, nullptr, ""); }},
        {"totp_to_uri", "issuer", [](L l) { return !totp_to_uri(l.totp, "", nullptr); }},
        {"totp_validate_current", "handle", [](L) { return totp_validate_current(nullptr, "123456") == 0; }},
        {"totp_validate_current", "code", [](L l) { return totp_validate_current(l.totp, nullptr) == 0; }},
        {"totp_verify", "handle", [](L) { return totp_verify(nullptr, "123456") == 0; }},
        {"totp_verify", "code", [](L l) { return totp_verify(l.totp, nullptr) == 0; }},
        // U2F.
        {"web_request_from_json", "text",
         [](L) {
             // The refused parse may write to standard output too, so it is captured as in Live.
             testing::internal::CaptureStdout();
             const bool refused = !web_request_from_json(nullptr);
             testing::internal::GetCapturedStdout();
             return refused;
         }},
        {"web_request_free", "handle", [](L) { return web_request_free(nullptr), true; }},
        {"web_request_is_register", "handle", [](L) { return web_request_is_register(nullptr) == 0; }},
        {"web_request_is_sign", "handle", [](L) { return web_request_is_sign(nullptr) == 0; }},
        {"web_request_origin", "handle", [](L) { return !web_request_origin(nullptr); }},
        {"web_request_timeout", "handle", [](L) { return web_request_timeout(nullptr) == 0; }},
        {"web_request_key_handle", "handle", [](L) { return !web_request_key_handle(nullptr, kOrigin); }},
        {"web_request_key_handle", "origin", [](L l) { return !web_request_key_handle(l.request, nullptr); }},
        {"web_request_register", "handle",
         [](L) { return !web_request_register(nullptr, kOrigin, kSomeBytes, 5, kSomeBytes, 5); }},
        {"web_request_register", "origin",
         [](L l) { return !web_request_register(l.request, nullptr, kSomeBytes, 5, kSomeBytes, 5); }},
        {"web_request_register", "certificate with a length",
         [](L l) { return !web_request_register(l.request, kOrigin, nullptr, 5, kSomeBytes, 5); }},
        {"web_request_register", "key with a length",
         [](L l) { return !web_request_register(l.request, kOrigin, kSomeBytes, 5, nullptr, 5); }},
        {"web_request_sign", "handle", [](L l) { return !web_request_sign(nullptr, l.key, kOrigin, 0, 1); }},
        {"web_request_sign", "signing key", [](L l) { return !web_request_sign(l.request, nullptr, kOrigin, 0, 1); }},
        {"web_request_sign", "origin", [](L l) { return !web_request_sign(l.request, l.key, nullptr, 0, 1); }},
        {"client_web_response_to_json", "handle", [](L) { return !client_web_response_to_json(nullptr); }},
        {"client_web_response_signing_key", "handle", [](L) { return !client_web_response_signing_key(nullptr); }},
        {"client_web_response_free", "handle", [](L) { return client_web_response_free(nullptr), true; }},
        {"signing_key_to_string", "handle", [](L) { return !signing_key_to_string(nullptr); }},
        {"signing_key_from_string", "text", [](L) { return !signing_key_from_string(nullptr); }},
        {"signing_key_get_key_handle", "handle", [](L) { return !signing_key_get_key_handle(nullptr); }},
        {"signing_key_free", "handle", [](L) { return signing_key_free(nullptr), true; }},
    };
}

// Every function the C header exports, read from the header itself.
std::set<std::string> exportedFunctions() {
    // The header is read from the source tree, not from an installed copy.
    const std::string header = keel::test::readFile(keel::test::sourceDir() / "mirelle/include/mirelle.h");
    // Matches MIRELLE_API, then the shortest run of text without ; or (, then the identifier right
    // before the opening parenthesis; for MIRELLE_API char* hotp_gen( the capture is hotp_gen.
    // Declarations without the marker are not counted.
    const std::regex declaration(R"(MIRELLE_API[^;(]*?\b(\w+)\s*\()");
    std::set<std::string> names;
    // Each match adds its captured name; the set drops duplicates.
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// The other half of the rule: with length 0 the pointer of an array is not read, null or not, and the call goes on
// as with no bytes.
void expectEmptyArraysMayBeNull(const Live& live) {
    // A null credential id with length 0 is not read and still yields a handle.
    AuthenticatorCreationResponse* creation =
        generate_credential_creation_response(kAaguid, nullptr, 0, kRpId, 0x41, kEs256, 1);
    EXPECT_NE(creation, nullptr);
    response_free(creation);
    // No algorithm at all: refused for that reason, as with a non-null empty list.
    EXPECT_EQ(generate_credential_creation_response(kAaguid, kId, 16, kRpId, 0x41, nullptr, 0), nullptr);
    // A non-null list of length 0 is refused too, so the null case above fails for having no
    // algorithm, not for its null pointer.
    EXPECT_EQ(generate_credential_creation_response(kAaguid, kId, 16, kRpId, 0x41, kEs256, 0), nullptr);

    // With a null hash of length 0 the arguments read as empty. The call still fails, but not with
    // the argument-reading message, so the failure comes from a later step.
    AuthenticatorRequestResponse* assertion = generate_credential_request_response(kRpId, "AAAA", 0x19, nullptr, 0);
    ASSERT_NE(assertion, nullptr);
    char* message = get_error_message(assertion);
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(std::string(message).starts_with("Error reading arguments")) << message;
    mirelle_string_free(message);
    request_response_free(assertion);

    // The registration is answered, with error data for the empty certificate and key.
    mirelle_web_response* response = web_request_register(live.request, kOrigin, nullptr, 0, nullptr, 0);
    ASSERT_NE(response, nullptr);
    char* json = client_web_response_to_json(response);
    ASSERT_NE(json, nullptr);
    EXPECT_NE(std::string(json).find("errorCode"), std::string::npos) << json;
    mirelle_string_free(json);
    client_web_response_free(response);
}

} // namespace

TEST(NullArguments, EveryExportedFunctionAnswersWithItsFailureResult) {
    // The live handles are built once and shared by every row that takes one.
    const Live live;
    ASSERT_TRUE(live.complete());
    std::set<std::string> covered;
    for (const Row& row : rows()) {
        // Each row's function name is collected, so the covered set can be compared with the
        // header.
        EXPECT_TRUE(row.answersFailure(live)) << row.function << " with a null " << row.argument;
        covered.insert(row.function);
    }
    // Every function of the header has a row; the header was read (43 functions today).
    const auto exported = exportedFunctions();
    // Equality fails both when a header function has no row and when a row names a function the
    // header does not export.
    EXPECT_EQ(covered, exported);
    EXPECT_GE(exported.size(), 43u);

    // Runs after the rows and reuses the live request.
    expectEmptyArraysMayBeNull(live);
}
