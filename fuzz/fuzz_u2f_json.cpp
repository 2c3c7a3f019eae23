// U2F JSON is outside text (a page's requests, a client's answers, a stored signing-key text). Reads arbitrary
// text as each of them; whatever reads is answered or written, and what is written reads back the same.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/EcKey.h"
#include "fuzz/FuzzCheck.h"
#include "mirelle.h"
#include "u2f/ClientWebResponse.h"
#include "u2f/Registration.h"
#include "u2f/SigningKey.h"
#include "u2f/WebMessage.h"

namespace {

using namespace mirelle::u2f::proto::web_message;
namespace client = mirelle::u2f::client::client;

using keel::fuzz::check;

const mirelle::SecureBytes& attestationKey() {
    static const mirelle::SecureBytes key =
        *mirelle::crypto::EcPrivateKey::generate(mirelle::crypto::Curve::P256)->toPkcs8();
    return key;
}

void checkAnswer(const client::ClientWebResponse& answer) {
    check(nlohmann::json::accept(answer.to_json()));
}

void checkRequest(const std::string& text) {
    auto request = U2fRequest::from_json(text);
    if (!request)
        return;
    const std::vector<std::uint8_t> certificate = {0x30, 0x00};
    auto registered = client::answer_register(*request, "https://example.com", certificate, attestationKey());
    checkAnswer(registered);
    if (registered.signing_key) {
        checkAnswer(client::answer_sign(*request, *registered.signing_key, "https://example.com", 1, true));
        // The library's own answers pass its own relying-party check.
        const auto* data = std::get_if<U2fRegisterResponse>(&registered.response.response_data);
        check(data && mirelle::u2f::server::get_registration(*data).error().kind() ==
                          mirelle::u2f::error::Error::Kind::Certificate);
    }
    // The exported functions take the same text (up to its first NUL) and agree on whether it reads.
    if (text.find('\0') == std::string::npos) {
        mirelle_web_request* handle = web_request_from_json(text.c_str());
        check(handle != nullptr);
        mirelle_string_free(web_request_origin(handle));
        mirelle_string_free(web_request_key_handle(handle, text.c_str()));
        web_request_free(handle);
    }
}

void checkClientData(const std::string& text) {
    const auto data = ClientData::from_json(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!data)
        return;
    const auto written = data->to_json();
    check(written.has_value());
    const auto back =
        ClientData::from_json(std::span(reinterpret_cast<const std::uint8_t*>(written->data()), written->size()));
    check(back.has_value() && *back == *data);
}

void checkSigningKey(const std::string& text) {
    const auto key = mirelle::u2f::client::SigningKey::from_string(text);
    if (!key)
        return;
    check(text.substr(0, text.find('.')) == key->key_handle);
    check(mirelle::u2f::client::SigningKey::from_string(key->to_string()) == key);
}

void checkAnswers(const std::string& text) {
    mirelle::u2f::server::get_registration({"U2F_V2", text, text});
    mirelle::u2f::server::validate_signature(
        {text, text, text}, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkRequest(text);
    checkClientData(text);
    checkSigningKey(text);
    checkAnswers(text);
    return 0;
}
