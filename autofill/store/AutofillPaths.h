#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill {

// Where every file of the projection lies. The root is the App Group container + "autofill", worked out on first
// use and kept, present or absent, for the life of the process; every path below it is absent with it.
namespace AutofillPaths {

// The App Group identifier; also the suite name of the group's shared user defaults.
inline constexpr std::string_view appGroup = "group.com.velloran.passwordmanager";

// The folder under the root of the workspace files and the gate.
inline constexpr std::string_view globalFolder = "global-autofill";

// The four vault trees, in this order.
enum class Tree { cloud, cloudPasskeys, zorvex, zorvexPasskeys };
inline constexpr std::array<Tree, 4> allTrees = {Tree::cloud, Tree::cloudPasskeys, Tree::zorvex, Tree::zorvexPasskeys};
// The folder name under the root: "business-autofill", "business-autofill-passkeys", "zorvex-autofill",
// "zorvex-autofill-passkeys".
std::string_view rawValue(Tree tree);
// Exactly one of the four folder names (case-sensitive), else nothing.
std::optional<Tree> treeFromRawValue(std::string_view rawValue);

const std::optional<std::filesystem::path>& root();
std::optional<std::filesystem::path> tree(Tree tree);
std::optional<std::filesystem::path> spaces();      // global-autofill/spaces.wksp
std::optional<std::filesystem::path> credentials(); // global-autofill/credentials.wksp
std::optional<std::filesystem::path> gate();        // global-autofill/lock.orrin
// root / tree / sanitize(userId) / sanitize(vaultId). Creates nothing.
std::optional<std::filesystem::path> vaultFile(Tree tree, std::string_view userId, std::string_view vaultId);
// Every regular file below the tree's folder, at any depth, except names ending in ".tmp" (files being replaced)
// or ".lock" (lock files beside vault files). In enumeration order, which callers must not rely on. Empty when the
// root or the folder is missing; links are not followed, a link in the folder's place included.
std::vector<std::filesystem::path> vaultFiles(Tree tree);
// The vault files below a tree's folder held open (a descriptor, left open), as paths relative to it: whatever comes
// to stand at the tree's path meanwhile, the listing is of this one folder. Not `whole` when part of the tree could
// not be listed (a folder in it that cannot be opened or read, too few descriptors): the files are then only those
// that could be.
struct Listing {
    std::vector<std::filesystem::path> files;
    bool whole = true;
};
Listing listVaultFiles(int treeFolder);
// Opens the root's folder for reading: the descriptor, or -1 (with errno) when there is none.
int openRoot();
// Opens the tree's folder below an open root for reading (O_NOFOLLOW: a link in its place is no folder). The
// descriptor, or -1 with errno.
int openTree(int root, Tree tree);
// The lock file beside a vault file, whose lock is held while the file is read, changed and replaced. Sanitised
// names hold no ".", so it never names a vault file.
std::filesystem::path lockFile(const std::filesystem::path& vaultFile);

// A text made safe as one path component: the empty text becomes "_"; each user-perceived character stays when it
// is an ASCII letter, an ASCII digit, "-" or "_", and becomes one "_" otherwise.
std::string sanitize(std::string_view text);

} // namespace AutofillPaths

} // namespace keelfill
