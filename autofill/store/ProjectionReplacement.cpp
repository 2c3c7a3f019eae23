#include "autofill/store/ProjectionReplacement.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/support/Json.h"
#include "platform/AtomicFile.h"

namespace keelfill::ProjectionReplacement {

namespace {

// The note's JSON: {"count": n, "incoming": {"<folder>": [inode, ...], ...}}.
constexpr const char* countKey = "count";
constexpr const char* incomingKey = "incoming";

bool isFolderName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::optional<Note> fromJson(const json::Value& value) {
    if (!value.is_object() || value.size() != 2 || !value.contains(countKey) || !value.contains(incomingKey))
        return std::nullopt;
    const auto& count = value[countKey];
    const auto& incoming = value[incomingKey];
    if (!count.is_number_unsigned() || !incoming.is_object())
        return std::nullopt;
    Note note;
    note.count = count.get<std::uint64_t>();
    for (const auto& [folder, inodes] : incoming.items()) {
        if (!isFolderName(folder) || !inodes.is_array())
            return std::nullopt;
        auto& admitted = note.incoming[folder];
        for (const auto& inode : inodes) {
            if (!inode.is_number_unsigned())
                return std::nullopt;
            admitted.push_back(inode.get<std::uint64_t>());
        }
    }
    if (!note.underWay() && !note.incoming.empty())
        return std::nullopt;
    return note;
}

} // namespace

bool Note::admits(std::string_view folder, std::optional<std::uint64_t> inode) const {
    if (!underWay())
        return true;
    const auto comes = incoming.find(folder);
    if (comes == incoming.end())
        return true;
    return inode && std::find(comes->second.begin(), comes->second.end(), *inode) != comes->second.end();
}

std::optional<Note> read(int root, std::span<const std::uint8_t> key) {
    const auto text =
        platform::readWholeFileAt(root, std::string(fileName), O_NOFOLLOW, AutofillContainer::largestFileSize);
    if (!text)
        return errno == ENOENT ? std::optional(Note{}) : std::nullopt;
    const auto plain = AutofillContainer::unsealText(*text, key);
    if (!plain)
        return std::nullopt;
    const auto value = json::parse(plain->view());
    return value ? fromJson(*value) : std::nullopt;
}

Note begun(const std::optional<Note>& earlier,
           std::map<std::string, std::vector<std::uint64_t>, std::less<>> incoming) {
    const std::uint64_t count = earlier ? earlier->count : 0;
    return Note{count + (count % 2 == 0 ? 1 : 2), std::move(incoming)};
}

Note ended(const std::optional<Note>& earlier) {
    const std::uint64_t count = earlier ? earlier->count : 0;
    return Note{count + (count % 2 == 1 ? 1 : 2), {}};
}

std::optional<std::string> seal(const Note& note, std::span<const std::uint8_t> key) {
    json::Value incoming = json::Value::object();
    for (const auto& [folder, inodes] : note.incoming)
        incoming[folder] = inodes;
    const auto text = json::dump(json::Value{{countKey, note.count}, {incomingKey, std::move(incoming)}});
    if (!text)
        return std::nullopt;
    return AutofillContainer::sealText(*text, key);
}

} // namespace keelfill::ProjectionReplacement
