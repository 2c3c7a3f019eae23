#pragma once

// Owning handles for the OpenSSL objects the crypto code uses, and the one way it reads OpenSSL's error queue.

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace mirelle::crypto {

template <class T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const noexcept { Free(p); }
};
template <class T, void (*Free)(T*)> using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using MacCtxPtr = OpenSslPtr<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using BnCtxPtr = OpenSslPtr<BN_CTX, BN_CTX_free>;
// Numbers that may hold a secret are freed with BN_clear_free, which zeroes them first.
using BnPtr = OpenSslPtr<BIGNUM, BN_clear_free>;
using EcPointPtr = OpenSslPtr<EC_POINT, EC_POINT_clear_free>;
using EcdsaSigPtr = OpenSslPtr<ECDSA_SIG, ECDSA_SIG_free>;
using Pkcs8Ptr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// Takes the oldest error off this thread's OpenSSL error queue as a readable text (falling back to `fallback`)
// and clears the rest, so that a failure here never leaks into a later, unrelated check.
std::string takeOpenSslError(const char* fallback);

} // namespace mirelle::crypto
