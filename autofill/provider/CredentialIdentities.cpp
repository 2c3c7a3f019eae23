/*
 * Turns stored records and passkeys into the system's credential identities and replaces the whole
 * set only when it differs from the last one published. publish asks the identity store for its
 * state, and publishWithState then builds the identities, fingerprints them and compares the
 * fingerprint with the stamp file at the container root. The stamp is written before the
 * replacement and removed if the store reports failure. passwordIdentities, publishes and the
 * fingerprint all derive services through forEachService, so they agree on what a record is
 * published as.
 */
#include "autofill/provider/CredentialIdentities.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Hex.h"
#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/authentication_services/Capabilities.h"
#include "platform/authentication_services/CredentialIdentityStore.h"

namespace keelfill::CredentialIdentities {

namespace {

namespace fs = std::filesystem;

// With no container root there is no stamp file, and callers then treat the stamp as stale or
// leave it unwritten.
std::optional<fs::path> stampFile() {
    const auto& root = AutofillPaths::root();
    if (!root)
        return std::nullopt;
    return *root / stampFileName;
}

// Length-prefixing keeps items from running together. "ab" becomes "2:ab", so the items "a","bc"
// give "1:a2:bc" while "ab","c" give "2:ab1:c".
void appendItem(std::string& line, std::string_view item) {
    line += std::to_string(item.size());
    line += ':';
    line += item;
}

// A stamp that is missing, has an unreadable modification time, or is older than stampLifetime
// forces a republish even when the fingerprint still matches.
bool stampIsStale() {
    const auto file = stampFile();
    if (!file)
        return true;
    std::error_code ec;
    const auto modified = fs::last_write_time(*file, ec);
    if (ec)
        return true;
    return fs::file_time_type::clock::now() - modified > stampLifetime;
}

// A missing, unreadable or non-UTF-8 stamp yields nullopt. That never equals a fingerprint, so the
// set is published again.
std::optional<std::string> lastPublished() {
    const auto file = stampFile();
    std::error_code ec;
    if (!file || !fs::exists(*file, ec))
        return std::nullopt;
    auto text = platform::readWholeFile(*file);
    if (!text) {
        ExtensionTrace::Step(std::string("identity stamp unreadable, republishing: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (!utf8::isValid(*text)) {
        ExtensionTrace::Step("identity stamp unreadable, republishing: the stamp is not UTF-8 text");
        return std::nullopt;
    }
    return text;
}

void stampPublished(const std::string& fingerprintText) {
    const auto file = stampFile();
    if (!file) {
        ExtensionTrace::Step("identity stamp not written: no container");
        return;
    }
    // errno is cleared so that a value left over from earlier calls is not reported. If
    // writeAtomically sets none, the generic message is logged.
    errno = 0;
    if (!ContainerFiles::writeAtomically(*file, fingerprintText)) {
        const int error = errno;
        ExtensionTrace::Step(std::string("identity stamp not written: ") +
                             (error ? std::strerror(error) : "the file could not be replaced"));
    }
}

// Failures to remove the stamp are ignored.
void clearStamp() {
    if (const auto file = stampFile()) {
        std::error_code ec;
        fs::remove(*file, ec);
    }
}

// Calls `each` with the service text of each identity the record is published as: its host, then its lower-cased
// name when that is not empty and not the host.
template <class Each> void forEachService(const AutofillRecord& record, Each&& each) {
    // A record without a host gives an empty view, so no host identity is emitted for it.
    const std::string_view host = record.host ? std::string_view(*record.host) : std::string_view();
    if (!host.empty())
        each(host);
    const auto name = text::lower(record.name);
    if (!name.empty() && !text::equal(name, host))
        each(std::string_view(name));
}

// Dereferences the relying party unchecked. publishWithState passes only passkeys it kept with a
// non-empty one.
platform::PasskeyCredentialIdentity passkeyIdentity(const PasskeyRecord& passkey) {
    return {*passkey.relyingParty, passkey.displayName, passkey.credentialId, passkey.userHandle, passkey.entryId};
}

void publishWithState(const platform::CredentialIdentityStoreState& state, const RecordList& records,
                      const std::vector<PasskeyRecord>& passkeys) {
    // When the provider is disabled, nothing is published and the stamp is left as it is.
    if (!state.isEnabled) {
        ExtensionTrace::Step("identities not published: Orrin is not enabled as a provider");
        return;
    }
    auto identities = passwordIdentities(records);
    std::vector<const PasskeyRecord*> kept;
    std::vector<std::string> lines;
    // Passkeys without a relying party are left out of both the fingerprint and the published set.
    for (const auto& passkey : passkeys) {
        if (passkey.relyingParty && !passkey.relyingParty->empty()) {
            kept.push_back(&passkey);
            lines.push_back(passkeyLine(passkey));
        }
    }
    const auto print = fingerprint(identities, lines);
    const auto count = identities.size() + kept.size();
    // A fresh, matching stamp skips the store entirely. For example, unchanged records within a
    // day are not republished, but after 86400 seconds they are replaced again.
    if (!stampIsStale() && lastPublished() == print) {
        ExtensionTrace::Step(fmt::format("identities unchanged ({}), not republished", count));
        return;
    }

    // The stamp is written before the asynchronous replacement. onReplaced removes it on failure,
    // so a later call is not skipped because of a stamp for a set the store never took.
    stampPublished(print);
    const auto onReplaced = [](bool success, std::optional<platform::Error>) {
        if (!success)
            clearStamp();
    };
    const auto passwordCount = identities.size();
    std::size_t passkeyCount = 0;
    auto store = platform::CredentialIdentityStore::shared();
    // Without passkey support only password identities are sent and passkeyCount stays 0, although
    // the fingerprint still covers the passkey lines.
    if (platform::capabilities().passkeyRequests) {
        std::vector<platform::CredentialIdentity> entries(identities.begin(), identities.end());
        for (const auto* passkey : kept)
            entries.emplace_back(passkeyIdentity(*passkey));
        passkeyCount = kept.size();
        store->replaceCredentialIdentityEntries(std::move(entries), onReplaced);
    } else {
        store->replaceCredentialIdentities(std::move(identities), onReplaced);
    }
    // Logged as soon as the replacement is requested, before its completion reports the outcome.
    ExtensionTrace::Step(fmt::format("published {} password + {} passkey identit(ies)", passwordCount, passkeyCount));
}

} // namespace

// Records without a password, or with an empty one, are skipped. A missing user name becomes empty
// text, and every identity carries the record's entryId as its record identifier. Example: host
// "example.com" and name "Mail" give two identities, "example.com" and "mail".
std::vector<platform::PasswordCredentialIdentity> passwordIdentities(const RecordList& records) {
    std::vector<platform::PasswordCredentialIdentity> out;
    for (const auto& record : records) {
        if (!record.password || record.password->empty())
            continue;
        const std::string user = record.username.value_or("");
        forEachService(record, [&](std::string_view service) {
            out.push_back(
                {{std::string(service), platform::CredentialServiceIdentifier::Type::domain}, user, record.entryId});
        });
    }
    return out;
}

// The record identifier must be present, and the id and user must both match. The service is
// lower-cased on both sides and checked against the same services passwordIdentities emits. The
// password is not consulted.
bool publishes(const AutofillRecord& record, const platform::PasswordCredentialIdentity& identity) {
    if (!identity.recordIdentifier || !text::equal(*identity.recordIdentifier, record.entryId) ||
        !text::equal(identity.user, record.username.value_or("")))
        return false;
    const auto service = text::lower(identity.serviceIdentifier.identifier);
    bool published = false;
    forEachService(
        record, [&](std::string_view offered) { published = published || text::equal(text::lower(offered), service); });
    return published;
}

// The leading "passkey" item keeps these lines apart from password lines. The binary ids are
// base64-encoded so that every line is text.
std::string passkeyLine(const PasskeyRecord& passkey) {
    std::string line;
    appendItem(line, "passkey");
    appendItem(line, passkey.relyingParty.value_or(""));
    appendItem(line, passkey.displayName);
    appendItem(line, base64::encode(passkey.credentialId));
    appendItem(line, base64::encode(passkey.userHandle));
    appendItem(line, passkey.entryId);
    return line;
}

std::string fingerprint(const std::vector<platform::PasswordCredentialIdentity>& identities,
                        const std::vector<std::string>& passkeyLines) {
    std::vector<std::string> lines;
    for (const auto& identity : identities) {
        std::string line;
        appendItem(line, "password");
        appendItem(line, identity.serviceIdentifier.identifier);
        appendItem(line, identity.user);
        appendItem(line, identity.recordIdentifier.value_or(""));
        lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), passkeyLines.begin(), passkeyLines.end());
    // UTF-8 byte order is the order of Unicode scalar values.
    std::sort(lines.begin(), lines.end());

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The ok chain skips every later digest call once one fails. The context is freed on every
    // path, and a failed digest yields empty text.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    for (const auto& line : lines)
        ok = ok && EVP_DigestUpdate(context, line.data(), line.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(context, digest.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        return {};
    return hex::encode(std::span<const std::uint8_t>(digest.data(), length));
}

// Returns before the store answers. The lists are moved into the completion, which runs
// publishWithState on the store's thread.
void publish(RecordList records, std::vector<PasskeyRecord> passkeys) {
    platform::CredentialIdentityStore::shared()->getCredentialIdentityStoreState(
        [records = std::move(records), passkeys = std::move(passkeys)](platform::CredentialIdentityStoreState state) {
            publishWithState(state, records, passkeys);
        });
}

} // namespace keelfill::CredentialIdentities
