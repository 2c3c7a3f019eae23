/* A scriptable stand-in for the cipher library, for the odd results the real one never gives. Its cipher is a
 * marker byte followed by the plain bytes XOR the key: enough to round-trip, never a real cipher. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* Each override pairs a value with a flag, so an override of zero still counts as set. */
static int64_t encryptSizeOverride = 0;
static int encryptSizeOverridden = 0;
static int64_t encryptResultOverride = 0;
static int encryptResultOverridden = 0;
static int64_t decryptResultOverride = 0;
static int decryptResultOverridden = 0;
static int keyMode = 0; /* 0 fill, 1 leave the buffer untouched, 2 fail */
/* These counters are read back through FakeCalls. FakeReset clears them along with the flags and
   key mode, while the override values stay but go unused until their flag is set again. */
static int64_t encryptCalls = 0, encryptSizeCalls = 0, decryptCalls = 0, generateKeyCalls = 0;

EXPORT void FakeReset(void) {
    encryptSizeOverridden = encryptResultOverridden = decryptResultOverridden = 0;
    keyMode = 0;
    encryptCalls = encryptSizeCalls = decryptCalls = generateKeyCalls = 0;
}
EXPORT void FakeSetEncryptSize(int64_t v) { encryptSizeOverride = v, encryptSizeOverridden = 1; }
EXPORT void FakeSetEncryptResult(int64_t v) { encryptResultOverride = v, encryptResultOverridden = 1; }
EXPORT void FakeSetDecryptResult(int64_t v) { decryptResultOverride = v, decryptResultOverridden = 1; }
EXPORT void FakeSetKeyMode(int mode) { keyMode = mode; }
/* Any name other than the three checked here returns the GenerateKey count. */
EXPORT int64_t FakeCalls(const char* name) {
    if (strcmp(name, "Encrypt") == 0)
        return encryptCalls;
    if (strcmp(name, "EncryptSize") == 0)
        return encryptSizeCalls;
    if (strcmp(name, "Decrypt") == 0)
        return decryptCalls;
    return generateKeyCalls;
}

/* The key repeats over the input; keyLen must be above zero, since i % keyLen divides by it. */
static void xorInto(const uint8_t* in, int64_t n, const uint8_t* key, int64_t keyLen, uint8_t* out) {
    for (int64_t i = 0; i < n; ++i)
        out[i] = (uint8_t)(in[i] ^ key[i % keyLen]);
}

/* Returns the plain length on success. It returns -1 for a text under two bytes, a missing 0xA5
   marker or a buffer that is too small; a set override is returned before any check. */
EXPORT int64_t Decrypt(const uint8_t* cipher, int64_t cipherLen, const uint8_t* key, int64_t keyLen,
                       const uint8_t* unused, int64_t zero, uint8_t* out, int64_t capacity) {
    (void)unused, (void)zero;
    ++decryptCalls;
    if (decryptResultOverridden)
        return decryptResultOverride;
    if (cipherLen < 2 || cipher[0] != 0xA5 || capacity < cipherLen - 1)
        return -1;
    xorInto(cipher + 1, cipherLen - 1, key, keyLen, out);
    return cipherLen - 1;
}

/* Reports one byte more than the plain length, room for the marker, unless an override is set. */
EXPORT int64_t EncryptSize(int64_t plainLen, int64_t zero) {
    (void)zero;
    ++encryptSizeCalls;
    return encryptSizeOverridden ? encryptSizeOverride : plainLen + 1;
}

#ifndef FAKE_NO_ENCRYPT
/* Built only without FAKE_NO_ENCRYPT, so the no_encrypt variant exports no Encrypt. It writes the
   0xA5 marker, then the XOR bytes, and returns plainLen + 1, for example 7 for six plain bytes. */
EXPORT int64_t Encrypt(const uint8_t* plain, int64_t plainLen, const uint8_t* key, int64_t keyLen,
                       const uint8_t* unused, int64_t zero, uint8_t* out, int64_t capacity, int64_t flags) {
    (void)unused, (void)zero, (void)flags;
    ++encryptCalls;
    if (encryptResultOverridden)
        return encryptResultOverride;
    if (capacity < plainLen + 1)
        return -1;
    out[0] = 0xA5;
    xorInto(plain, plainLen, key, keyLen, out + 1);
    return plainLen + 1;
}
#endif

/* Mode 0 fills byte i with i * 7 + 1, mode 1 returns success without writing, and mode 2 returns
   -1; a return of 0 means success. */
EXPORT int64_t GenerateKey(uint8_t* out, int64_t length) {
    ++generateKeyCalls;
    if (keyMode == 2)
        return -1;
    if (keyMode == 0)
        for (int64_t i = 0; i < length; ++i)
            out[i] = (uint8_t)(i * 7 + 1);
    return 0;
}
