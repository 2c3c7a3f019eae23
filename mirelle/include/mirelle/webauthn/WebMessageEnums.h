#pragma once

// The small enumerations of the WebAuthn option records.

#include <cstdint>

namespace mirelle::webauthn {

enum class PublicKeyCredentialType : std::uint8_t { PublicKey };

enum class AuthenticatorTransport : std::uint8_t { Usb, Nfc, Ble, Internal, Hybrid };

// How a client reached an authenticator, as relying parties record it.
enum class Transport : std::uint8_t { Usb, Nfc, Ble, Internal, Hybrid };

enum class AuthenticatorAttachment : std::uint8_t { Platform, CrossPlatform };

enum class ResidentKeyRequirement : std::uint8_t { Discouraged, Preferred, Required };

// Only Required makes a verifier demand the user-verified flag.
enum class UserVerificationRequirement : std::uint8_t { Required, Preferred, Discouraged };

enum class AttestationConveyancePreference : std::uint8_t { None, Indirect, Direct, Enterprise };

} // namespace mirelle::webauthn
