#pragma once

// Shared by the connectivity test programs: real HTTPS servers on 127.0.0.1 (a committed Python script run by
// /usr/bin/python3), certificates made with the openssl command, a manual main queue with virtual time, the trace
// lines, and a second process that holds the refresh lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/system_log/SystemLog.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

namespace keelfill::test {

// A child process with its standard input and output on pipes; killed when the object goes away.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of the child's output (without the line break), waiting at most `timeout`.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Closes the child's input and waits for it to end.
    void finish();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// The file keychain of the test process, with hooks: a status to answer a call with instead (as the scripted
// keychain does), something to do before each read (the containing application acting meanwhile), and a count of
// the reads of each account.
class TestKeychain final : public platform::Keychain {
public:
    using Operation = std::string_view; // "copy", "update", "add", "delete"
    explicit TestKeychain(const std::filesystem::path& folder) : inner_(folder) {}

    std::function<std::optional<platform::OSStatus>(Operation, const platform::KeychainQuery&)> script;
    std::function<void(const platform::KeychainQuery&)> beforeCopy;
    int reads(const std::string& account) const;

    platform::KeychainRead copyGenericPassword(const platform::KeychainQuery& query) override;
    platform::OSStatus updateGenericPassword(const platform::KeychainQuery& query,
                                             std::span<const std::uint8_t> data) override;
    platform::OSStatus addGenericPassword(const platform::KeychainQuery& query,
                                          std::span<const std::uint8_t> data) override;
    platform::OSStatus deleteGenericPassword(const platform::KeychainQuery& query) override;

    // Direct access, around the hooks.
    platform::FileKeychain& files() { return inner_; }

private:
    platform::FileKeychain inner_;
    mutable std::mutex mutex_;
    std::map<std::string, int> reads_;
};

// Certificates made at test time: a root, a server certificate it signed for 127.0.0.1 and localhost, one it signed
// for another name only, and two self-signed ones for 127.0.0.1.
struct Certificates {
    keel::test::TempDir dir;
    std::filesystem::path rootPem;
    std::filesystem::path signedPem, signedKey;
    std::filesystem::path wrongNamePem, wrongNameKey;
    std::filesystem::path selfPem, selfKey;
    std::filesystem::path otherPem, otherKey;

    Certificates();
    static std::string fingerprint(const std::filesystem::path& pem); // SHA-256 of the DER, upper-case hex
    static Bytes der(const std::filesystem::path& pem);
};

// The certificates of this test process, made once.
const Certificates& certificates();

// One request the server received.
struct Received {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    std::optional<std::string> header(const std::string& lowerName) const;
    json::Value json() const; // the body parsed (throws when it is not JSON)
};

// A workspace server / identity provider on 127.0.0.1 with the given certificate.
class WorkspaceServer {
public:
    WorkspaceServer(const std::filesystem::path& certificate, const std::filesystem::path& key);

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "/") const;

    // The answers: a list of rules (see workspace_server.py).
    void setRules(const json::Value& rules);
    // Shorthand for one answer.
    void answer(const std::string& method, const std::string& path, int status, const std::string& body = "");
    std::vector<Received> requests() const;
    void clearRequests();

private:
    keel::test::TempDir dir_;
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

// A clear-text listener on 127.0.0.1 that answers nothing: it tells whether anyone connected to it, which is all a
// recorder on the wire needs to show that nothing was sent in the clear.
class PlainListener {
public:
    PlainListener();
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "/") const;
    // Whether a connection has come in (it waits in the listen queue, never accepted).
    bool wasContacted() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// The credentials file of two workspaces that `server` serves: the cloud workspace "W1" (API base "/api/", user
// "alice", this workspace key) and the server workspace "Z1" (API base "/z/", user "bob"), both holding the access
// token "SECRET-ACCESS".
json::Value twoWorkspaceCredentials(const WorkspaceServer& server, std::span<const std::uint8_t> workspaceKey);

// A rule answering once: for sequences.
json::Value rule(const std::string& method, const std::string& path, int status, const std::string& body = "",
                 std::optional<int> times = std::nullopt);

// Installs one manual queue as both the main and the utility queue (everything runs on the test thread, in
// virtual time), and a recording log sink for the trace. Undone when the object goes away.
class Queues {
public:
    Queues();
    ~Queues();
    platform::ManualQueue& queue() { return *queue_; }
    std::shared_ptr<platform::ManualQueue> shared() const { return queue_; }
    // Runs due work until nothing is left at the current virtual time.
    void run() { queue_->runUntilIdle(); }
    std::vector<std::string> trace() const; // the trace lines written since the start

private:
    std::shared_ptr<platform::ManualQueue> queue_;
    std::shared_ptr<platform::RecordingLogSink> sink_;
};

// Holds "token-refresh.lock" from another process until released.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& lockFile);
    void release();

private:
    Child child_;
};

// Runs a save, a resolve or a token request to its end and returns what its completion got.
template <class T, class Start> T await(Queues& queues, Start start) {
    std::optional<T> result;
    start([&](T value) { result = std::move(value); });
    // Due work first; then virtual time moves on (a wait for the lock), never past what is pending.
    for (int i = 0; i < 100000 && !result; ++i) {
        queues.run();
        if (result || queues.queue().pending() == 0)
            break;
        queues.queue().advance(std::chrono::milliseconds(50));
    }
    if (!result)
        throw std::runtime_error("the operation never completed");
    return std::move(*result);
}

inline std::string str(const SecretString& s) {
    return std::string(s.view());
}

} // namespace keelfill::test
