/*
 * Turns one decoded vault entry into an AutofillRecord, or into nothing when it has nothing to
 * fill. Both public overloads move their entry's fields into an EntryParts and hand it, with the
 * cryptor keys, to `read`. `read` parses the entry's JSON data, opens the password and builds a
 * TOTP URI, and works out the picker texts from the label and the data. When the data has a
 * non-empty server-resolve key, decryption is skipped and the record is marked as needing the
 * server.
 */
#include "autofill/store/AutofillReader.h"

#include <initializer_list>
#include <string>

#include "autofill/store/EntryCryptor.h"
#include "autofill/support/DartUri.h"
#include "autofill/support/Json.h"
#include "autofill/support/Text.h"

namespace keelfill::AutofillReader {

namespace {

using Text = std::optional<std::string_view>;

using Owned = std::optional<std::string>;

// What both entry shapes give the reader, moved out of the entry.
struct EntryParts {
    Owned id;
    Owned vaultId;
    Owned name;
    std::optional<SecretString> data;
    // Expected as "<workspace> (<vault>)"; workspaceName and vaultName split it.
    Owned label;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> subtype;
    Owned url;
    Owned username;
    Owned iconCacheDomain;
    Owned imageName;
    bool isZorvex = false;
};

// Borrows the owned text, so the view is only valid while `text` lives and has not been moved
// from.
Text view(const Owned& text) {
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

// Leaves `text` moved-from, so each field is taken once, and only after every view of it has been
// used.
std::string take(Owned& text) {
    return text ? std::move(*text) : std::string();
}

bool nonEmpty(Text text) {
    return text && !text->empty();
}

// Returns the first text that is present and not empty, so an empty value falls through to the
// next key; nothing when none qualifies.
Text firstNonEmpty(std::initializer_list<Text> texts) {
    for (const auto text : texts)
        if (nonEmpty(text))
            return text;
    return std::nullopt;
}

Text stringUnder(const json::TextMembers& data, std::string_view key) {
    return data.text(key);
}

// The beginning of a key URI: the scheme and the character after it, which decides whether the scheme ends there.
// The rest of the address holds the key, so it stays out of the plain texts that lower-casing and comparing make.
std::string_view uriHead(std::string_view url) {
    // Ten bytes; a URL no longer than the scheme is returned whole.
    constexpr std::size_t scheme = std::string_view("otpauth://").size();
    if (url.size() <= scheme)
        return url;
    // One character past the scheme, extended over UTF-8 continuation bytes (10xxxxxx) so a
    // multibyte character is never cut in half.
    std::size_t end = scheme + 1;
    while (end < url.size() && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80)
        ++end;
    return url.substr(0, end);
}

std::optional<SecretString> totpUri(const json::TextMembers& data, const EntryCryptor::Keys& keys, bool isDecrypted) {
    if (const auto url = stringUnder(data, "url"); url && text::hasPrefix(text::lower(uriHead(*url)), "otpauth://"))
        return SecretString(*url);
    const auto key = stringUnder(data, "key");
    if (!nonEmpty(key))
        return std::nullopt;
    const auto size = stringUnder(data, "size");
    const auto counter = stringUnder(data, "counter");
    const auto algo = stringUnder(data, "algo");
    const auto account = stringUnder(data, "account");
    const auto app = stringUnder(data, "app");
    // All five must be present, though any of them may be empty; a non-empty key alone is not
    // enough.
    if (!size || !counter || !algo || !account || !app)
        return std::nullopt;
    // A key marked decrypted is taken as it stands; otherwise a failed or empty open yields no
    // URI.
    std::optional<SecretString> secret =
        isDecrypted ? std::optional<SecretString>(SecretString(*key)) : EntryCryptor::open(*key, keys);
    if (!secret || secret->empty())
        return std::nullopt;
    // The label and the issuer are percent-encoded, so that an account such as "AT&T", or one holding "?", "#" or
    // a blank, reads back as itself instead of breaking the query apart.
    const std::string issuer = DartUri::encodeComponent(*app);
    // The encoded issuer goes into both the label and the query, while the algorithm, digits and
    // period are appended without encoding.
    SecretString uri("otpauth://totp/");
    uri.append(issuer).append(":").append(DartUri::encodeComponent(*account));
    uri.append("?secret=").append(secret->view());
    uri.append("&algorithm=").append(*algo);
    uri.append("&digits=").append(*size);
    uri.append("&period=").append(*counter);
    uri.append("&issuer=").append(issuer);
    return uri;
}

// For example, the prefix "Visa - ", "4111111111111111" and 4 give "Visa - Ending by 1111".
std::string endingBy(std::string_view prefix, std::string_view number, std::size_t count) {
    return std::string(prefix) + "Ending by " + std::string(text::lastCharacters(number, count));
}

std::string describe(const json::TextMembers& data, Text name, std::optional<std::int64_t> subtype,
                     Text passkeyDisplayName) {
    // For passkeys, the caller passes the entry's own username as the display name.
    if (subtype && *subtype == passkeySubtype)
        return nonEmpty(passkeyDisplayName) ? std::string(*passkeyDisplayName) : "No username";
    // The presence of the key picks this branch even when its value is empty, so a card branch is
    // never reached.
    if (data.has("username")) {
        const auto username = stringUnder(data, "username");
        return nonEmpty(username) ? std::string(*username) : "No username";
    }
    const std::string prefix = std::string(name.value_or("")) + " - ";
    if (data.has("number")) {
        // A card number placeholder is preferred over the number itself.
        if (const auto number =
                firstNonEmpty({stringUnder(data, "cardNumberPlaceholder"), stringUnder(data, "number")}))
            return endingBy(prefix, *number, 4);
        return prefix + "No card number";
    }
    // Bank accounts show only their last two characters.
    if (data.has("accountNumberController")) {
        if (const auto account = stringUnder(data, "accountNumberController"); nonEmpty(account))
            return endingBy(prefix, *account, 2);
        return prefix + "No account number";
    }
    return "No username";
}

// The label "<workspace> (<vault>)" split at its last " (" when it ends with ")".
std::string workspaceName(Text label) {
    if (!nonEmpty(label))
        return {};
    // For example, "Acme (Personal)" gives "Acme"; a label not ending in ")", or lacking " (", is
    // returned whole.
    const auto open = label->rfind(" (");
    if (open == std::string_view::npos || !text::hasSuffix(*label, ")"))
        return std::string(*label);
    return std::string(label->substr(0, open));
}

std::string vaultName(Text label) {
    if (!label || !text::hasSuffix(*label, ")"))
        return {};
    const auto open = label->rfind(" (");
    if (open == std::string_view::npos)
        return {};
    // For "Acme ()", open is 4 and start and end are both 6, so the vault name is empty.
    const auto start = open + 2;
    const auto end = label->size() - 1;
    return start >= end ? std::string() : std::string(label->substr(start, end - start));
}

std::optional<AutofillRecord> read(EntryParts& entry, const EntryCryptor::Keys& keys) {
    if (!entry.data)
        return std::nullopt;
    const auto parsed = json::TextMembers::parse(*entry.data);
    if (!parsed)
        return std::nullopt;
    const json::TextMembers& data = *parsed;

    const auto decrypted = stringUnder(data, "isDecrypted");
    // Only the exact text "true" counts; anything else means the values are sealed.
    const bool isDecrypted = decrypted && *decrypted == "true";
    const auto username = firstNonEmpty(
        {stringUnder(data, "username"), stringUnder(data, "number"), stringUnder(data, "accountNumberController")});
    // Wrapping one text turns an empty value into nothing, so only a non-empty resolve id switches
    // to server mode.
    const auto resolve = firstNonEmpty({stringUnder(data, resolvePasswordKey)});
    const auto candidate =
        firstNonEmpty({stringUnder(data, "password"), stringUnder(data, "cvc"), stringUnder(data, "pin")});

    std::optional<SecretString> password;
    std::optional<SecretString> otpUri;
    // In server mode nothing is opened, and the record is kept even without a password or a TOTP
    // URI.
    if (!resolve) {
        if (candidate)
            password = isDecrypted ? std::optional<SecretString>(SecretString(*candidate))
                                   : EntryCryptor::open(*candidate, keys);
        otpUri = totpUri(data, keys, isDecrypted);
        // An entry is dropped when it has neither a TOTP URI nor a non-empty password, for example
        // when opening failed.
        if (!otpUri && (!password || password->empty()))
            return std::nullopt;
    }

    AutofillRecord record;
    record.detail = describe(data, view(entry.name), entry.subtype, view(entry.username));
    record.description =
        record.detail + " - " + (nonEmpty(view(entry.label)) ? *entry.label : std::string("Unknown workspace"));
    record.workspace = workspaceName(view(entry.label));
    record.vault = vaultName(view(entry.label));
    record.entryId = take(entry.id);
    record.vaultId = take(entry.vaultId);
    record.name = take(entry.name);
    if (username)
        record.username = std::string(*username);
    record.password = std::move(password);
    record.totpUri = std::move(otpUri);
    // The brand image's domain: the icon domain when set, else the site as it stands (absent, empty or not).
    if (nonEmpty(view(entry.iconCacheDomain)))
        record.iconDomain = std::move(entry.iconCacheDomain);
    else
        record.iconDomain = entry.url;
    // The URL was copied into iconDomain above; that copy has to come before this move, or
    // iconDomain would hold a moved-from string.
    if (nonEmpty(view(entry.url)))
        record.host = std::move(entry.url);
    record.type = entry.type;
    record.subtype = entry.subtype;
    record.imageName = std::move(entry.imageName);
    record.isZorvex = entry.isZorvex;
    record.requiresServer = resolve.has_value();
    record.serverOtp = false;
    if (resolve) {
        record.resolveEntryId = std::string(*resolve);
        // In server mode the raw candidate is kept only when the cryptor recognises it as sealed.
        if (EntryCryptor::isSealed(candidate))
            record.sealedPassword = std::string(*candidate);
    }
    return record;
}

} // namespace

std::optional<AutofillRecord> record(AutofillEntry entry, std::optional<std::string_view> vaultId) {
    // The three entry keys are moved into the cryptor keys before `entry` is taken apart field by
    // field.
    const EntryCryptor::Keys keys{std::move(entry.passwordKey), std::move(entry.sensitiveKey),
                                  std::move(entry.personalKey)};
    // The vault id comes from the caller, not the entry, and the label comes from `corvel`.
    EntryParts parts{std::move(entry.id),
                     vaultId ? Owned(std::string(*vaultId)) : std::nullopt,
                     std::move(entry.name),
                     std::move(entry.data),
                     std::move(entry.corvel),
                     entry.type,
                     entry.subtype,
                     std::move(entry.url),
                     std::move(entry.username),
                     std::move(entry.iconCacheDomain),
                     std::move(entry.imageName),
                     false};
    return read(parts, keys);
}

std::optional<AutofillRecord> record(ZorvexAutofillEntry entry) {
    EntryParts parts{std::move(entry.entryId),
                     std::move(entry.vaultId),
                     std::move(entry.name),
                     std::move(entry.data),
                     std::move(entry.zorvex),
                     entry.type,
                     entry.subtype,
                     std::move(entry.url),
                     std::move(entry.username),
                     std::move(entry.iconCacheDomain),
                     std::move(entry.imageName),
                     true};
    // Zorvex entries are read with default-constructed keys.
    return read(parts, EntryCryptor::Keys{});
}

} // namespace keelfill::AutofillReader
