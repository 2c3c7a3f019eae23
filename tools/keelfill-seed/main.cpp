// keelfill-seed: the containing application's stand-in. It writes a complete projection (vault files, workspace
// files, the gate) into the App Group container, sealed with the container key in the keychain (a new one when
// there is none). One run at a time replaces the projection of a container, and no save appends a local record
// meanwhile: a run waits for the container's lock at most $KEELFILL_SEED_LOCK_WAIT seconds (60 when unset). What a
// run cannot remove never stops a later one: it is set aside in the container, said with the reason, and tried again.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/support/Json.h"
#include "platform/app_group/AppGroup.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/Keychain.h"
#include "tools/keelfill-seed/ProjectionSeed.h"
#include "tools/keelfill-seed/SeedInput.h"
#include "tools/keelfill-seed/StagedProjection.h"

namespace {

constexpr std::size_t keySize = 32;
constexpr std::chrono::seconds defaultLockWait{60};

constexpr const char* usage = R"(usage: keelfill-seed [--container DIR] [--keychain DIR] INPUT.json

Writes the projection described by INPUT.json ("-" reads standard input) into the App Group container and stores
the container key in the keychain (the one already there, while it is 32 bytes long; else a new one).
  --container DIR  the App Group container (default: $VELLORAN_APP_GROUP_DIR, else $XDG_DATA_HOME/<group id>)
  --keychain DIR   the file keychain folder (default: $VELLORAN_KEYCHAIN_DIR, else the Secret Service)

While another run replaces the container's projection, or a save adds a record to it, a run says so and waits for
it at most $KEELFILL_SEED_LOCK_WAIT seconds (default 60), then gives up with exit status 1.

Each folder of the projection is exchanged with the new one in one step, and the one it replaces is removed. Where
the file system cannot rename so (FUSE, NFS), a run says so and uses two plain renames, the folder missing in
between; the note projection-replacement in the container, and the mark .commit in the staged projection
(.keelfill-seed-*), tell readers meanwhile which folders may be caught so, and they take such a folder as not read
rather than as empty. A run finishes or removes what a killed run left. What it cannot remove (a folder that another
user owns, or one made read-only) it names on standard error with the reason and leaves as .keelfill-set-aside-*,
which every later run tries again to remove.

Exit status: 0 when the new projection is in place, 2 for a mistake on the command line or a number the projection
cannot hold, 1 when the run failed otherwise.
)";

int fail(const std::string& message) {
    std::cerr << "keelfill-seed: " << message << "\n";
    return 1;
}

void tell(const std::vector<std::string>& notes) {
    for (const auto& note : notes)
        std::cerr << "keelfill-seed: " << note << "\n";
}

// How long a run waits for the container's lock: $KEELFILL_SEED_LOCK_WAIT seconds, else the default; nothing when
// the variable is not a number of seconds.
std::optional<std::chrono::seconds> lockWait() {
    const char* text = std::getenv("KEELFILL_SEED_LOCK_WAIT");
    if (!text)
        return defaultLockWait;
    const std::string_view value(text);
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

// The input's text ("-": standard input), or nothing when it cannot be read. A stream reports a read error by
// throwing from the iterator.
std::optional<std::string> readInput(const std::string& name) {
    try {
        if (name == "-")
            return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        std::ifstream in(name, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const platform::KeychainQuery& keyItem() {
    using namespace keelfill;
    static const platform::KeychainQuery item{std::string(AutofillKeyStore::service),
                                              std::string(AutofillKeyStore::account),
                                              std::string(AutofillKeyStore::accessGroup)};
    return item;
}

// Replaces the container key item, or creates it, in the shared access group.
bool storeKey(platform::Keychain& keychain, std::span<const std::uint8_t> key) {
    const auto updated = keychain.updateGenericPassword(keyItem(), key);
    if (updated == platform::errSecSuccess)
        return true;
    return updated == platform::errSecItemNotFound &&
           keychain.addGenericPassword(keyItem(), key) == platform::errSecSuccess;
}

// Puts back the key item as it was before storeKey: the earlier key, or no item at all.
void restoreKey(platform::Keychain& keychain, const platform::KeychainRead& earlier) {
    if (earlier.status == platform::errSecSuccess)
        keychain.updateGenericPassword(keyItem(), earlier.data);
    else
        keychain.deleteGenericPassword(keyItem());
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> container;
    std::optional<std::filesystem::path> keychainDir;
    std::optional<std::string> input;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--container" || arg == "--keychain") && i + 1 < argc) {
            (arg == "--container" ? container : keychainDir) = std::filesystem::path(argv[++i]);
        } else if (arg == "-h" || arg == "--help") {
            std::cout << usage;
            return 0;
        } else if (!input && (arg == "-" || !arg.starts_with("-"))) {
            input = std::string(arg);
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (!input) {
        std::cerr << usage;
        return 2;
    }
    const auto waitAtMost = lockWait();
    if (!waitAtMost) {
        std::cerr << "keelfill-seed: KEELFILL_SEED_LOCK_WAIT must be a number of seconds\n" << usage;
        return 2;
    }

    if (std::error_code ec; *input != "-" && std::filesystem::is_directory(*input, ec)) {
        std::cerr << "keelfill-seed: " << *input << " is a folder, not a JSON file\n" << usage;
        return 2;
    }
    const auto text = readInput(*input);
    if (!text)
        return fail("cannot read " + *input);
    const auto [description, pastRange] = keelfill::seed::parseInput(*text);
    if (pastRange) {
        std::cerr << "keelfill-seed: " << *pastRange << "\n";
        return 2;
    }
    if (!description)
        return fail(*input + " is not JSON");

    if (!container)
        container = platform::appGroupContainer(keelfill::AutofillPaths::appGroup);
    if (!container)
        return fail("no App Group container: pass --container DIR or set VELLORAN_APP_GROUP_DIR");

    // The container keeps its key while the key is a sound one: the files of the earlier projection, of a staged
    // one and of the new one are then all readable with the key in the keychain, whenever a run is stopped.
    std::shared_ptr<platform::Keychain> keychain =
        keychainDir ? std::make_shared<platform::FileKeychain>(*keychainDir) : platform::Keychain::shared();
    const auto earlierKey = keychain->copyGenericPassword(keyItem());
    const bool keepKey = earlierKey.status == platform::errSecSuccess && earlierKey.data.size() == keySize;
    platform::SecretBytes key = keepKey ? earlierKey.data : platform::SecretBytes(keySize, 0);
    if (!keepKey && RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return fail("no random bytes for the container key");

    // The whole input is checked and sealed before anything is written; the new projection then goes beside the
    // earlier one and takes its place only once it is complete and its key is stored, so that a run that fails
    // leaves the earlier projection readable with the earlier key.
    const auto root = *container / "autofill";
    const auto projection = keelfill::seed::buildProjection(*description, key);
    if (!projection)
        return fail(projection.error());
    const auto waiting = [&] {
        std::cerr << fmt::format(
            "keelfill-seed: {} is in use by another run or a save; waiting for it (at most {} s)\n", root.string(),
            waitAtMost->count());
    };
    if (auto held = keelfill::seed::holdRoot(root, *waitAtMost, waiting); !held)
        return fail(held.error());
    // The key reads back what a killed run had staged before it is put in place.
    const auto recovered = keelfill::seed::StagedProjection::recover(root, key);
    if (!recovered)
        return fail(recovered.error());
    tell(*recovered);
    auto staged = keelfill::seed::StagedProjection::write(*projection, root);
    if (!staged)
        return fail(staged.error());
    keelfill::seed::stopPoint("staged");

    if (!keepKey && !storeKey(*keychain, key))
        return fail("cannot store the container key in the keychain");
    keelfill::seed::stopPoint("key");
    const auto committed = staged->commit(key);
    if (!committed) {
        // The earlier key stays with the earlier projection; a new one that the next run puts in place keeps its own.
        if (!keepKey && !staged->leftForNextRun())
            restoreKey(*keychain, earlierKey);
        return fail(committed.error());
    }
    tell(*committed);

    const auto& summary = projection->summary;
    std::cout << fmt::format("keelfill-seed: {} vault file(s) with {} entries and {} global file(s) in {}\n",
                             summary.vaultFiles, summary.entries, summary.globalFiles, root.string());
    return 0;
}
