#pragma once

#include <filesystem>
#include <functional>

namespace keelfill::seed {

// How renameFolder renames: as renameat2(2) does with RENAME_NOREPLACE (never replacing what stands at the target) or
// with RENAME_EXCHANGE (the two swapping places).
enum class Rename { noReplace, exchange };

// Renames `from` to `to` in one step, as renameat2(2) does with the flag of `how`; false with errno set when it did
// not (EEXIST: something stands at `to`; ENOENT: `from` is missing, or for an exchange `to`).
//
// Some file systems refuse both flags (FUSE and NFS say EINVAL). There the same is done with plain renames, and said
// once per process on standard error:
// - never replacing: a plain rename replaces an empty folder as readily as nothing, so `to` is first taken by an empty
//   folder of this process's own (mkdir fails where anything stands) and only that is replaced; what is not a folder
//   is linked at `to` (which fails where anything stands) and unlinked at `from`;
// - exchanging: `moveAside` first moves what stands at `to` away, never replacing either (false with errno set when it
//   cannot), then `from` is moved to `to` as above. Nothing stands at `to` between the two; where the second fails,
//   what stood there stays where `moveAside` put it.
bool renameFolder(const std::filesystem::path& from, const std::filesystem::path& to, Rename how,
                  const std::function<bool()>& moveAside = {});

} // namespace keelfill::seed
