#include "host/KeelfillCommand.h"

#include <charconv>
#include <cstdint>

#include "autofill/support/Base64.h"

namespace keelfill::host {

const char* const usage = R"(usage: keelfill [options] REQUEST [arguments]

Plays the system's AutoFill service: starts the credential provider, sends it one request, shows the window the
request gets and prints how the request ended, as one JSON line.

Requests:
  passwords SERVICE...          the password list for a site ("example.com") or page ("https://example.com/login")
  one-time-codes SERVICE...     the one-time-code list
  fill SERVICE --record ID [--user NAME]
                                a fill without interface of this record (a QuickType suggestion)
  passkey-assertion --rp RP --client-data-hash HEX [--uv PREFERENCE] [--allow CREDENTIAL_ID]...
                                the passkeys of a relying party, to sign in with one
  passkey-registration --rp RP --user NAME --user-handle BASE64URL --client-data-hash HEX [--uv PREFERENCE]
                       [--alg COSE_ALGORITHM]...
                                the creation of a passkey
  PREFERENCE is required, preferred (the default) or discouraged; CREDENTIAL_ID is base64url.

Options:
  --device-owner approve|deny   the answer of the device owner check (by default it cannot be evaluated)
  --offscreen                   draw the window off screen
  --select NAME                 once the window shows, click the first row named NAME
  --press return|escape         once the window shows, press the key
  --screenshot FILE             once the window shows, write a PNG picture of it
  --timeout SECONDS             give up when the request has not ended by then
  --reveal                      print passwords and codes (otherwise only their length)

Exit status: 0 a credential, 1 a cancellation, 2 a usage error, 3 no outcome (window closed or time out),
4 the asked action could not be done.
)";

namespace {

using Args = std::vector<std::string>;

platform::CredentialServiceIdentifier service(const std::string& text) {
    const bool url = text.find("://") != std::string::npos;
    return {text, url ? platform::CredentialServiceIdentifier::Type::url
                      : platform::CredentialServiceIdentifier::Type::domain};
}

std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (ec != std::errc() || end != text.data() + i + 2)
            return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> fromBase64Url(const std::string& text) {
    return base64::decode(text, {base64::Alphabet::standardOrUrlSafe, base64::Padding::optional});
}

// Pulls the value of an option that takes one.
std::expected<std::string, std::string> value(const Args& args, std::size_t& i) {
    if (i + 1 >= args.size())
        return std::unexpected(args[i] + " needs a value");
    return args[++i];
}

std::expected<std::string, std::string> preference(const std::string& text) {
    if (text == platform::userVerificationRequired || text == platform::userVerificationPreferred ||
        text == platform::userVerificationDiscouraged)
        return text;
    return std::unexpected("--uv takes required, preferred or discouraged");
}

} // namespace

std::expected<Command, std::string> parseCommand(const Args& args) {
    Command command;
    std::optional<std::string> kind;
    Args positional;
    // Request arguments.
    std::optional<std::string> record, user, rp, userHandle, clientDataHash;
    std::string uv(platform::userVerificationPreferred);
    std::vector<std::vector<std::uint8_t>> allowed;
    std::vector<platform::CoseAlgorithmIdentifier> algorithms;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::expected<std::string, std::string> v;
        const auto take = [&]() -> bool {
            v = value(args, i);
            return v.has_value();
        };
        if (arg == "--device-owner") {
            if (!take())
                return std::unexpected(v.error());
            const auto mode = platform::ConfiguredDeviceOwner::modeFromText(*v);
            if (!mode)
                return std::unexpected("--device-owner takes approve or deny");
            command.deviceOwner = *mode;
        } else if (arg == "--offscreen") {
            command.offscreen = true;
        } else if (arg == "--reveal") {
            command.reveal = true;
        } else if (arg == "--select") {
            if (!take())
                return std::unexpected(v.error());
            command.action = UserAction{UserAction::Kind::selectRow, *v};
        } else if (arg == "--press") {
            if (!take())
                return std::unexpected(v.error());
            if (*v == "return")
                command.action = UserAction{UserAction::Kind::pressReturn, {}};
            else if (*v == "escape")
                command.action = UserAction{UserAction::Kind::pressEscape, {}};
            else
                return std::unexpected("--press takes return or escape");
        } else if (arg == "--screenshot") {
            if (!take())
                return std::unexpected(v.error());
            command.screenshot = *v;
        } else if (arg == "--timeout") {
            if (!take())
                return std::unexpected(v.error());
            double seconds = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seconds);
            if (ec != std::errc() || end != v->data() + v->size() || !(seconds > 0))
                return std::unexpected("--timeout takes a positive number of seconds");
            command.timeoutSeconds = seconds;
        } else if (arg == "--record") {
            if (!take())
                return std::unexpected(v.error());
            record = *v;
        } else if (arg == "--user") {
            if (!take())
                return std::unexpected(v.error());
            user = *v;
        } else if (arg == "--rp") {
            if (!take())
                return std::unexpected(v.error());
            rp = *v;
        } else if (arg == "--user-handle") {
            if (!take())
                return std::unexpected(v.error());
            userHandle = *v;
        } else if (arg == "--client-data-hash") {
            if (!take())
                return std::unexpected(v.error());
            clientDataHash = *v;
        } else if (arg == "--uv") {
            if (!take())
                return std::unexpected(v.error());
            const auto checked = preference(*v);
            if (!checked)
                return std::unexpected(checked.error());
            uv = *checked;
        } else if (arg == "--allow") {
            if (!take())
                return std::unexpected(v.error());
            const auto id = fromBase64Url(*v);
            if (!id || id->empty())
                return std::unexpected("--allow takes a base64url credential id");
            allowed.push_back(*id);
        } else if (arg == "--alg") {
            if (!take())
                return std::unexpected(v.error());
            platform::CoseAlgorithmIdentifier alg = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), alg);
            if (ec != std::errc() || end != v->data() + v->size())
                return std::unexpected("--alg takes a COSE algorithm number");
            algorithms.push_back(alg);
        } else if (arg.starts_with("--")) {
            return std::unexpected("unknown option " + arg);
        } else if (!kind) {
            kind = arg;
        } else {
            positional.push_back(arg);
        }
    }
    if (!kind)
        return std::unexpected("no request given");

    const auto hash = [&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
        if (!clientDataHash)
            return std::unexpected("--client-data-hash is required");
        auto bytes = fromHex(*clientDataHash);
        if (!bytes || bytes->size() != 32)
            return std::unexpected("--client-data-hash takes 64 hexadecimal digits (a SHA-256 hash)");
        return *bytes;
    };

    if (*kind == "passwords" || *kind == "one-time-codes") {
        std::vector<platform::CredentialServiceIdentifier> services;
        for (const auto& text : positional)
            services.push_back(service(text));
        if (*kind == "passwords")
            command.request = PasswordList{std::move(services)};
        else
            command.request = OneTimeCodeList{std::move(services)};
    } else if (*kind == "fill") {
        if (positional.size() != 1)
            return std::unexpected("fill takes one service");
        if (!record)
            return std::unexpected("fill needs --record");
        command.request = SilentFill{{service(positional[0]), user.value_or(""), *record}};
    } else if (*kind == "passkey-assertion") {
        if (!rp)
            return std::unexpected("passkey-assertion needs --rp");
        const auto h = hash();
        if (!h)
            return std::unexpected(h.error());
        command.request = PasskeyAssertion{{*rp, *h, uv, allowed}};
    } else if (*kind == "passkey-registration") {
        if (!rp || !user || !userHandle)
            return std::unexpected("passkey-registration needs --rp, --user and --user-handle");
        const auto h = hash();
        if (!h)
            return std::unexpected(h.error());
        const auto handle = fromBase64Url(*userHandle);
        if (!handle || handle->empty())
            return std::unexpected("--user-handle takes base64url bytes");
        platform::PasskeyCredentialIdentity identity{*rp, *user, {}, *handle, std::nullopt};
        command.request = PasskeyRegistration{{identity, *h, uv, algorithms}};
    } else {
        return std::unexpected("unknown request " + *kind);
    }
    if (!positional.empty() && !std::holds_alternative<PasswordList>(command.request) &&
        !std::holds_alternative<OneTimeCodeList>(command.request) &&
        !std::holds_alternative<SilentFill>(command.request))
        return std::unexpected("unexpected argument " + positional.front());
    return command;
}

} // namespace keelfill::host
