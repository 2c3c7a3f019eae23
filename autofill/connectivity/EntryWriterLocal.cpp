// The record a save leaves in the local projection, so that the new entry can be filled before the containing
// application syncs again.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/store/AutofillContainer.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/VelloranCrypto.h"

namespace keelfill::EntryWriter::detail {

namespace {

// An exclusive lock on the lock file beside a vault file, held while the file is read, extended and replaced:
// saves from several processes into one vault each add their record instead of replacing one another's.
class VaultFileLock {
public:
    // A holder that ends up stuck keeps the others waiting this long at most; their records are then left to
    // the next sync, as when the append fails for any other reason.
    static constexpr std::chrono::seconds maximumWait{10};
    static constexpr std::chrono::milliseconds retryInterval{10};

    static std::optional<VaultFileLock> acquire(const std::filesystem::path& vaultFile) {
        const auto file = AutofillPaths::lockFile(vaultFile);
        // Not through a link in its place, and only a regular file.
        const int fd = ContainerFiles::openRegularFile(file, O_RDWR);
        if (fd < 0)
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + maximumWait;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return std::nullopt;
            }
            std::this_thread::sleep_for(retryInterval);
        }
        return VaultFileLock(fd);
    }

    VaultFileLock(VaultFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    VaultFileLock& operator=(VaultFileLock&&) = delete;
    ~VaultFileLock() {
        if (fd_ < 0)
            return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }

private:
    explicit VaultFileLock(int fd) : fd_(fd) {}
    int fd_;
};

bool isLink(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

} // namespace

void appendLocalRecord(json::Value record, AutofillPaths::Tree tree, const AutofillSpace& space,
                       const WorkspaceCredential& credential, std::string_view vaultId,
                       std::span<const std::uint8_t> autofillKey) {
    const auto& userId = space.userId ? space.userId : credential.userId;
    if (!userId || userId->empty())
        return;
    const auto file = AutofillPaths::vaultFile(tree, *userId, vaultId);
    // Without the cipher library nothing can be sealed: no folder is made for a record that cannot be written.
    if (!file || !VelloranCrypto::isAvailable())
        return;
    if (!ContainerFiles::createFolders(file->parent_path()))
        return;
    // The reader skips a vault file that is a link, and files below a linked user folder; the writer neither
    // reads nor replaces through one, or a file from elsewhere would enter the projection.
    if (isLink(file->parent_path()))
        return;
    const auto lock = VaultFileLock::acquire(*file);
    if (!lock || isLink(*file))
        return;

    std::vector<json::Value> records;
    std::error_code ec;
    if (std::filesystem::exists(*file, ec) || ec) {
        // A file that is there but does not open (damaged, or sealed with another key) is left as it is: rewriting
        // it would throw away whatever it holds. The containing application's next sync brings the entry.
        auto existing = AutofillContainer::openRaw(*file, autofillKey);
        if (!existing)
            return;
        records = std::move(*existing);
    }
    records.push_back(std::move(record));

    const auto sealed = AutofillContainer::sealRaw(records, autofillKey);
    if (!sealed)
        return;
    ContainerFiles::writeAtomically(*file, *sealed);
}

} // namespace keelfill::EntryWriter::detail
