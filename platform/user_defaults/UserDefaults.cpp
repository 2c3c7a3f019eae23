/*
 * open() copies the replaceable opener under openerMutex and calls the copy unlocked, so an opener
 * may call open or setOpener itself; with none set, the JSON file in the group's container is
 * used, reread on every get and rewritten whole on every set.
 */
#include "platform/user_defaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/app_group/AppGroup.h"

namespace platform {

namespace {

std::mutex openerMutex;
UserDefaults::Opener& openerSlot() {
    // Built on first use, whatever the static initialisation order.
    static UserDefaults::Opener slot;
    return slot;
}

std::shared_ptr<UserDefaults> openFile(std::string_view suiteName) {
    const auto container = appGroupContainer(suiteName);
    if (!container)
        return nullptr;
    return std::make_shared<JsonFileUserDefaults>(*container / JsonFileUserDefaults::fileName);
}

// The stored object; an empty one for a missing file, nothing for a file that is there but unreadable.
std::optional<nlohmann::ordered_json> readObject(const std::filesystem::path& file) {
    std::error_code ec;
    // Only a file known to be absent reads as empty; when existence cannot be checked, reading is
    // tried and its failure gives nothing.
    if (!std::filesystem::exists(file, ec) && !ec)
        return nlohmann::ordered_json::object();
    const auto text = readWholeFile(file);
    if (!text)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value; valid JSON that is not an object,
    // such as [1], is refused too.
    auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::open(std::string_view suiteName) {
    Opener opener;
    {
        std::lock_guard lock(openerMutex);
        opener = openerSlot();
    }
    return opener ? opener(suiteName) : openFile(suiteName);
}

void UserDefaults::setOpener(Opener opener) {
    std::lock_guard lock(openerMutex);
    openerSlot() = std::move(opener);
}

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> JsonFileUserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto object = readObject(file_);
    if (!object)
        return std::nullopt;
    const auto it = object->find(key);
    // A value of another type, such as 3, reads as nothing, as does any key of an unreadable file.
    if (it == object->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool JsonFileUserDefaults::setString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    // A damaged file is replaced rather than left to block every later setting.
    auto object = readObject(file_).value_or(nlohmann::ordered_json::object());
    object[std::string(key)] = std::string(value);
    // Invalid UTF-8 in a key or value is replaced instead of throwing, so the write goes ahead.
    const auto text = object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return writeFileAtomically(file_, text + "\n");
}

std::optional<std::string> MemoryUserDefaults::string(std::string_view key) const {
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

bool MemoryUserDefaults::setString(std::string_view key, std::string_view value) {
    values[std::string(key)] = std::string(value);
    return true;
}

} // namespace platform
