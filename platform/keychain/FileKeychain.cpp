/*
 * Stores keychain items as one text file each in a folder, named by the SHA-256 of the item's
 * service, account and group. A lookup with a group opens that one file, while a lookup without
 * one scans every .item file. Each file holds a header line and hex fields, and parseItem reads
 * them back in the same order write puts them. find gathers matching items with the groupless one
 * first; copy and update use the first match, delete removes every match, and add refuses when the
 * file for the exact identity exists.
 */
#include "platform/keychain/FileKeychain.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "platform/AtomicFile.h"

namespace platform {

namespace {

// Item files: a header line, then "service", "account", "group" and "data" lines, each value in hex (the group
// line is "-" for an item without a group). Hex keeps every byte of every field safe in a line format.
constexpr std::string_view kHeader = "velloran-keychain-item 1\n";

const char* const kHexDigits = "0123456789abcdef";

// Writes two lowercase hex digits per byte, high nibble first; parseHex accepts only this
// lowercase form.
template <class Out> void appendHex(Out& out, std::span<const std::uint8_t> bytes) {
    for (auto b : bytes) {
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 15]);
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Fails on an odd length or on any character outside 0-9a-f. out is cleared first, and after a
// failure it may hold some bytes already.
template <class Out> bool parseHex(std::string_view hex, Out& out) {
    if (hex.size() % 2)
        return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<typename Out::value_type>(hi * 16 + lo));
    }
    return true;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Appends to out rather than replacing it. A read interrupted by EINTR is retried, and the stack
// buffer is wiped afterwards because it held item bytes.
bool readAll(const std::filesystem::path& file, SecretString& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    OPENSSL_cleanse(buf, sizeof buf);
    ::close(fd);
    return ok;
}

// Reads an item file; false when it is not one.
bool parseItem(const SecretString& text, KeychainQuery& item, SecretBytes& data) {
    std::string_view rest(text.data(), text.size());
    if (!rest.starts_with(kHeader))
        return false;
    rest.remove_prefix(kHeader.size());
    // Takes the next line only if it is exactly name=value and removes it from rest, so the fields
    // must appear in the order they are asked for.
    auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=')
            return std::nullopt;
        const auto end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        auto value = rest.substr(name.size() + 1, end - name.size() - 1);
        rest.remove_prefix(end + 1);
        return value;
    };
    // The initialisers of one declaration run in order, and the lambda's consumption of rest
    // depends on that.
    const auto service = field("service"), account = field("account"), group = field("group"), value = field("data");
    if (!service || !account || !group || !value)
        return false;
    if (!parseHex(*service, item.service) || !parseHex(*account, item.account) || !parseHex(*value, data))
        return false;
    // The "-" marker tells an item without a group from one whose group is empty, whose hex is
    // also empty.
    if (*group == "-") {
        item.accessGroup.reset();
    } else {
        std::string g;
        if (!parseHex(*group, g))
            return false;
        item.accessGroup = std::move(g);
    }
    return true;
}

} // namespace

FileKeychain::FileKeychain(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychain::fileFor(const KeychainQuery& item) const {
    // The name is a digest of the item's identity, so no service or account text ever becomes part of a path.
    std::string identity;
    identity.append(item.service).push_back('\0');
    identity.append(item.account).push_back('\0');
    // The leading 0 or 1 keeps an absent group apart from an empty one, so the two identities hash
    // differently.
    identity.append(item.accessGroup ? "1" + *item.accessGroup : "0");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(identity.data(), identity.size(), digest, &len, EVP_sha256(), nullptr);
    std::string name;
    // The 32 digest bytes become 64 hex characters, followed by the .item extension.
    appendHex(name, std::span<const std::uint8_t>(digest, len));
    return folder_ / (name + ".item");
}

std::vector<FileKeychain::Found> FileKeychain::find(const KeychainQuery& query, OSStatus& status) const {
    std::vector<Found> found;
    status = errSecSuccess;
    std::error_code ec;
    // A missing folder means no items. It is reported with errSecSuccess, which the callers turn
    // into errSecItemNotFound.
    if (!std::filesystem::is_directory(folder_, ec))
        return found;
    auto consider = [&](const std::filesystem::path& file) {
        SecretString text;
        Found f;
        // Unreadable or malformed files, and items that do not match, are skipped without changing
        // status.
        if (!readAll(file, text) || !parseItem(text, f.item, f.data) || !queryMatches(query, f.item))
            return;
        f.file = file;
        found.push_back(std::move(f));
    };
    // A query with a group matches only that exact identity, whose file name fileFor derives
    // directly, so no scan is needed.
    if (query.accessGroup) {
        if (const auto file = fileFor(query); std::filesystem::exists(file, ec))
            consider(file);
    } else {
        std::filesystem::directory_iterator it(folder_, ec), end;
        if (ec) {
            status = errSecIO;
            return found;
        }
        // An iteration error ends the scan with errSecIO but keeps the items already found.
        for (; it != end; it.increment(ec)) {
            if (ec) {
                status = errSecIO;
                break;
            }
            if (it->path().extension() == ".item")
                consider(it->path());
        }
    }
    // Sorts by the pair (has a group, group). false comes before true, so the order is the
    // groupless item, then "a", then "b".
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::pair(a.item.accessGroup.has_value(), a.item.accessGroup.value_or("")) <
               std::pair(b.item.accessGroup.has_value(), b.item.accessGroup.value_or(""));
    });
    return found;
}

OSStatus FileKeychain::write(const std::filesystem::path& file, const KeychainQuery& item,
                             std::span<const std::uint8_t> data) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ::chmod(folder_.c_str(), 0700);
    SecretString text(kHeader);
    text.append("service=");
    appendHex(text, bytesOf(item.service));
    text.append("\naccount=");
    appendHex(text, bytesOf(item.account));
    text.append("\ngroup=");
    if (item.accessGroup)
        appendHex(text, bytesOf(*item.accessGroup));
    else
        text.push_back('-');
    text.append("\ndata=");
    appendHex(text, data);
    text.push_back('\n');

    // Replaced whole: a reader in another process sees the old item or the new one.
    return writeFileAtomically(file, text.view()) ? errSecSuccess : errSecIO;
}

KeychainRead FileKeychain::copyGenericPassword(const KeychainQuery& query) {
    OSStatus status;
    auto found = find(query, status);
    if (found.empty())
        return {status == errSecSuccess ? errSecItemNotFound : status, {}};
    return {errSecSuccess, std::move(found.front().data)};
}

OSStatus FileKeychain::updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    OSStatus status;
    auto found = find(query, status);
    if (found.empty())
        return status == errSecSuccess ? errSecItemNotFound : status;
    // Writes with the stored item's identity rather than the query's, so the file keeps its name
    // and group even when the query has no group.
    return write(found.front().file, found.front().item, data);
}

OSStatus FileKeychain::addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    std::error_code ec;
    const auto file = fileFor(query);
    // Only an exact identity counts as a duplicate. The file name covers the group, so the same
    // service and account may still be added under another group.
    if (std::filesystem::exists(file, ec))
        return errSecDuplicateItem;
    return write(file, query, data);
}

OSStatus FileKeychain::deleteGenericPassword(const KeychainQuery& query) {
    OSStatus status;
    auto found = find(query, status);
    if (found.empty())
        return status == errSecSuccess ? errSecItemNotFound : status;
    // Stops with errSecIO at the first unlink that fails; files removed before it stay removed.
    for (const auto& f : found)
        if (::unlink(f.file.c_str()) != 0)
            return errSecIO;
    return errSecSuccess;
}

} // namespace platform
