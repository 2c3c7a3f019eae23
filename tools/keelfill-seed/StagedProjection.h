#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill::seed {

struct Projection;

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
// the current one as it was.
//
// Each folder comes in by being exchanged with the one it replaces in a single step, so that at every moment, and
// after a kill at any point, each folder of the root is complete: the earlier one or the new one, never none. The
// earlier one then sits in the staged folder's place and is removed with it (a fill that was reading it reads the
// tree again, see AutofillSource). Where the file system cannot exchange in one step (FUSE, NFS), the earlier one is
// first moved into the retired folder and the new one then into its place, the root lacking the folder in between.
// commit() first records in the staged folder which folders come in (a mark that readers look at too), so that a run
// killed part way through is finished by the next one (recover()), or, where it cannot be, given back what it had
// retired; and in the root's note
// of replacements (ProjectionReplacement) that one is under way, which folders it brings in and which may stand at
// their places meanwhile, so that readers never take a folder caught between two renames for the folder. The note
// says it has ended once every folder is as it stays, or, for a killed run, once the next run has dealt with it.
//
// What a run cannot remove (a folder another user owns, or one made read-only) never stops a later run: it is moved
// aside in the root under a name that no run takes for a staged projection, named on the way with the reason, and
// every later run tries again to remove it.
class StagedProjection {
public:
    static std::expected<StagedProjection, std::string> write(const Projection& projection,
                                                              const std::filesystem::path& root);
    // What earlier runs left under the root: a killed run's staged projection whose commit had begun is put in place,
    // one that had not is removed. One that cannot be finished whole
    // (its mark or its folders are not as the run left them, a staged folder no longer reads back with `key`, or the
    // file system refuses a step) is removed too, once what it had retired is back where the root lacks it. What a run
    // could not remove is tried again. What was done, one line each; a failure only when the root cannot be read.
    static std::expected<std::vector<std::string>, std::string> recover(const std::filesystem::path& root,
                                                                        std::span<const std::uint8_t> key);
    StagedProjection(StagedProjection&& other) noexcept;
    StagedProjection& operator=(StagedProjection&&) = delete;
    ~StagedProjection();

    // Puts the projection in place; what it met on the way, one line each. The note of the replacement that readers
    // look at (ProjectionReplacement) is sealed with `key`.
    std::expected<std::vector<std::string>, std::string> commit(std::span<const std::uint8_t> key);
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
