/*
 * Maps the two usage enums to and from their fixed texts through two small lookup tables, and
 * writes one record per call as its own file at the container root. record builds the line first,
 * then makes sure the root folders exist, draws a random UUID text for the file name, and hands
 * the line to an atomic write; a missing root, folder or UUID ends the call silently.
 */
#include "autofill/store/AutofillUsage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/support/Uuid.h"

namespace keelfill::AutofillUsage {

namespace {

// The one table for both directions of the mapping; the lookups scan it in order, so an action
// left out here gives an empty text or nullopt.
constexpr std::array<std::pair<Action, std::string_view>, 5> actions = {{
    {Action::fill, "Fill"},
    {Action::newEntry, "NewEntry"},
    {Action::passkeySignIn, "PasskeySignIn"},
    {Action::passkeyCreated, "PasskeyCreated"},
    {Action::cancelled, "Cancelled"},
}};
constexpr std::array<std::pair<Via, std::string_view>, 2> ways = {
    {{Via::quickType, "QuickType"}, {Via::picker, "Picker"}}};

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; zero padding keeps the date
// at a fixed ten characters.
std::string utcDate() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

} // namespace

std::string_view rawValue(Action action) {
    for (const auto& [a, text] : actions)
        if (a == action)
            return text;
    return {};
}

std::string_view rawValue(Via via) {
    for (const auto& [v, text] : ways)
        if (v == via)
            return text;
    return {};
}

std::optional<Action> actionFromRawValue(std::string_view rawValue) {
    for (const auto& [a, text] : actions)
        if (text == rawValue)
            return a;
    return std::nullopt;
}

std::optional<Via> viaFromRawValue(std::string_view rawValue) {
    for (const auto& [v, text] : ways)
        if (text == rawValue)
            return v;
    return std::nullopt;
}

void record(Action action, Via via) {
    const auto& root = AutofillPaths::root();
    if (!root)
        return;
    const std::string line = fmt::format("{}|{}|{}\n", rawValue(action), rawValue(via), utcDate());
    if (!ContainerFiles::createFolders(*root))
        return;
    // A fresh name per record gives each record a file of its own, so writers need no lock and no
    // appends.
    const auto id = uuid::randomText();
    if (!id)
        return;
    ContainerFiles::writeAtomically(*root / ("usage-" + *id + ".log"), line);
}

} // namespace keelfill::AutofillUsage
