#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "autofill/store/AutofillRecord.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Passwords that only the workspace server holds (entries of high-security vaults), fetched when the user picks
// the record: a cloud workspace returns the entry's password key, which opens the sealed password the record
// carries; a zorvex workspace returns the entry's resolved sensitive data.
namespace PasswordResolver {

struct Failure {
    enum class Case { refused, server, offline, sessionExpired, unreadable };
    Case kind = Case::unreadable;
    std::optional<std::string> text{}; // refused: the server's own explanation
    int status = 0;                    // server: the HTTP status

    static Failure refused(std::optional<std::string> text = std::nullopt) {
        return {Case::refused, std::move(text), 0};
    }
    static Failure server(int status) { return {Case::server, std::nullopt, status}; }
    static Failure offline() { return {Case::offline, std::nullopt, 0}; }
    static Failure sessionExpired() { return {Case::sessionExpired, std::nullopt, 0}; }
    static Failure unreadable() { return {Case::unreadable, std::nullopt, 0}; }

    // What the user is told.
    std::string message() const;
    // A short word for the caller's trace line.
    std::string trace() const;
};

using Result = std::expected<SecretString, Failure>;

struct OneTimeCode {
    SecretString code;
    std::int64_t remainingSeconds = 0;
};
using OneTimeCodeResult = std::expected<OneTimeCode, Failure>;

// Both run on the utility queue and hand the result to the completion on the main queue, exactly once. The source
// is only asked for its container key and workspaces, which it allows from any thread.
void resolve(AutofillRecord record, std::shared_ptr<const AutofillSource> source,
             std::function<void(Result)> completion);
// A code that a zorvex workspace generates for an entry.
void oneTimeCode(AutofillRecord record, std::shared_ptr<const AutofillSource> source,
                 std::function<void(OneTimeCodeResult)> completion);

// The pieces, open for tests and the fuzzer.

// An identifier as one URL path segment: ASCII letters and digits and "!$&'()*+,-.:;=@_~" stay, every other byte
// (the slash included) becomes %XX.
std::string escape(std::string_view identifier);
// The member under exactly this key, else under the first key equal to it ignoring case; else null.
const json::Value* value(const json::Value& object, std::string_view key);
// A password value: a text, or an object whose "sensitiveData" is a text.
std::optional<std::string_view> text(const json::Value* value);

// What the answers of a 2xx exchange give.
std::expected<SecretString, Failure> cloudPasswordKey(std::string_view body);
Result zorvexPassword(std::string_view body);
OneTimeCodeResult zorvexOneTimeCode(std::string_view body);

} // namespace PasswordResolver

} // namespace keelfill
