#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillRecord.h"
#include "autofill/store/AutofillRequest.h"
#include "autofill/store/FileStamp.h"
#include "autofill/store/PasskeyRecord.h"
#include "autofill/store/RecordList.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The one way into the projection: one per controller, shared with every model and view it builds (hold it in a
// std::shared_ptr). It reads the container key once, when it is made, and caches the password records.
//
// Threads: the record cache (records, snapshot, invalidate, rank, all, selectForSilentFill, find) and what it keeps
// of the passkey files and the credentials file (passkeys, canCreateEntries) belong to the main thread and have no
// lock. spaces() and containerKey() read only the fixed key and the files, so they may be called from any thread.
class AutofillSource final {
public:
    enum class Unavailable { notSetUp, cryptoMissing };

    // Reads the container key from the keychain.
    AutofillSource();
    // With a key the caller already holds (absent: no key).
    explicit AutofillSource(std::optional<SecretBytes> key);

    AutofillSource(const AutofillSource&) = delete;
    AutofillSource& operator=(const AutofillSource&) = delete;

    // cryptoMissing without the cipher library; else notSetUp without a key or a container; else nothing.
    std::optional<Unavailable> unavailable() const;
    // Read afresh at every call; anything unreadable is appUnlockRequired.
    AutofillGate gate() const;

    // How much of the projection a read took in.
    enum class Coverage {
        whole,      // all of it
        incomplete, // part of it exists but could not be read: a tree, a folder or a vault file that cannot be opened,
                    // listed or read (no permission, too few descriptors, an I/O error), or a tree caught between the
                    // renames that replace it; the records are those of the rest
        failed,     // nothing: no key, or a tree was replaced under every read
    };

    // Every password record: the cloud trees first, then the zorvex trees; files in enumeration order, entries in
    // file order. Loaded once and kept, whole or incomplete, until invalidate(); without a key, or when a read failed,
    // the list is empty and nothing is kept. Each tree is read whole or not at all: a tree that the containing
    // application replaced during the read is read again, a few times at most, and the read fails when it was
    // replaced every time. The files are decrypted and decoded side by side on a few threads; the cache is the main
    // thread's.
    const std::vector<AutofillRecord>& records();
    // Loads the records as records() does, when they are not kept, and says how much of the projection they are. A
    // caller that acts on the absence of a record (no other login for the site, none to publish) must have a whole
    // read.
    Coverage loadRecords();
    // The same records as a list that shares them: it stays valid after invalidate() and may go to another thread.
    RecordList snapshot();
    // Drops the cache, so that the next records() reads the files again.
    void invalidate();
    // The ranking of the records (AutofillMatcher::rank) and the records for a keyword (every record without one),
    // sharing the cached records. What ranking reads of each record is worked out once per cache.
    RecordList rank(const AutofillRequest& request);
    RecordList all(std::optional<std::string_view> keyword);
    // The one record to fill for the host (AutofillMatcher::selectForSilentFill); nothing unless the records were read
    // whole, since a part not read may hold another login of the site.
    std::optional<AutofillRecord> selectForSilentFill(std::optional<std::string_view> host);
    // The first record with this entry id (under canonical equivalence); nothing for an absent or empty id (the
    // records are not loaded then).
    std::optional<AutofillRecord> find(std::optional<std::string_view> entryId);

    // The workspaces: "business" ones as cloud, then "zorvex" ones. Read at every call.
    std::vector<SpaceEntry> spaces() const;
    // The key, when the cipher library is there and the container exists.
    std::optional<SecretBytes> containerKey() const;
    // The credentials file opens and lists at least one workspace. The file is looked at on every call and read
    // again whenever it has changed since the last read.
    bool canCreateEntries() const;

    // Every passkey record, as the passkey files hold them now: the files are looked at on every call, and a file
    // is decrypted and read again only when it has changed since the last call. The trees are read as in records():
    // when the read fails, the list is empty.
    std::vector<PasskeyRecord> passkeys() const;
    // The same, with how much of the passkey trees they are.
    struct PasskeysRead {
        std::vector<PasskeyRecord> records;
        Coverage coverage = Coverage::whole;
    };
    PasskeysRead readPasskeys() const;
    // The passkeys offered for a relying party. With a non-empty allowed list: those whose credential id is in it,
    // when their relying party is that one, or when they name none and their host is the relying party or a parent
    // domain of it. Otherwise the passkeys of that relying party, or, when there are none, those without a relying
    // party whose host matches by the same rule.
    std::vector<PasskeyRecord> passkeys(std::string_view relyingParty,
                                        const std::optional<std::vector<Bytes>>& allowedCredentials) const;

private:
    struct Cache;
    struct PasskeyFile {
        FileStamp stamp;
        std::vector<PasskeyRecord> records;
    };
    struct CredentialsFile {
        FileStamp stamp;
        bool listsWorkspaces = false;
    };

    bool projectionReadable() const;
    Cache& cache();

    const std::optional<SecretBytes> key_;
    std::shared_ptr<Cache> cache_;
    mutable std::map<std::filesystem::path, PasskeyFile> passkeyFiles_;
    mutable std::optional<CredentialsFile> credentialsFile_;
};

} // namespace keelfill
