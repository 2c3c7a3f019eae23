#include "autofill/store/AutofillPaths.h"

#include <system_error>
#include <utility>

#include "autofill/support/Text.h"
#include "platform/app_group/AppGroup.h"

namespace keelfill::AutofillPaths {

namespace {

constexpr std::array<std::pair<Tree, std::string_view>, 4> treeNames = {{
    {Tree::cloud, "business-autofill"},
    {Tree::cloudPasskeys, "business-autofill-passkeys"},
    {Tree::zorvex, "zorvex-autofill"},
    {Tree::zorvexPasskeys, "zorvex-autofill-passkeys"},
}};

std::optional<std::filesystem::path> global(std::string_view file) {
    const auto& base = root();
    if (!base)
        return std::nullopt;
    return *base / "global-autofill" / file;
}

bool keepsAsIs(std::string_view character) {
    if (character.size() != 1)
        return false;
    const char c = character[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string_view rawValue(Tree tree) {
    for (const auto& [t, name] : treeNames)
        if (t == tree)
            return name;
    return {};
}

std::optional<Tree> treeFromRawValue(std::string_view raw) {
    for (const auto& [t, name] : treeNames)
        if (name == raw)
            return t;
    return std::nullopt;
}

const std::optional<std::filesystem::path>& root() {
    // Resolved once: a container that appears later is not seen by this process.
    static const std::optional<std::filesystem::path> resolved = []() -> std::optional<std::filesystem::path> {
        auto container = platform::appGroupContainer(appGroup);
        if (!container)
            return std::nullopt;
        return *container / "autofill";
    }();
    return resolved;
}

std::optional<std::filesystem::path> tree(Tree which) {
    const auto& base = root();
    if (!base)
        return std::nullopt;
    return *base / rawValue(which);
}

std::optional<std::filesystem::path> spaces() {
    return global("spaces.wksp");
}
std::optional<std::filesystem::path> credentials() {
    return global("credentials.wksp");
}
std::optional<std::filesystem::path> gate() {
    return global("lock.orrin");
}

std::optional<std::filesystem::path> vaultFile(Tree which, std::string_view userId, std::string_view vaultId) {
    const auto folder = tree(which);
    if (!folder)
        return std::nullopt;
    return *folder / sanitize(userId) / sanitize(vaultId);
}

std::vector<std::filesystem::path> vaultFiles(Tree which) {
    std::vector<std::filesystem::path> files;
    const auto folder = tree(which);
    if (!folder)
        return files;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(*folder,
                                                     std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec)
        return files;
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const auto& path = it->path();
        if (path.extension() == ".tmp" || path.extension() == ".lock")
            continue;
        // Not following links: only files that really lie in the tree are read.
        std::error_code statError;
        const auto status = std::filesystem::symlink_status(path, statError);
        if (!statError && std::filesystem::is_regular_file(status))
            files.push_back(path);
    }
    return files;
}

std::filesystem::path lockFile(const std::filesystem::path& vaultFile) {
    return vaultFile.string() + ".lock";
}

std::string sanitize(std::string_view text) {
    if (text.empty())
        return "_";
    std::string out;
    out.reserve(text.size());
    for (const auto character : keelfill::text::characters(text)) {
        if (keepsAsIs(character))
            out.append(character);
        else
            out.push_back('_');
    }
    return out;
}

} // namespace keelfill::AutofillPaths
