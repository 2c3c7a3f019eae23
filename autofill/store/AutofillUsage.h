#pragma once

#include <optional>
#include <string_view>

namespace keelfill {

// Usage records: one small file per completed or cancelled user action, "usage-<UUID>.log" at the container root,
// holding "<action>|<way>|<UTC date yyyy-MM-dd>" and a line feed, for the containing application to collect.
namespace AutofillUsage {

enum class Action { fill, newEntry, passkeySignIn, passkeyCreated, cancelled };
enum class Via { quickType, picker };

std::string_view rawValue(Action action); // "Fill", "NewEntry", "PasskeySignIn", "PasskeyCreated", "Cancelled"
std::string_view rawValue(Via via);       // "QuickType", "Picker"
std::optional<Action> actionFromRawValue(std::string_view rawValue);
std::optional<Via> viaFromRawValue(std::string_view rawValue);

// Writes one record atomically; does nothing without a container. Never fails visibly.
void record(Action action, Via via);

} // namespace AutofillUsage

} // namespace keelfill
