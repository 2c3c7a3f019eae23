#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user defaults of an application group: a few small settings shared by the applications of the group.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The text stored under the key; nothing when there is none or the value is not a text.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    // Stores the text under the key. False when it could not be stored.
    virtual bool setString(std::string_view key, std::string_view value) = 0;

    // The defaults of the suite (the application group id), or null when they cannot be opened: on Linux, when
    // the group has no container. Tests may install another opener.
    static std::shared_ptr<UserDefaults> open(std::string_view suiteName);
    using Opener = std::function<std::shared_ptr<UserDefaults>(std::string_view suiteName)>;
    static void setOpener(Opener opener); // an empty opener puts the file-backed one back
};

// The Linux backend: one JSON object in "user-defaults.json" at the root of the group's container, read at every
// call (another process may have written it) and replaced atomically on every write.
class JsonFileUserDefaults final : public UserDefaults {
public:
    static constexpr std::string_view fileName = "user-defaults.json";

    explicit JsonFileUserDefaults(std::filesystem::path file);

    std::optional<std::string> string(std::string_view key) const override;
    bool setString(std::string_view key, std::string_view value) override;

private:
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
};

// Defaults in memory, for tests.
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<std::string> string(std::string_view key) const override;
    bool setString(std::string_view key, std::string_view value) override;

    std::map<std::string, std::string, std::less<>> values;
};

} // namespace platform
