// U2F frames are outside bytes (a token's answers, a host's commands). Reads arbitrary bytes as command and
// response frames and every raw message of them, answers commands with a software token, and checks that what
// reads also writes back to what was read.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "codec/Base64.h"
#include "crypto/EcKey.h"
#include "fuzz/FuzzCheck.h"
#include "u2f/Apdu.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/Registration.h"
#include "u2f/Token.h"
#include "u2f/U2FSToken.h"
#include "u2f/VersionMessages.h"

namespace {

using mirelle::u2f::client::token::U2FSToken;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

using keel::fuzz::check;

// Key store of the software token. One generated P-256 key is both the attestation key and the key
// behind the single stored handle, and save_key keeps nothing, so only lookups of that one handle
// ever find a key.
class Store final : public U2FSToken::KeyStore {
public:
    Store() : key_(*mirelle::crypto::EcPrivateKey::generate(mirelle::crypto::Curve::P256)) {
        // One key the fuzzer can reach: the handle of application and challenge of all zeros.
        keys_[mirelle::u2f::client::token::make_key_handle(std::array<std::uint8_t, 32>{},
                                                           std::array<std::uint8_t, 32>{})] = *key_.toPkcs8();
    }
    // Returns a copy of the stored key or nothing, looking up the handle by its exact bytes.
    std::optional<mirelle::SecureBytes> find_key(std::string_view handle) override {
        const auto it = keys_.find(std::string(handle));
        return it == keys_.end() ? std::nullopt : std::optional(it->second);
    }
    bool save_key(std::string_view, std::span<const std::uint8_t>) override { return true; }
    std::vector<std::uint8_t> attestation_certificate() override { return {0x30, 0x00}; }
    mirelle::SecureBytes attestation_private_key() override { return *key_.toPkcs8(); }

private:
    mirelle::crypto::EcPrivateKey key_;
    std::map<std::string, mirelle::SecureBytes> keys_;
};

// Reports presence at once on every call, so commands that need a touch never wait.
class Present final : public U2FSToken::UserPresence {
public:
    bool check_user_presence(std::chrono::milliseconds) override { return true; }
};

// Built on the first call and reused for every input, so the store and the presence check last for
// the whole run.
U2FSToken& token() {
    static U2FSToken instance(std::make_shared<Store>(), std::make_shared<Present>());
    return instance;
}

// Reads the bytes as a command, and each request shape that reads must write back to itself. The
// token's answer must carry data only on success, and may succeed only for INS 1 to 3.
void checkCommand(std::span<const std::uint8_t> bytes) {
    const auto frame = apdu::Request::read_from(bytes);
    if (!frame)
        return;
    if (frame->data)
        check(frame->data->size() <= bytes.size());
    if (auto request = raw::RegisterRequest::from_apdu(*frame))
        check(raw::RegisterRequest::from_apdu(request->into_apdu()) == *request);
    if (auto request = raw::AuthenticateRequest::from_apdu(*frame)) {
        // The stated key handle length must match the bytes actually held.
        check(request->key_handle.size() == request->key_handle_length);
        check(raw::AuthenticateRequest::from_apdu(request->into_apdu()) == *request);
    }
    raw::VersionRequest::from_apdu(*frame);

    const apdu::Response answer = token().handle_apdu_request(*frame);
    if (answer.status != apdu::kSwNoError) {
        check(!answer.data.has_value());
        return;
    }
    check(frame->ins >= 1 && frame->ins <= 3);
    // An answered authenticate (INS 2) must read as an authenticate response; INS 1 gets no
    // further check.
    if (frame->ins == 2)
        check(raw::AuthenticateResponse::from_apdu(answer).has_value());
    if (frame->ins == 3)
        check(raw::VersionResponse::from_apdu(answer)->version == "U2F_V2");
}

// Reading may fail only on inputs shorter than two bytes, the trailing status word. Whatever reads
// must write out byte for byte, and each message shape must round trip.
void checkResponse(std::span<const std::uint8_t> bytes) {
    const auto frame = apdu::Response::read_from(bytes);
    if (!frame) {
        check(bytes.size() < 2);
        return;
    }
    std::vector<std::uint8_t> wire;
    frame->write_to(wire);
    check(wire.size() == bytes.size() && std::equal(wire.begin(), wire.end(), bytes.begin()));

    if (auto message = raw::RegisterResponse::from_apdu(*frame)) {
        check(message->attestation_cert.size() <= 2048);
        check(raw::RegisterResponse::from_apdu(message->into_apdu()) == *message);
    }
    if (auto message = raw::AuthenticateResponse::from_apdu(*frame))
        check(raw::AuthenticateResponse::from_apdu(message->into_apdu()) == *message);
    if (auto message = raw::VersionResponse::from_apdu(*frame))
        check(raw::VersionResponse::from_apdu(message->into_apdu()) == *message);
    if (auto length = raw::attestation_cert_length(bytes))
        check(*length >= 2);

    // The same bytes as a client's answers to the relying party.
    const std::string text = mirelle::codec::base64Encode(bytes, mirelle::codec::Base64Alphabet::UrlSafe,
                                                          mirelle::codec::Base64Padding::Omit);
    // The client data text is fixed, so only the base64url form of the input varies between runs.
    const std::string clientData =
        "eyJ0eXAiOiJuYXZpZ2F0b3IuaWQuZ2V0QXNzZXJ0aW9uIiwiY2hhbGxlbmdlIjoiYyIsIm9yaWdpbiI6Im8ifQ";
    mirelle::u2f::server::get_registration({"U2F_V2", text, clientData});
    // At most the first 65 bytes go in as the second argument, so 100 bytes give 65 and 10 bytes
    // give 10.
    mirelle::u2f::server::validate_signature({"KH", text, clientData},
                                             bytes.first(std::min<std::size_t>(bytes.size(), 65)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Every input is tried both as a command and as a response.
    checkCommand(bytes);
    checkResponse(bytes);
    return 0;
}
