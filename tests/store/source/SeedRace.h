#pragma once

// The projections the seed tool's tests replace one another with, and what a fill finds in them meanwhile.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/support/Json.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill::test {

// A projection whose two logins, one in a cloud tree and one in a zorvex tree, fill with `password`. Its gate is open
// (0), so that a fill that finds no gate file (the global folder missing) is cancelled.
inline json::Value raceProjection(const std::string& password) {
    return ProjectionBuilder()
        .vault("business-autofill", "u", "v",
               json::Value::array({login("c-" + password, "Race", "race.example", userAndPassword("racer", password))}))
        .vault(
            "zorvex-autofill", "u", "v",
            json::Value::array({{{"entryId", "z-" + password},
                                 {"vaultId", "v"},
                                 {"name", "Track"},
                                 {"url", "track.example"},
                                 {"data", {{"username", "racer"}, {"password", password}, {"isDecrypted", "true"}}}}}))
        .description();
}

// The password each of the two logins of a race projection fills with, as a new source reads them. A fill needs the
// gate open: where the gate file is missing the strictest gate holds, and each fill is cancelled (nothing).
inline std::pair<std::optional<std::string>, std::optional<std::string>> racePasswords() {
    AutofillSource source;
    if (source.gate() != AutofillGate::none)
        return {};
    const auto fill = [&](const char* host) -> std::optional<std::string> {
        const auto record = source.selectForSilentFill(host);
        return record ? secretText(record->password) : std::nullopt;
    };
    return {fill("race.example"), fill("track.example")};
}

// Whether both logins of a race projection fill with `password`, as a new source reads them.
inline bool fillsWith(const std::string& password) {
    return racePasswords() == std::pair(std::optional(password), std::optional(password));
}

// The staged folders under the root.
inline std::vector<std::filesystem::path> stagedFolders() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        if (entry.path().filename().string().starts_with(".keelfill-seed-"))
            left.push_back(entry.path());
    return left;
}

// The entries of the root that a run of the tool made for itself and left behind: staged or set aside.
inline std::vector<std::filesystem::path> leftBehind() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        if (entry.path().filename().string().starts_with(".keelfill-"))
            left.push_back(entry.path());
    return left;
}

// Whether the login fills with one of the two passwords; said without the password in a failure message.
inline testing::AssertionResult fillsWithEither(const std::optional<std::string>& filled, const char* earlier,
                                                const char* later) {
    if (filled == earlier || filled == later)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it fills with " << (filled ? "another password" : "nothing");
}

// Every step at which a run may stop from the moment it has staged its projection: each folder of the root is either
// exchanged with its successor ("placed") or only removed ("retired"), and the run passes the step that applies (where
// the file system cannot exchange in one step, a folder that replaces one passes both: the earlier one retired first).
inline std::vector<std::string> stepsOfACommit() {
    std::vector<std::string> steps{"staged", "key", "marked"};
    for (const char* folder : {"global-autofill", "business-autofill", "business-autofill-passkeys", "zorvex-autofill",
                               "zorvex-autofill-passkeys"}) {
        steps.push_back(std::string("retired ") + folder);
        steps.push_back(std::string("placed ") + folder);
    }
    steps.push_back("placed");
    return steps;
}

} // namespace keelfill::test
