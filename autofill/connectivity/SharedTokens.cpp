/*
 * Defines the token record's constructor, its wiping destructor and its JSON round trip, which
 * runs through the json helpers driven by the field list declared with the type. decode hands the
 * text straight to json::decode. encode builds a JSON value, dumps it to text, then overwrites the
 * intermediate copies of the tokens before returning the text as a SecretString.
 */
#include "autofill/connectivity/SharedTokens.h"

namespace keelfill {

namespace {

void wipeToken(std::optional<std::string>& token) {
    if (token) {
        // The whole buffer, so that a short token kept inside the string object goes too.
        OPENSSL_cleanse(token->data(), token->capacity());
        token.reset();
    }
}

} // namespace

SharedTokens::SharedTokens(std::optional<std::string> accessToken_, std::optional<std::string> refreshToken_,
                           std::optional<std::string> idToken_, std::optional<std::int64_t> expiresAt_,
                           std::optional<std::string> authority_, std::optional<std::string> clientId_)
    : accessToken(std::move(accessToken_)), refreshToken(std::move(refreshToken_)), idToken(std::move(idToken_)),
      expiresAt(expiresAt_), authority(std::move(authority_)), clientId(std::move(clientId_)) {}

// Only the three token texts are wiped; expiry, authority and client id are left as they are.
SharedTokens::~SharedTokens() {
    wipeToken(accessToken);
    wipeToken(refreshToken);
    wipeToken(idToken);
}

std::optional<SharedTokens> SharedTokens::decode(std::string_view json) {
    return json::decode<SharedTokens>(json);
}

std::optional<SecretString> SharedTokens::encode() const {
    auto value = json::write(*this);
    auto text = json::dump(value);
    // The value's strings are copies of the tokens.
    for (auto& [key, member] : value.items())
        if (member.is_string())
            wipe(member.get_ref<std::string&>());
    // The value's strings were already wiped above, so the copies are cleared even when dumping
    // fails.
    if (!text)
        return std::nullopt;
    SecretString out(text->begin(), text->end());
    // The plain dumped text is overwritten once its bytes are in the SecretString.
    wipe(*text);
    return out;
}

} // namespace keelfill
