/*
 * Keeps credential identities in one JSON file and answers whether the provider is enabled. Writes
 * turn each identity into an ordered JSON object and replace the whole file, with "enabled"
 * written before "identities". Reads either parse the whole file back into identities, or stream
 * it through a SAX reader that stops once it knows the enabled flag. One mutex guards every file
 * access, and completions run after it is released.
 */
#include "platform/authentication_services/JsonCredentialIdentityStore.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"

namespace platform {

namespace {

using Json = nlohmann::ordered_json;
using ByteVector = std::vector<std::uint8_t>;

// Sixty-four characters in standard base64 order; a character's index is its six-bit value.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns nothing for text that is not padded base64: a length not a multiple of four, a character
// outside the alphabet, or '=' outside the last two places or followed by data. Example: a final
// group of three data characters and one '=' brings 18 bits; a byte comes out at 12 bits and at 10
// bits, so the group yields two bytes.
std::optional<ByteVector> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    ByteVector out;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t pads = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size() || ++pads > 2)
                return std::nullopt;
            continue;
        }
        if (pads)
            return std::nullopt;
        // Searching only the 64 letters keeps the array's terminating NUL from matching, so a NUL
        // in the text is rejected.
        const char* at = std::char_traits<char>::find(alphabet, 64, c);
        if (!at)
            return std::nullopt;
        // Old bits shifting out of the unsigned buffer do no harm, since each byte is read from
        // just above the bits still pending.
        buffer = (buffer << 6) | static_cast<unsigned>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

Json serviceJson(const CredentialServiceIdentifier& service) {
    // The type is stored as its integer, 0 for domain and 1 for url, which serviceFromJson checks
    // on the way back.
    return Json{{"identifier", service.identifier}, {"type", static_cast<std::int64_t>(service.type)}};
}

Json recordJson(const std::optional<std::string>& record) {
    // An absent record identifier is written as JSON null; reading treats any non-string the same
    // way.
    return record ? Json(*record) : Json(nullptr);
}

Json toJson(const CredentialIdentity& identity) {
    if (const auto* p = std::get_if<PasswordCredentialIdentity>(&identity))
        return Json{{"kind", "password"},
                    {"serviceIdentifier", serviceJson(p->serviceIdentifier)},
                    {"user", p->user},
                    {"recordIdentifier", recordJson(p->recordIdentifier)}};
    if (const auto* k = std::get_if<PasskeyCredentialIdentity>(&identity))
        return Json{{"kind", "passkey"},
                    {"relyingPartyIdentifier", k->relyingPartyIdentifier},
                    {"userName", k->userName},
                    {"credentialID", base64Encode(k->credentialID)},
                    {"userHandle", base64Encode(k->userHandle)},
                    {"recordIdentifier", recordJson(k->recordIdentifier)}};
    // Only the one-time-code alternative is left after the two checks above.
    const auto& o = std::get<OneTimeCodeCredentialIdentity>(identity);
    return Json{{"kind", "oneTimeCode"},
                {"serviceIdentifier", serviceJson(o.serviceIdentifier)},
                {"label", o.label},
                {"recordIdentifier", recordJson(o.recordIdentifier)}};
}

// Missing keys and values of any other JSON type both read as nothing.
std::optional<std::string> text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<CredentialServiceIdentifier> serviceFromJson(const Json& object) {
    const auto it = object.find("serviceIdentifier");
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    const auto identifier = text(*it, "identifier");
    const auto type = it->find("type");
    if (!identifier || type == it->end() || !type->is_number_integer())
        return std::nullopt;
    const auto raw = type->get<std::int64_t>();
    // Only the two enum values are accepted, so a stored number never becomes an undeclared Type.
    if (raw != 0 && raw != 1)
        return std::nullopt;
    return CredentialServiceIdentifier{*identifier, static_cast<CredentialServiceIdentifier::Type>(raw)};
}

std::optional<CredentialIdentity> fromJson(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    const auto kind = text(object, "kind");
    // recordIdentifier is optional for every kind; a null or absent value becomes nothing, not an
    // error.
    const auto record = text(object, "recordIdentifier");
    // An absent or non-string kind compares unequal to all three names and falls through to
    // nothing.
    if (kind == "password") {
        const auto service = serviceFromJson(object);
        const auto user = text(object, "user");
        if (!service || !user)
            return std::nullopt;
        return PasswordCredentialIdentity{*service, *user, record};
    }
    if (kind == "passkey") {
        const auto rp = text(object, "relyingPartyIdentifier");
        const auto userName = text(object, "userName");
        const auto credentialId = text(object, "credentialID");
        const auto userHandle = text(object, "userHandle");
        if (!rp || !userName || !credentialId || !userHandle)
            return std::nullopt;
        // Byte fields are base64 text; a malformed one rejects the whole identity.
        auto id = decodeBase64(*credentialId);
        auto handle = decodeBase64(*userHandle);
        if (!id || !handle)
            return std::nullopt;
        return PasskeyCredentialIdentity{*rp, *userName, std::move(*id), std::move(*handle), record};
    }
    if (kind == "oneTimeCode") {
        const auto service = serviceFromJson(object);
        const auto label = text(object, "label");
        if (!service || !label)
            return std::nullopt;
        return OneTimeCodeCredentialIdentity{*service, *label, record};
    }
    return std::nullopt;
}

std::optional<Json> readJson(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return std::nullopt;
    const auto contents = readWholeFile(*file);
    if (!contents)
        return std::nullopt;
    // Parsing without exceptions marks bad input as discarded instead of throwing; a valid
    // document that is not an object is rejected too.
    auto json = Json::parse(*contents, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// Reads the top level's "enabled" member as the state query needs it, without building the identities. The
// store writes "enabled" before "identities", so once both keys have come the reading stops: a file of many
// identities is not scanned to its end. Otherwise, as in a parsed tree, the last "enabled" member counts.
struct EnabledReader final : nlohmann::json_sax<Json> {
    bool topIsObject = false;
    bool stopped = false;        // at "identities", with "enabled" read before it
    std::optional<bool> enabled; // the "enabled" member: its value when a Boolean, else nothing (not false)

    // A null or any other non-Boolean value records the member as present but not a Boolean, which
    // enabledLocked treats as enabled.
    bool null() override { return value(std::nullopt); }
    bool boolean(bool b) override { return value(b); }
    bool number_integer(number_integer_t) override { return value(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return value(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
    bool string(string_t&) override { return value(std::nullopt); }
    bool binary(binary_t&) override { return value(std::nullopt); }
    // An object or array given for "enabled" also counts as not a Boolean; clearing atEnabled_
    // here keeps a true nested inside it from being taken.
    bool start_object(std::size_t) override {
        if (depth_ == 0)
            topIsObject = true;
        value(std::nullopt);
        ++depth_;
        return true;
    }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override {
        value(std::nullopt);
        ++depth_;
        return true;
    }
    bool end_array() override { return --depth_, true; }
    bool key(string_t& name) override {
        // Only keys of the top-level object count, since depth_ is 1 there; the flag lasts until
        // the member's value arrives.
        atEnabled_ = depth_ == 1 && name == "enabled";
        if (depth_ == 1 && name == "identities" && seenEnabled_) {
            stopped = true;
            // Returning false ends the parse early; sax_parse then reports failure, which stopped
            // tells apart from a real error.
            return false;
        }
        return true;
    }
    // A syntax error also ends the parse, and enabledLocked then treats the file as unreadable.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value(std::optional<bool> v) {
        if (atEnabled_) {
            enabled = v;
            seenEnabled_ = true;
        }
        atEnabled_ = false;
        return true;
    }

    int depth_ = 0;
    bool atEnabled_ = false;
    bool seenEnabled_ = false;
};

} // namespace

JsonCredentialIdentityStore::JsonCredentialIdentityStore(std::optional<std::filesystem::path> file)
    : file_(std::move(file)) {}

std::optional<std::filesystem::path> JsonCredentialIdentityStore::hostStateFolder() {
    // Each variable counts only when set and non-empty; an empty one falls through to the next.
    if (const char* dir = std::getenv("VELLORAN_STATE_DIR"); dir && *dir)
        return std::filesystem::path(dir);
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "keelfill";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "keelfill";
    return std::nullopt;
}

std::optional<std::filesystem::path> JsonCredentialIdentityStore::defaultFile() {
    const auto folder = hostStateFolder();
    if (!folder)
        return std::nullopt;
    return *folder / "credential-identities.json";
}

bool JsonCredentialIdentityStore::enabledLocked() const {
    // Without a path the provider reads as disabled.
    if (!file_)
        return false;
    const auto contents = readWholeFile(*file_);
    // A missing or unreadable file means enabled: the provider is off only when the file says so.
    if (!contents)
        return true;
    EnabledReader reader;
    // A file that is not a JSON object counts as no file at all.
    const bool parsed = Json::sax_parse(*contents, &reader);
    if ((!parsed && !reader.stopped) || !reader.topIsObject)
        return true;
    // Example: "enabled": false gives false; "enabled": 0, null or no member at all gives true.
    return !(reader.enabled && !*reader.enabled);
}

void JsonCredentialIdentityStore::getCredentialIdentityStoreState(StateHandler completion) {
    CredentialIdentityStoreState state;
    {
        // The lock is dropped before the completion runs, so a completion that calls back into the
        // store does not deadlock on the non-recursive mutex.
        std::lock_guard lock(mutex_);
        state.isEnabled = enabledLocked();
    }
    if (completion)
        completion(state);
}

std::optional<Error> JsonCredentialIdentityStore::writeLocked(const std::vector<CredentialIdentity>& identities) {
    if (!file_)
        return Error{"keelfill.identity-store", 1, "There is no state folder for the identity store."};
    // Writing checks the flag the file holds now, so while it says "enabled": false every
    // replacement fails with error 2.
    if (!enabledLocked())
        return Error{"keelfill.identity-store", 2, "The provider is not enabled."};
    // The file is rebuilt from scratch with "enabled" first, which EnabledReader relies on to stop
    // early; any other top-level members are dropped.
    Json out{{"enabled", true}, {"identities", Json::array()}};
    for (const auto& identity : identities)
        out["identities"].push_back(toJson(identity));
    // The text is two-space indented and ends with a newline; a failed write yields error 3.
    if (!writeFileAtomically(*file_, out.dump(2) + "\n"))
        return Error{"keelfill.identity-store", 3, "The identity store file could not be written."};
    return std::nullopt;
}

void JsonCredentialIdentityStore::replaceCredentialIdentities(std::vector<PasswordCredentialIdentity> identities,
                                                              ReplaceHandler completion) {
    // Each password identity is wrapped in the CredentialIdentity variant so both entry points
    // share one write path.
    std::vector<CredentialIdentity> all(identities.begin(), identities.end());
    replaceCredentialIdentityEntries(std::move(all), std::move(completion));
}

void JsonCredentialIdentityStore::replaceCredentialIdentityEntries(std::vector<CredentialIdentity> identities,
                                                                   ReplaceHandler completion) {
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        error = writeLocked(identities);
    }
    if (completion)
        completion(!error, std::move(error));
}

std::optional<std::vector<CredentialIdentity>> JsonCredentialIdentityStore::identities() const {
    std::lock_guard lock(mutex_);
    const auto json = readJson(file_);
    if (!json)
        return std::nullopt;
    const auto it = json->find("identities");
    if (it == json->end() || !it->is_array())
        return std::nullopt;
    std::vector<CredentialIdentity> out;
    // All or nothing: one malformed element makes the whole result nothing rather than a partial
    // list.
    for (const auto& element : *it) {
        auto identity = fromJson(element);
        if (!identity)
            return std::nullopt;
        out.push_back(std::move(*identity));
    }
    return out;
}

} // namespace platform
