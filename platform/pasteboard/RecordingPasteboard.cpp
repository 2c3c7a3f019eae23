/*
 * Logs each call in calls_ before changing contents_, so the log keeps texts that a later write or
 * clear replaced.
 */
#include "platform/pasteboard/RecordingPasteboard.h"

namespace platform {

void RecordingPasteboard::clearContents() {
    calls_.push_back({true, {}, {}});
    contents_.clear();
}

bool RecordingPasteboard::setString(std::string_view text, std::string_view type) {
    calls_.push_back({false, std::string(type), SecretString(text)});
    // An existing type is overwritten in place; only a new type is appended, so contents_ has one
    // entry per type.
    for (auto& [t, value] : contents_) {
        if (t == type) {
            value = SecretString(text);
            return true;
        }
    }
    contents_.emplace_back(std::string(type), SecretString(text));
    return true;
}

std::optional<SecretString> RecordingPasteboard::string(std::string_view type) const {
    for (const auto& [t, value] : contents_)
        if (t == type)
            return value;
    return std::nullopt;
}

} // namespace platform
