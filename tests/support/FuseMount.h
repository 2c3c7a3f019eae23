#pragma once

// A bindfs mount over a folder, for tests on a file system whose renames take no flags (FUSE says EINVAL to renameat2
// with RENAME_EXCHANGE or RENAME_NOREPLACE), as users' containers on FUSE or NFS are.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace keel::test {

// A mount of a folder of its own over `at`, made for the object's life; or why none can be made here.
class FuseMount {
public:
    FuseMount() = default;
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    ~FuseMount() {
        if (at_ && runProcess({"fusermount", "-u", at_->string()}).exitCode != 0)
            runProcess({"fusermount", "-u", "-z", at_->string()});
    }

    // Mounts over `at` (made when missing): nothing, or why it cannot be done here.
    std::optional<std::string> mount(const std::filesystem::path& at) {
        if (!haveProgram("bindfs") || !haveProgram("fusermount"))
            return "bindfs and fusermount are not installed (scripts/setup installs bindfs)";
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return fmt::format("/dev/fuse cannot be opened here ({})", std::strerror(errno));
        std::filesystem::create_directories(at);
        const auto mounted = runProcess({"bindfs", backing_.path().string(), at.string()});
        if (mounted.exitCode != 0)
            return "bindfs cannot mount here: " + mounted.err;
        at_ = at;
        return std::nullopt;
    }

private:
    TempDir backing_;
    std::optional<std::filesystem::path> at_;
};

} // namespace keel::test
