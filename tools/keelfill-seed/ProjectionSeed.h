#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autofill/support/Json.h"

namespace keelfill::seed {

struct Summary {
    int vaultFiles = 0;
    int entries = 0;
    int globalFiles = 0;
};

// The projection described by `input`, built and checked whole in memory; nothing is written. The input, one
// JSON object, every member optional:
//   "gate": the gate value, an integer, or a text written to the gate file as it stands;
//   "spaces", "credentials", "trustedCertificates": the objects of "spaces.wksp", "credentials.wksp" and
//       "trusted-certificates.wksp";
//   "vaults": [{"tree": "business-autofill" (or one of the other three tree folders), "userId": text,
//       "vaultId": text, "entries": [entry objects in their stored shapes]}].
// An entry's "data" may be given as an object; it is stored as its JSON text. Wherever a text holds a secret
// that the application stores sealed (a value of "data", an entry's "privateKey"), {"seal": plain text,
// "type": n} writes the sealed field envelope of that text, sealed with the entry's own field key chosen as a
// reader would choose it ("personalKey" when set, else "sensitiveKey" for type 0, else "passwordKey").
// Every sealed file is sealed with `key`.
struct Projection {
    // Each file's path relative to the root (the App Group container + "autofill") and its complete text.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    Summary summary;
};
std::expected<Projection, std::string> buildProjection(const json::Value& input, std::span<const std::uint8_t> key);

// Where the input holds an integer that the projection cannot hold, every integer of it being read back as a
// signed 64-bit one ("vaults[0].entries[1].password.type: 18446744073709551615 ..."), or a number that
// parseInput() marked, or nothing.
std::optional<std::string> integerPastRange(const json::Value& input);

// For tests of a run that is killed or met: when $KEELFILL_SEED_STOP_AT names this step, the process kills itself
// here; when $KEELFILL_SEED_PAUSE_AT names it, the process stops itself (SIGSTOP), holding what it holds, until it is
// continued. Where a step of the commit is named by $KEELFILL_SEED_FAIL_AT, that step fails as if the file system had
// refused it.
void stopPoint(std::string_view step);

// The lock on the root folder itself, held until the process ends. It serialises runs into one root, so that one run
// never takes another's staged projection for a killed run's; and a save that appends a local record to a vault file
// holds it shared meanwhile, so that a run never moves a tree while a record goes into it, nor a record goes into a
// tree being moved (the save waits, up to its own bound). Creates the root. When another process holds the lock,
// calls `waiting` once and waits at most `bound` for it.
std::expected<void, std::string> holdRoot(const std::filesystem::path& root, std::chrono::seconds bound,
                                          const std::function<void()>& waiting);

// A projection written beside the current one, under the same root, waiting to take its place: commit() swaps the
// global folder and the four trees for the new ones (trees the new projection has no files in are removed; the
// local records that saves appended to the old ones go with them, as the containing application's projection
// replaces them). A staged projection that is never committed, or whose commit fails, is removed again and leaves
// the current one as it was. The swap is several renames: commit() first records in the staged folder which folders
// the new projection has, so that a run killed part way through is finished by the next one (recover()). A folder
// that another process makes at a tree's name meanwhile stops neither the swap nor its undo: the two are exchanged
// in one step, and the newcomer goes with the replaced projection.
class StagedProjection {
public:
    static std::expected<StagedProjection, std::string> write(const Projection& projection,
                                                              const std::filesystem::path& root);
    // What killed runs left under the root: a staged projection whose commit had begun is put in place, one that
    // had not is removed. One that cannot be put in place whole (its mark or its folders are not as the run left
    // them) is removed too, once what it had moved aside is back where the root lacks it. What was done, one line
    // each.
    static std::expected<std::vector<std::string>, std::string> recover(const std::filesystem::path& root);
    StagedProjection(StagedProjection&& other) noexcept;
    StagedProjection& operator=(StagedProjection&&) = delete;
    ~StagedProjection();

    // Puts the projection in place; what it met on the way (folders made at a tree's name meanwhile), one line each.
    std::expected<std::vector<std::string>, std::string> commit();
    // After a failed commit: true when the earlier projection could not be put back whole either, so that the
    // staged one stays to be put in place by the next run (and needs the new key).
    bool leftForNextRun() const;

private:
    StagedProjection(std::filesystem::path root, std::filesystem::path staging);

    std::filesystem::path root_;
    std::filesystem::path staging_; // empty once committed, left for the next run, or moved from
    bool leftForNextRun_ = false;
};

} // namespace keelfill::seed
