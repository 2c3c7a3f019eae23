// Puts the library's U2FSToken behind a pipe for a peer that speaks raw frames: each input line is a command
// frame in hex, each output line the token's response frame in hex. The token keeps its keys in memory and has a
// fresh attestation key with a self-signed certificate. "--deny-presence" makes every presence check fail.

#include <iostream>
#include <map>
#include <string>

#include "codec/Hex.h"
#include "crypto/KeyEncoding.h"
#include "tests/mirelle/rp/TestCertificates.h"
#include "u2f/Apdu.h"
#include "u2f/U2FSToken.h"

namespace {

using mirelle::u2f::client::token::U2FSToken;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

class MemoryStore final : public U2FSToken::KeyStore {
public:
    MemoryStore()
        : key_(mirelle::test::p256Key()),
          certificate_(mirelle::test::derOf(
              mirelle::test::makeTestCertificate(key_.get(), key_.get(), nullptr, "U2F bridge", false).get())) {}

    std::optional<mirelle::SecureBytes> find_key(std::string_view keyHandle) override {
        const auto it = keys_.find(std::string(keyHandle));
        return it == keys_.end() ? std::nullopt : std::optional(it->second);
    }
    bool save_key(std::string_view keyHandle, std::span<const std::uint8_t> privateKey) override {
        keys_[std::string(keyHandle)] = mirelle::SecureBytes(privateKey.begin(), privateKey.end());
        return true;
    }
    std::vector<std::uint8_t> attestation_certificate() override { return certificate_; }
    mirelle::SecureBytes attestation_private_key() override {
        return *mirelle::crypto::encodePrivateKey(key_.get(), mirelle::crypto::PrivateKeyForm::Pkcs8);
    }

private:
    mirelle::crypto::PkeyPtr key_;
    std::vector<std::uint8_t> certificate_;
    std::map<std::string, mirelle::SecureBytes> keys_;
};

class FixedPresence final : public U2FSToken::UserPresence {
public:
    explicit FixedPresence(bool present) : present_(present) {}
    bool check_user_presence(std::chrono::milliseconds) override { return present_; }

private:
    bool present_;
};

} // namespace

int main(int argc, char** argv) {
    const bool deny = argc > 1 && std::string(argv[1]) == "--deny-presence";
    U2FSToken token(std::make_shared<MemoryStore>(), std::make_shared<FixedPresence>(!deny));
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto bytes = mirelle::codec::hexDecode(line);
        apdu::Response answer{std::nullopt, apdu::kSwWrongLength};
        if (bytes) {
            if (const auto frame = apdu::Request::read_from(*bytes))
                answer = token.handle_apdu_request(*frame);
        }
        std::vector<std::uint8_t> wire;
        answer.write_to(wire);
        std::cout << mirelle::codec::hexEncode(wire) << std::endl;
    }
    return 0;
}
