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

// What both entry shapes give the reader.
struct EntryView {
    Text id;
    Text vaultId;
    Text name;
    Text data;
    Text label;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> subtype;
    Text url;
    Text username;
    Text iconCacheDomain;
    Text imageName;
    bool isZorvex = false;
};

Text view(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

std::optional<SecretString> viewKey(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return SecretString(*text);
}

bool nonEmpty(Text text) {
    return text && !text->empty();
}

Text firstNonEmpty(std::initializer_list<Text> texts) {
    for (const auto text : texts)
        if (nonEmpty(text))
            return text;
    return std::nullopt;
}

Text stringUnder(const json::Value& data, std::string_view key) {
    return json::stringMember(data, key);
}

std::optional<SecretString> totpUri(const json::Value& data, const EntryCryptor::Keys& keys, bool isDecrypted) {
    if (const auto url = stringUnder(data, "url"); url && text::hasPrefix(text::lower(*url), "otpauth://"))
        return SecretString(*url);
    const auto key = stringUnder(data, "key");
    if (!nonEmpty(key))
        return std::nullopt;
    const auto size = stringUnder(data, "size");
    const auto counter = stringUnder(data, "counter");
    const auto algo = stringUnder(data, "algo");
    const auto account = stringUnder(data, "account");
    const auto app = stringUnder(data, "app");
    if (!size || !counter || !algo || !account || !app)
        return std::nullopt;
    std::optional<SecretString> secret =
        isDecrypted ? std::optional<SecretString>(SecretString(*key)) : EntryCryptor::open(*key, keys);
    if (!secret || secret->empty())
        return std::nullopt;
    // The label and the issuer are percent-encoded, so that an account such as "AT&T", or one holding "?", "#" or
    // a blank, reads back as itself instead of breaking the query apart.
    const std::string issuer = DartUri::encodeComponent(*app);
    SecretString uri("otpauth://totp/");
    uri.append(issuer).append(":").append(DartUri::encodeComponent(*account));
    uri.append("?secret=").append(secret->view());
    uri.append("&algorithm=").append(*algo);
    uri.append("&digits=").append(*size);
    uri.append("&period=").append(*counter);
    uri.append("&issuer=").append(issuer);
    return uri;
}

std::string endingBy(std::string_view prefix, std::string_view number, std::size_t count) {
    return std::string(prefix) + "Ending by " + std::string(text::lastCharacters(number, count));
}

std::string describe(const json::Value& data, Text name, std::optional<std::int64_t> subtype, Text passkeyDisplayName) {
    if (subtype && *subtype == passkeySubtype)
        return nonEmpty(passkeyDisplayName) ? std::string(*passkeyDisplayName) : "No username";
    if (json::hasMember(data, "username")) {
        const auto username = stringUnder(data, "username");
        return nonEmpty(username) ? std::string(*username) : "No username";
    }
    const std::string prefix = std::string(name.value_or("")) + " - ";
    if (json::hasMember(data, "number")) {
        if (const auto number =
                firstNonEmpty({stringUnder(data, "cardNumberPlaceholder"), stringUnder(data, "number")}))
            return endingBy(prefix, *number, 4);
        return prefix + "No card number";
    }
    if (json::hasMember(data, "accountNumberController")) {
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
    const auto start = open + 2;
    const auto end = label->size() - 1;
    return start >= end ? std::string() : std::string(label->substr(start, end - start));
}

std::optional<AutofillRecord> read(const EntryView& entry, const EntryCryptor::Keys& keys) {
    if (!entry.data)
        return std::nullopt;
    const auto parsed = json::parseContainer(*entry.data);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::Value& data = *parsed;

    const auto decrypted = stringUnder(data, "isDecrypted");
    const bool isDecrypted = decrypted && *decrypted == "true";
    const auto username = firstNonEmpty(
        {stringUnder(data, "username"), stringUnder(data, "number"), stringUnder(data, "accountNumberController")});
    const auto resolve = firstNonEmpty({stringUnder(data, resolvePasswordKey)});
    const auto candidate =
        firstNonEmpty({stringUnder(data, "password"), stringUnder(data, "cvc"), stringUnder(data, "pin")});

    std::optional<SecretString> password;
    std::optional<SecretString> otpUri;
    if (!resolve) {
        if (!candidate)
            password = std::nullopt;
        else if (isDecrypted)
            password = SecretString(*candidate);
        else
            password = EntryCryptor::open(*candidate, keys);
        otpUri = totpUri(data, keys, isDecrypted);
        if (!otpUri && (!password || password->empty()))
            return std::nullopt;
    }

    AutofillRecord record;
    record.entryId = std::string(entry.id.value_or(""));
    record.vaultId = std::string(entry.vaultId.value_or(""));
    record.name = std::string(entry.name.value_or(""));
    if (username)
        record.username = std::string(*username);
    record.password = std::move(password);
    if (nonEmpty(entry.url))
        record.host = std::string(*entry.url);
    record.totpUri = std::move(otpUri);
    if (nonEmpty(entry.iconCacheDomain))
        record.iconDomain = std::string(*entry.iconCacheDomain);
    else if (entry.url)
        record.iconDomain = std::string(*entry.url);
    record.type = entry.type;
    record.subtype = entry.subtype;
    if (entry.imageName)
        record.imageName = std::string(*entry.imageName);
    record.detail = describe(data, entry.name, entry.subtype, entry.username);
    record.description =
        record.detail + " - " + (nonEmpty(entry.label) ? std::string(*entry.label) : "Unknown workspace");
    record.workspace = workspaceName(entry.label);
    record.vault = vaultName(entry.label);
    record.isZorvex = entry.isZorvex;
    record.requiresServer = resolve.has_value();
    record.serverOtp = false;
    if (resolve) {
        record.resolveEntryId = std::string(*resolve);
        if (EntryCryptor::isSealed(candidate))
            record.sealedPassword = std::string(*candidate);
    }
    return record;
}

} // namespace

std::optional<AutofillRecord> record(const AutofillEntry& entry, std::optional<std::string_view> vaultId) {
    const EntryView view_{view(entry.id),        vaultId,
                          view(entry.name),      view(entry.data),
                          view(entry.corvel),    entry.type,
                          entry.subtype,         view(entry.url),
                          view(entry.username),  view(entry.iconCacheDomain),
                          view(entry.imageName), false};
    const EntryCryptor::Keys keys{viewKey(entry.passwordKey), viewKey(entry.sensitiveKey), viewKey(entry.personalKey)};
    return read(view_, keys);
}

std::optional<AutofillRecord> record(const ZorvexAutofillEntry& entry) {
    const EntryView view_{view(entry.entryId),   view(entry.vaultId),
                          view(entry.name),      view(entry.data),
                          view(entry.zorvex),    entry.type,
                          entry.subtype,         view(entry.url),
                          view(entry.username),  view(entry.iconCacheDomain),
                          view(entry.imageName), true};
    return read(view_, EntryCryptor::Keys{});
}

} // namespace keelfill::AutofillReader
