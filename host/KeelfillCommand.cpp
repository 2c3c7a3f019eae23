/*
 * Turns command-line words into a Command, or into a one-line error message. One pass over the
 * words fills three things: run options on the Command, window actions in the order given, and
 * request fields in a Fields value. Any option listed in valued takes the next word as its value.
 * The first word not starting with "--" is the request and later ones are positional. After the
 * pass, the request word picks the request type and checks that the fields it needs are present
 * and well formed; options a request does not use are accepted and ignored.
 */
#include "host/KeelfillCommand.h"

#include <Qt>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string_view>

#include "autofill/support/Base64.h"
#include "autofill/support/Hex.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill::host {

// Help text; the key names and --uv words it lists are the ones keys[] and preference() accept.
const char* const usage = R"(usage: keelfill [options] REQUEST [arguments]

Plays the system's AutoFill service: starts the credential provider, sends it one request, shows the window the
request gets and prints how the request ended, as one JSON line.

Requests (what the user does):
  passwords SERVICE...          opens the password list for a site ("example.com") or a page
                                ("https://example.com/login")
  choose SERVICE [--record ID] [--user NAME]
                                chooses a suggested login that needs the window
  fill SERVICE [--record ID] [--user NAME]
                                takes a suggested login, filled without the window (QuickType)
  fill-request KIND ...         takes a suggestion of any kind, filled without the window
  choose-request KIND ...       chooses a suggestion of any kind that needs the window
      KIND is one of
        password SERVICE [--record ID] [--user NAME]
        passkey --rp RP --credential-id BASE64URL --client-data-hash HEX [--user NAME]
                [--user-handle BASE64URL] [--record ID] [--uv PREFERENCE]
        one-time-code SERVICE [--record ID] [--label TEXT]
  passkey-assertion --rp RP --client-data-hash HEX [--uv PREFERENCE] [--allow CREDENTIAL_ID]...
                                signs in with a passkey of the relying party
  passkey-registration --rp RP --user NAME --user-handle BASE64URL --client-data-hash HEX [--uv PREFERENCE]
                       [--alg COSE_ALGORITHM]...
                                creates a passkey
  one-time-codes SERVICE...     opens the one-time-code list
  PREFERENCE is required, preferred (the default) or discouraged; CREDENTIAL_ID is base64url.

What the user does in the window, in the order given, once it shows (each waits up to 10 s for what it needs):
  --press KEY                   presses return, escape, tab, space, up or down
  --click NAME                  clicks the button named NAME ("Add entry", "Save & fill", "Cancel", "Retry"); a
                                name that is the first word(s) of a button's name will do ("Save")
  --workspace NAME              chooses the workspace named NAME
  --type FIELD=TEXT             types TEXT into the form field labelled FIELD, replacing what it held (a pop-up
                                field chooses its row reading TEXT)
  --select NAME                 clicks the first row of a list named NAME

Options:
  --device-owner approve|deny   the answer of the device owner check (by default it cannot be evaluated)
  --offscreen                   draws the window off screen; with no --timeout the run ends 10 s after the window
                                showed or the last action was done, since no one can close an off-screen window
  --screenshot FILE             writes a PNG picture of the window after the last action (without actions, once it
                                shows)
  --screenshot-each             with --screenshot: one picture when the window shows and one after each action
                                (--screenshot shot.png writes shot-0.png, shot-1.png...)
  --timeout SECONDS             gives up when the request has not ended by then
  --reveal                      prints passwords and codes (otherwise only their length), and lets pictures show
                                a password the form shows
  --qt-messages                 lets Qt's own notices through to standard error

Exit status: 0 a credential, 1 a cancellation, 2 a usage error, 3 no outcome (window closed or time out),
4 an action could not be done.
)";

namespace {

using Args = std::vector<std::string>;

platform::CredentialServiceIdentifier service(const std::string& text) {
    const bool url = text.find("://") != std::string::npos;
    return {text, url ? platform::CredentialServiceIdentifier::Type::url
                      : platform::CredentialServiceIdentifier::Type::domain};
}

// Odd lengths fail, and each pair of digits gives one byte, high*16+low, so "20" gives 32 and "2"
// fails. One non-digit makes the whole text fail. An empty text succeeds with no bytes, which
// hash() then refuses by length.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex::digitValue(text[i]);
        const int low = hex::digitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Accepts both the standard and the url-safe alphabet, with or without padding.
std::optional<std::vector<std::uint8_t>> fromBase64Url(const std::string& text) {
    return base64::decode(text, {base64::Alphabet::standardOrUrlSafe, base64::Padding::optional});
}

// Only the three exact words pass; the comparison is case-sensitive.
std::expected<std::string, std::string> preference(const std::string& text) {
    if (text == platform::userVerificationRequired || text == platform::userVerificationPreferred ||
        text == platform::userVerificationDiscouraged)
        return text;
    return std::unexpected("--uv takes required, preferred or discouraged");
}

// Keeps seconds times 1000 within an int; with a 32-bit int this is 2147483 seconds.
constexpr int maxTimeoutSeconds = std::numeric_limits<int>::max() / 1000;

// The options that take a value.
const std::set<std::string_view> valued = {
    "--device-owner",     "--press",         "--click",  "--workspace", "--select", "--type",
    "--screenshot",       "--timeout",       "--record", "--user",      "--rp",     "--user-handle",
    "--client-data-hash", "--credential-id", "--label",  "--uv",        "--allow",  "--alg"};

// The names --press accepts and the Qt keys they map to; keyCode searches this table in order and
// returns 0 for any other name.
const struct {
    const char* name;
    int key;
} keys[] = {{"return", Qt::Key_Return}, {"escape", Qt::Key_Escape}, {"tab", Qt::Key_Tab},
            {"space", Qt::Key_Space},   {"up", Qt::Key_Up},         {"down", Qt::Key_Down}};

// The request arguments, as they were given.
struct Fields {
    Args positional; // after the request word
    std::optional<std::string> record, user, rp, userHandle, clientDataHash, credentialId, label;
    // Preferred unless --uv is given; a later --uv replaces an earlier one.
    std::string uv{platform::userVerificationPreferred};
    // One entry per --allow, decoded as soon as the option is read, kept in the order given; an id
    // that decodes to no bytes is refused.
    std::vector<std::vector<std::uint8_t>> allowed;
    std::vector<platform::CoseAlgorithmIdentifier> algorithms;

    // Needs exactly 32 bytes, which is 64 hex digits, so 62 digits decode to 31 bytes and are
    // refused; a missing option gets its own error.
    std::expected<std::vector<std::uint8_t>, std::string> hash() const {
        if (!clientDataHash)
            return std::unexpected("--client-data-hash is required");
        auto bytes = fromHex(*clientDataHash);
        if (!bytes || bytes->size() != 32)
            return std::unexpected("--client-data-hash takes 64 hexadecimal digits (a SHA-256 hash)");
        return *bytes;
    }

    // An absent option and one that decodes to no bytes get the same refusal, naming the option
    // that was passed in.
    std::expected<std::vector<std::uint8_t>, std::string> bytes(const std::optional<std::string>& text,
                                                                const char* option) const {
        auto decoded = text ? fromBase64Url(*text) : std::nullopt;
        if (!decoded || decoded->empty())
            return std::unexpected(std::string(option) + " takes base64url bytes");
        return *decoded;
    }

    // The one service of a request about a single login or code.
    std::expected<platform::CredentialServiceIdentifier, std::string> oneService(const std::string& request,
                                                                                 std::size_t skip = 0) const {
        // skip counts the words before the service: 0 after choose or fill, and 1 after
        // "fill-request password", where positional[0] is the kind. Any other count of words is
        // refused.
        if (positional.size() != skip + 1)
            return std::unexpected(request + " takes one service");
        return service(positional[skip]);
    }

    // A missing --user becomes an empty name; the record stays optional.
    platform::PasswordCredentialIdentity passwordIdentity(platform::CredentialServiceIdentifier on) const {
        return {std::move(on), user.value_or(""), record};
    }
};

// The credential request of fill-request and choose-request: KIND and its fields.
std::expected<platform::CredentialRequest, std::string> credentialRequest(const std::string& request, const Fields& f) {
    // positional[0] is the kind, and the service, if any, follows it.
    if (f.positional.empty())
        return std::unexpected(request + " needs a kind: password, passkey or one-time-code");
    const std::string& kind = f.positional.front();
    if (kind == "password") {
        auto on = f.oneService(request + " password", 1);
        if (!on)
            return std::unexpected(on.error());
        return platform::PasswordCredentialRequest{f.passwordIdentity(std::move(*on))};
    }
    if (kind == "one-time-code") {
        auto on = f.oneService(request + " one-time-code", 1);
        if (!on)
            return std::unexpected(on.error());
        return platform::OneTimeCodeCredentialRequest{
            platform::OneTimeCodeCredentialIdentity{std::move(*on), f.label.value_or(""), f.record}};
    }
    if (kind == "passkey") {
        // A passkey takes no service, so any second word is refused.
        if (f.positional.size() != 1)
            return std::unexpected("unexpected argument " + f.positional[1]);
        if (!f.rp || !f.credentialId)
            return std::unexpected(request + " passkey needs --rp and --credential-id");
        const auto id = f.bytes(f.credentialId, "--credential-id");
        if (!id)
            return std::unexpected(id.error());
        std::vector<std::uint8_t> handle;
        // --user-handle is optional here and leaves an empty handle when absent, but when it is
        // given it must decode to at least one byte.
        if (f.userHandle) {
            const auto decoded = f.bytes(f.userHandle, "--user-handle");
            if (!decoded)
                return std::unexpected(decoded.error());
            handle = *decoded;
        }
        const auto h = f.hash();
        if (!h)
            return std::unexpected(h.error());
        platform::PasskeyCredentialIdentity identity{*f.rp, f.user.value_or(""), *id, std::move(handle), f.record};
        return platform::PasskeyCredentialRequest{std::move(identity), *h, f.uv, {}};
    }
    return std::unexpected(request + " takes password, passkey or one-time-code, not " + kind);
}

} // namespace

// Exact, case-sensitive match on the names in keys; 0 means the name is unknown.
int keyCode(const std::string& name) {
    for (const auto& k : keys)
        if (name == k.name)
            return k.key;
    return 0;
}

// Puts -N between the stem and the last extension, in the same directory. ("out/shot.png", 2)
// gives "out/shot-2.png" and "a.tar.gz" gives "a.tar-2.gz"; a name with no extension just gets the
// suffix.
std::string numberedPicture(const std::string& file, int n) {
    const std::filesystem::path path(file);
    auto numbered = path;
    numbered.replace_filename(path.stem().string() + "-" + std::to_string(n) + path.extension().string());
    return numbered.string();
}

std::expected<Command, std::string> parseCommand(const Args& args) {
    Command command;
    std::optional<std::string> kind;
    Fields f;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The value of an option that takes one.
        std::string v;
        // Moves i onto the value so the loop does not read it again as an argument; fails when the
        // option is the last word.
        const auto take = [&]() -> bool {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        // Values are taken before dispatch, so each branch below that reads v finds it filled. A
        // value is never checked for being an option: "--user --rp x" sets the user to "--rp", and
        // x is then read as an ordinary word.
        if (valued.contains(arg) && !take())
            return std::unexpected(arg + " needs a value");
        if (arg == "--device-owner") {
            const auto mode = platform::ConfiguredDeviceOwner::modeFromText(v);
            if (!mode)
                return std::unexpected("--device-owner takes approve or deny");
            command.deviceOwner = *mode;
        } else if (arg == "--offscreen") {
            command.offscreen = true;
        } else if (arg == "--reveal") {
            command.reveal = true;
        } else if (arg == "--qt-messages") {
            command.showQtMessages = true;
        } else if (arg == "--press") {
            // keyCode returns 0 for any name not in keys.
            if (!keyCode(v))
                return std::unexpected("--press takes return, escape, tab, space, up or down");
            command.actions.push_back({UserAction::Kind::press, v});
        } else if (arg == "--click" || arg == "--workspace" || arg == "--select") {
            if (v.empty())
                return std::unexpected(arg + " takes a name");
            const auto actionKind = arg == "--click"       ? UserAction::Kind::click
                                    : arg == "--workspace" ? UserAction::Kind::chooseWorkspace
                                                           : UserAction::Kind::selectRow;
            command.actions.push_back({actionKind, v});
        } else if (arg == "--type") {
            // Splits at the first '=', so "Note=a=b" types "a=b" into Note. An empty FIELD ("=x")
            // is refused, but empty TEXT ("Name=") is allowed.
            const auto equals = v.find('=');
            if (equals == std::string::npos || equals == 0)
                return std::unexpected("--type takes FIELD=TEXT");
            command.actions.push_back({UserAction::Kind::type, v.substr(0, equals),
                                       platform::SecretString(v.data() + equals + 1, v.size() - equals - 1)});
            // Clears v's copy of the text once it is held in the SecretString.
            wipe(v.data(), v.size());
        } else if (arg == "--screenshot") {
            command.screenshot = v;
        } else if (arg == "--screenshot-each") {
            command.screenshotEach = true;
        } else if (arg == "--timeout") {
            double seconds = 0;
            // The whole word must parse, so "10s" is refused and "1.5" accepted. The negated
            // comparisons also refuse "nan" and "inf", which from_chars reads but which fail one
            // of the comparisons; "0" and negative numbers fail the first.
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            // The limit is a timer's, which counts milliseconds in an int: about 24 days.
            if (ec != std::errc() || end != v.data() + v.size() || !(seconds > 0) || !(seconds <= maxTimeoutSeconds))
                return std::unexpected("--timeout takes a positive number of seconds, at most " +
                                       std::to_string(maxTimeoutSeconds));
            command.timeoutSeconds = seconds;
        } else if (arg == "--record") {
            // Request fields keep the last value given, so repeating --user, for example, replaces
            // the earlier one.
            f.record = v;
        } else if (arg == "--user") {
            f.user = v;
        } else if (arg == "--rp") {
            f.rp = v;
        } else if (arg == "--user-handle") {
            f.userHandle = v;
        } else if (arg == "--client-data-hash") {
            f.clientDataHash = v;
        } else if (arg == "--credential-id") {
            f.credentialId = v;
        } else if (arg == "--label") {
            f.label = v;
        } else if (arg == "--uv") {
            const auto checked = preference(v);
            if (!checked)
                return std::unexpected(checked.error());
            f.uv = *checked;
        } else if (arg == "--allow") {
            const auto id = fromBase64Url(v);
            if (!id || id->empty())
                return std::unexpected("--allow takes a base64url credential id");
            f.allowed.push_back(*id);
        } else if (arg == "--alg") {
            platform::CoseAlgorithmIdentifier alg = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), alg);
            // The whole word must be a number that fits the identifier type; from_chars reports an
            // out-of-range value as an error.
            if (ec != std::errc() || end != v.data() + v.size())
                return std::unexpected("--alg takes a COSE algorithm number");
            f.algorithms.push_back(alg);
        } else if (arg.starts_with("--")) {
            // Only words starting with "--" count as options; "-x" or "-" becomes the request or a
            // positional word.
            return std::unexpected("unknown option " + arg);
        } else if (!kind) {
            // Options may come before or after the request word, and positional words may sit
            // between options.
            kind = arg;
        } else {
            f.positional.push_back(arg);
        }
    }
    if (!kind)
        return std::unexpected("no request given");
    // --screenshot-each on its own has no file to number.
    if (command.screenshotEach && !command.screenshot)
        return std::unexpected("--screenshot-each goes with --screenshot FILE");

    // Every positional word becomes a service; an empty list is allowed for both list requests.
    const auto services = [&] {
        std::vector<platform::CredentialServiceIdentifier> list;
        for (const auto& text : f.positional)
            list.push_back(service(text));
        return list;
    };
    if (*kind == "passwords") {
        command.request = PasswordList{services()};
    } else if (*kind == "one-time-codes") {
        command.request = OneTimeCodeList{services()};
    } else if (*kind == "choose" || *kind == "fill") {
        // choose and fill take exactly one service.
        auto on = f.oneService(*kind);
        if (!on)
            return std::unexpected(on.error());
        if (*kind == "choose")
            command.request = ChosenPassword{f.passwordIdentity(std::move(*on))};
        else
            command.request = SilentFill{f.passwordIdentity(std::move(*on))};
    } else if (*kind == "fill-request" || *kind == "choose-request") {
        auto request = credentialRequest(*kind, f);
        if (!request)
            return std::unexpected(request.error());
        if (*kind == "fill-request")
            command.request = SilentRequest{std::move(*request)};
        else
            command.request = ChosenRequest{std::move(*request)};
    } else if (*kind == "passkey-assertion" || *kind == "passkey-registration") {
        // Neither passkey request takes service words; --allow is read only by the assertion and
        // --alg only by the registration.
        if (!f.positional.empty())
            return std::unexpected("unexpected argument " + f.positional.front());
        if (!f.rp)
            return std::unexpected(*kind + " needs --rp");
        const auto h = f.hash();
        if (!h)
            return std::unexpected(h.error());
        if (*kind == "passkey-assertion") {
            command.request = PasskeyAssertion{{*f.rp, *h, f.uv, f.allowed}};
        } else {
            if (!f.user || !f.userHandle)
                return std::unexpected("passkey-registration needs --rp, --user and --user-handle");
            const auto handle = f.bytes(f.userHandle, "--user-handle");
            if (!handle)
                return std::unexpected(handle.error());
            // A new passkey has no credential id yet, and no record is attached.
            platform::PasskeyCredentialIdentity identity{*f.rp, *f.user, {}, *handle, std::nullopt};
            command.request = PasskeyRegistration{{identity, *h, f.uv, f.algorithms}};
        }
    } else {
        return std::unexpected("unknown request " + *kind);
    }
    return command;
}

} // namespace keelfill::host
