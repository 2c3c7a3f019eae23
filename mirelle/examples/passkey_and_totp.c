/*
 * Mirelle from C: create a passkey, sign an assertion with it, and make a TOTP code.
 *
 *   cc passkey_and_totp.c $(pkg-config --cflags --libs mirelle) -o passkey_and_totp
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mirelle.h>

/* The authenticator model's identifier, written into the passkey. */
static const char* const kAaguid = "6d0d2f2a-8c59-4f0c-9e1d-3b1a2c4d5e6f";
static const char* const kRpId = "example.org";

/* Authenticator-data flags: user present, backup eligible, backed up, and attested credential data at creation. */
enum { kUserPresent = 0x01, kBackupEligible = 0x08, kBackedUp = 0x10, kAttestedCredentialData = 0x40 };

static int createAndSign(void) {
    const uint8_t credentialId[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                      0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
    const int32_t algorithms[] = {-7}; /* ES256 */
    const uint8_t creationFlags = kUserPresent | kBackupEligible | kBackedUp | kAttestedCredentialData;

    AuthenticatorCreationResponse* created = generate_credential_creation_response(
        kAaguid, credentialId, sizeof credentialId, kRpId, creationFlags, algorithms, 1);
    if (!created) {
        fprintf(stderr, "the passkey could not be created\n");
        return 1;
    }
    /* The private-key text is what a password manager stores with the passkey; it is a secret. */
    char* privateKey = get_private_key_from_response(created);
    const ByteSlice attestationObject = get_attestation_object_from_response(created);
    printf("passkey created: attestation object of %zu bytes\n", attestationObject.len);
    response_free(created);

    /* A relying party's client data hash (SHA-256 of the client data JSON), here a fixed value. */
    uint8_t clientDataHash[32];
    memset(clientDataHash, 0x5a, sizeof clientDataHash);
    AuthenticatorRequestResponse* assertion = generate_credential_request_response(
        kRpId, privateKey, kUserPresent | kBackupEligible | kBackedUp, clientDataHash, sizeof clientDataHash);
    mirelle_string_free(privateKey); /* overwrites the key with zeros before releasing it */

    int failed = 0;
    if (is_success(assertion)) {
        printf("assertion signed: authenticator data of %zu bytes, signature of %zu bytes\n",
               get_auth_data_from_response(assertion).len, get_signature_from_response(assertion).len);
    } else {
        char* message = get_error_message(assertion);
        fprintf(stderr, "the assertion failed: %s\n", message);
        mirelle_string_free(message);
        failed = 1;
    }
    request_response_free(assertion);
    return failed;
}

static int makeTotpCode(void) {
    mirelle_totp* totp = totp_from_uri("otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP"
                                       "&issuer=Example&algorithm=SHA1&digits=6&period=30");
    if (!totp) {
        fprintf(stderr, "the key URI does not read\n");
        return 1;
    }
    char* code = totp_gen(totp);
    printf("TOTP code: %s\n", code);
    /* What a server does with a code it receives: the previous, current and next step count. */
    const int accepted = totp_verify(totp, code);
    mirelle_string_free(code);
    totp_free(totp);
    if (!accepted) {
        fprintf(stderr, "the code is not accepted\n");
        return 1;
    }
    return 0;
}

int main(void) {
    return createAndSign() | makeTotpCode();
}
