#include "autofill/store/AutofillUsage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"

namespace keelfill::AutofillUsage {

namespace {

constexpr std::array<std::pair<Action, std::string_view>, 5> actions = {{
    {Action::fill, "Fill"},
    {Action::newEntry, "NewEntry"},
    {Action::passkeySignIn, "PasskeySignIn"},
    {Action::passkeyCreated, "PasskeyCreated"},
    {Action::cancelled, "Cancelled"},
}};
constexpr std::array<std::pair<Via, std::string_view>, 2> ways = {
    {{Via::quickType, "QuickType"}, {Via::picker, "Picker"}}};

// A random (version 4) UUID in its canonical upper-case text form.
std::optional<std::string> newUuid() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        return std::nullopt;
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return fmt::format(
        "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", b[0],
        b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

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
    const auto uuid = newUuid();
    if (!uuid)
        return;
    ContainerFiles::writeAtomically(*root / ("usage-" + *uuid + ".log"), line);
}

} // namespace keelfill::AutofillUsage
