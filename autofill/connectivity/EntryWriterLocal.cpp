// The record a save leaves in the local projection, so that the new entry can be filled before the containing
// application syncs again.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/store/AutofillContainer.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/VelloranCrypto.h"
#include "platform/AtomicFile.h"
#include "platform/Descriptor.h"

namespace keelfill::EntryWriter::detail {

namespace {

using platform::Descriptor;

// A holder that ends up stuck (the containing application replacing the projection, another save) keeps the others
// waiting this long at most, for both locks together; their records are then left to the next sync, as when the
// append fails for any other reason.
constexpr std::chrono::seconds maximumWait{10};

} // namespace

void appendLocalRecord(json::Value record, AutofillPaths::Tree tree, const AutofillSpace& space,
                       const WorkspaceCredential& credential, std::string_view vaultId,
                       std::span<const std::uint8_t> autofillKey) {
    const auto& userId = space.userId ? space.userId : credential.userId;
    if (!userId || userId->empty())
        return;
    const auto& root = AutofillPaths::root();
    const auto file = AutofillPaths::vaultFile(tree, *userId, vaultId);
    // Without the cipher library nothing can be sealed: no folder is made for a record that cannot be written.
    if (!root || !file || !VelloranCrypto::isAvailable() || !ContainerFiles::createFolders(*root))
        return;
    const auto deadline = std::chrono::steady_clock::now() + maximumWait;

    // The root's lock, shared with other saves, keeps out whoever replaces the projection's folders (which holds
    // it exclusively) until the record is in place: the record then goes into the projection that stands, never
    // into a folder that is being moved aside. It is taken before the vault file's lock, as every holder of both
    // does.
    Descriptor folder(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || !ContainerFiles::lockWithin(folder.get(), LOCK_SH, deadline))
        return;
    const Descriptor rootLock = std::move(folder);

    // From the root to the vault file one folder at a time, none of them a link: the reader skips what lies behind
    // a link, and the writer neither reads nor replaces through one, or the record would go, or a file from
    // elsewhere enter the projection.
    const auto relative = file->lexically_relative(*root);
    const auto name = relative.filename();
    int parent = rootLock.get();
    for (const auto& component : relative.parent_path()) {
        folder = Descriptor(ContainerFiles::openFolder(parent, component));
        if (!folder)
            return;
        parent = folder.get();
    }

    // Saves from several processes into one vault each add their record instead of replacing one another's.
    const Descriptor vaultLock(ContainerFiles::openRegularFile(parent, AutofillPaths::lockFile(name), O_RDWR));
    if (!vaultLock || !ContainerFiles::lockWithin(vaultLock.get(), LOCK_EX, deadline))
        return;

    std::vector<json::Value> records;
    // They hold every secret of the vault file, and the new record its own: overwritten on every way out.
    struct Wiped {
        std::vector<json::Value>& values;
        ~Wiped() {
            for (auto& value : values)
                json::wipe(value);
        }
    } wiped{records};
    if (const auto text = platform::readWholeFileAt(parent, name, O_NOFOLLOW, AutofillContainer::largestFileSize)) {
        // A file that is there but does not open (damaged, or sealed with another key) is left as it is: rewriting
        // it would throw away whatever it holds. The containing application's next sync brings the entry.
        auto existing = AutofillContainer::openRawText(*text, autofillKey);
        if (!existing)
            return;
        records = std::move(*existing);
    } else if (errno != ENOENT) {
        return;
    }
    records.push_back(std::move(record));

    const auto sealed = AutofillContainer::sealRaw(records, autofillKey);
    if (!sealed)
        return;
    ContainerFiles::writeAtomically(parent, name, *sealed);
}

} // namespace keelfill::EntryWriter::detail
