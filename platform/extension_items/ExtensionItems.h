#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A property-list-like value: null, booleans, numbers, texts, arrays and dictionaries. Dictionaries keep the order
// their keys came in, so a value handed back unchanged reads the same.
using Value = nlohmann::ordered_json;

// The key under which a browser extension's message travels in an item's user information.
inline constexpr std::string_view kExtensionMessageKey = "message";

// An item passed to or returned from an extension request. userInfo, when present, is a dictionary.
struct ExtensionItem {
    std::optional<Value> userInfo;
};

// An input item of some other kind than ExtensionItem; handlers that expect extension items skip it.
struct ForeignItem {
    std::string kind;
};

using InputItem = std::variant<ExtensionItem, ForeignItem>;

// The context of one extension request: what came in, and how the request is completed.
class ExtensionContext {
public:
    virtual ~ExtensionContext() = default;
    virtual const std::vector<InputItem>& inputItems() const = 0;
    virtual void completeRequest(std::vector<ExtensionItem> returningItems,
                                 std::function<void(bool expired)> completionHandler = {}) = 0;
};

// A context in memory, for tests and for programs that build requests themselves: it keeps the input items and
// records each completion.
class RecordingExtensionContext final : public ExtensionContext {
public:
    explicit RecordingExtensionContext(std::vector<InputItem> inputItems);

    const std::vector<InputItem>& inputItems() const override;
    void completeRequest(std::vector<ExtensionItem> returningItems,
                         std::function<void(bool expired)> completionHandler = {}) override;

    struct Completion {
        std::vector<ExtensionItem> items;
        bool hadCompletionHandler = false;
    };
    const std::vector<Completion>& completions() const { return completions_; }

private:
    std::vector<InputItem> inputItems_;
    std::vector<Completion> completions_;
};

} // namespace platform
