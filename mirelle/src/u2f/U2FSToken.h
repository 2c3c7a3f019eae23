#pragma once

// A complete software U2F token that answers raw command frames as a hardware token would. Its keys live in a
// store its owner provides, and its owner decides how user presence is asked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mirelle/util/SecureBytes.h"
#include "u2f/Apdu.h"

namespace mirelle::u2f::client::token {

class U2FSToken {
public:
    // Must be safe for use from several threads when the token is.
    class KeyStore {
    public:
        virtual ~KeyStore() = default;
        virtual std::optional<SecureBytes> find_key(std::string_view keyHandle) = 0;
        virtual bool save_key(std::string_view keyHandle, std::span<const std::uint8_t> privateKey) = 0;
        // DER X.509 certificate placed in every registration.
        virtual std::vector<std::uint8_t> attestation_certificate() = 0;
        // DER PKCS#8 of the P-256 key that signs registrations.
        virtual SecureBytes attestation_private_key() = 0;
    };

    class UserPresence {
    public:
        virtual ~UserPresence() = default;
        // True when the user confirmed presence within the time-out.
        virtual bool check_user_presence(std::chrono::milliseconds timeout) = 0;
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    U2FSToken(std::shared_ptr<KeyStore> store, std::shared_ptr<UserPresence> presence, std::uint32_t counter = 0);

    // handle_apdu_request_with_timeout with the default time-out of 10 seconds.
    proto::raw_message::apdu::Response handle_apdu_request(const proto::raw_message::apdu::Request& frame);
    // Never fails: every failure becomes a status word. Version (3), register (1) and authenticate (2) are
    // answered; other instructions get 0x6D00 (0x40 to 0xBF) or 0x6986.
    proto::raw_message::apdu::Response handle_apdu_request_with_timeout(const proto::raw_message::apdu::Request& frame,
                                                                        std::chrono::milliseconds timeout);

    // The value the next authentication signs with.
    std::uint32_t counter() const noexcept { return counter_.load(); }

private:
    proto::raw_message::apdu::Response registerFrame(const proto::raw_message::apdu::Request& frame,
                                                     std::chrono::milliseconds timeout);
    proto::raw_message::apdu::Response authenticateFrame(const proto::raw_message::apdu::Request& frame,
                                                         std::chrono::milliseconds timeout);

    std::shared_ptr<KeyStore> store_;
    std::shared_ptr<UserPresence> presence_;
    std::atomic<std::uint32_t> counter_;
};

} // namespace mirelle::u2f::client::token
