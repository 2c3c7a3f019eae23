/*
 * Builds the fixtures that connectivity tests run against real processes. Child runs a program
 * with its standard input and output on pipes and is the base of WorkspaceServer, a Python HTTPS
 * server driven through a rules file and read through a request log file, and of LockHolder.
 * Certificates shells out to the openssl command once per process to make a root, leaves and
 * self-signed certificates. TestKeychain wraps a file keychain with scripted statuses and read
 * counts. Queues routes the main and utility queues to one manual queue and collects trace lines
 * from a recording log sink.
 */
#include "tests/connectivity/ConnectivityTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "autofill/support/Base64.h"
#include "autofill/support/Hex.h"
#include "platform/dispatch/Queue.h"

extern char** environ;

namespace keelfill::test {

using keel::test::readFile;
using keel::test::runProcess;
using keel::test::sourceDir;
using keel::test::writeFile;

// ---- Child

Child::Child(const std::vector<std::string>& argv) {
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps the unused pipe ends out of the child; dup2 clears the flag on
    // descriptors 0 and 1, so those two survive execve.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<char*> cargv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // With SIGPIPE ignored, writing to a pipe whose child has ended returns an error instead of
    // ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // execve does not search PATH, so argv[0] must be a path to the program. If exec fails, the
    // child exits with 127 and the parent's readLine sees end of output.
    if (pid_ == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::execve(cargv[0], cargv.data(), environ);
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    // The parent closes its copies of the child's ends: the child then sees end of input once in_
    // is closed, and readLine sees end of output once the child exits.
    in_ = inPipe[1];
    out_ = outPipe[0];
}

Child::~Child() {
    // A child still running is killed and then reaped; after finish() pid_ is -1 and only
    // descriptors still open are closed.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

std::string Child::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A single read can bring several lines; the rest stays in buffered_ and is returned by
        // later calls without reading again.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("the child process said nothing in time");
        pollfd fd{out_, POLLIN, 0};
        // On a poll timeout or interruption the loop recomputes the time left, so the total wait
        // never passes the deadline.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("the child process ended early");
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

void Child::finish() {
    // Closing the input lets a child that reads standard input to its end exit on its own.
    // finish() then waits without a kill, and can be called twice.
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// ---- TestKeychain

int TestKeychain::reads(const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = reads_.find(account);
    return it == reads_.end() ? 0 : it->second;
}

// Every read is counted, scripted ones too. The lock is released before the hook, so a hook that
// reads the keychain again does not block on the same mutex.
platform::KeychainRead TestKeychain::copyGenericPassword(const platform::KeychainQuery& query) {
    {
        std::lock_guard lock(mutex_);
        ++reads_[query.account];
    }
    if (beforeCopy)
        beforeCopy(query);
    // A status from the script answers the call with no data; nullopt lets the file keychain
    // handle it.
    if (script)
        if (const auto status = script("copy", query))
            return platform::KeychainRead{*status, {}};
    return inner_.copyGenericPassword(query);
}

platform::OSStatus TestKeychain::updateGenericPassword(const platform::KeychainQuery& query,
                                                       std::span<const std::uint8_t> data) {
    if (script)
        if (const auto status = script("update", query))
            return *status;
    return inner_.updateGenericPassword(query, data);
}

platform::OSStatus TestKeychain::addGenericPassword(const platform::KeychainQuery& query,
                                                    std::span<const std::uint8_t> data) {
    if (script)
        if (const auto status = script("add", query))
            return *status;
    return inner_.addGenericPassword(query, data);
}

platform::OSStatus TestKeychain::deleteGenericPassword(const platform::KeychainQuery& query) {
    if (script)
        if (const auto status = script("delete", query))
            return *status;
    return inner_.deleteGenericPassword(query);
}

// ---- Certificates

namespace {

// Any non-zero exit throws with openssl's error output, so a certificate that failed to build
// never reaches a test.
void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = runProcess(argv);
    if (result.exitCode != 0)
        throw std::runtime_error("openssl failed: " + result.err);
}

void selfSigned(const std::filesystem::path& pem, const std::filesystem::path& key, const std::string& name) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
             pem, "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
}

} // namespace

// The root is made first, because issue() signs with rootPem and rootKey. It is marked as a CA
// that may sign certificates.
Certificates::Certificates() {
    const auto& d = dir.path();
    rootPem = d / "root.pem";
    const auto rootKey = d / "root.key";
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", rootKey,
             "-out", rootPem, "-days", "2", "-subj", "/CN=Keel Test Root", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // Makes a key and a request, then has the root sign a server certificate whose subject
    // alternative names are `names`.
    const auto issue = [&](const std::string& stem, const std::string& names) {
        const auto request = d / (stem + ".csr");
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                 d / (stem + ".key"), "-out", request, "-subj", "/CN=" + stem});
        const auto extensions = d / (stem + ".ext");
        writeFile(extensions, "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        openssl({"x509", "-req", "-in", request, "-CA", rootPem, "-CAkey", rootKey, "-CAcreateserial", "-out",
                 d / (stem + ".pem"), "-days", "2", "-extfile", extensions});
    };
    issue("signed", "DNS:localhost,IP:127.0.0.1");
    signedPem = d / "signed.pem";
    signedKey = d / "signed.key";
    // Chains to the root but names another host only, so the chain is trusted and only the name
    // check fails.
    issue("wrongname", "DNS:other.example");
    wrongNamePem = d / "wrongname.pem";
    wrongNameKey = d / "wrongname.key";
    selfPem = d / "self.pem";
    selfKey = d / "self.key";
    selfSigned(selfPem, selfKey, "Self One");
    otherPem = d / "other.pem";
    otherKey = d / "other.key";
    selfSigned(otherPem, otherKey, "Self Two");
}

Bytes Certificates::der(const std::filesystem::path& pem) {
    const std::string text = readFile(pem);
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        throw std::runtime_error("not a certificate: " + pem.string());
    unsigned char* out = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer, which is copied and then
    // freed with OPENSSL_free.
    const int length = i2d_X509(certificate, &out);
    Bytes bytes(out, out + length);
    OPENSSL_free(out);
    X509_free(certificate);
    return bytes;
}

std::string Certificates::fingerprint(const std::filesystem::path& pem) {
    const Bytes bytes = der(pem);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    // 32 digest bytes become 64 upper-case hex characters.
    return hex::encode(digest, hex::Case::upper);
}

const Certificates& certificates() {
    // Built on the first call only; every later test in the process shares the same files in the
    // same temporary folder.
    static const Certificates instance;
    return instance;
}

// ---- WorkspaceServer

std::optional<std::string> Received::header(const std::string& lowerName) const {
    // Stored names are lower-case, so a mixed-case name finds nothing.
    const auto it = headers.find(lowerName);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

json::Value Received::json() const {
    return json::Value::parse(body);
}

PlainListener::PlainListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 from the zeroed address lets the system pick a free port, which getsockname then
    // reads back.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("no listener on 127.0.0.1: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
}

PlainListener::~PlainListener() {
    ::close(fd_);
}

std::string PlainListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool PlainListener::wasContacted() const {
    // A zero timeout makes this a check with no wait. Connections are never accepted, so once one
    // arrives the answer stays true.
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

WorkspaceServer::WorkspaceServer(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    // The rules file and an empty log exist before the server starts, so it finds both at
    // start-up.
    setRules(json::Value::array());
    writeFile(dir_ / "log.jsonl", "");
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", (sourceDir() / "tests/connectivity/workspace_server.py").string(),
                                 "--cert", certificate.string(), "--key", key.string(), "--rules",
                                 (dir_ / "rules.json").string(), "--log", (dir_ / "log.jsonl").string()});
    const std::string line = child_->readLine();
    if (!line.starts_with("port "))
        throw std::runtime_error("the test server did not start: " + line);
    // The first line is "port N"; the 5 characters of "port " are skipped, so "port 43121" gives
    // 43121.
    port_ = std::stoi(line.substr(5));
}

std::string WorkspaceServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void WorkspaceServer::setRules(const json::Value& rules) {
    const json::Value document{{"rules", rules}};
    // Writing to a temporary file and renaming it over rules.json replaces the file in one step,
    // so the server never reads a half-written rules file.
    writeFile(dir_ / "rules.tmp", document.dump());
    std::filesystem::rename(dir_ / "rules.tmp", dir_ / "rules.json");
}

void WorkspaceServer::answer(const std::string& method, const std::string& path, int status, const std::string& body) {
    // Replaces every earlier rule with a single one with no times set.
    setRules(json::Value::array({rule(method, path, status, body)}));
}

std::vector<Received> WorkspaceServer::requests() const {
    std::vector<Received> out;
    const std::string log = readFile(dir_ / "log.jsonl");
    std::size_t start = 0;
    while (start < log.size()) {
        const auto end = log.find('\n', start);
        const auto line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A last line with no line break is still read; empty lines are skipped.
        start = end == std::string::npos ? log.size() : end + 1;
        if (line.empty())
            continue;
        const auto entry = json::Value::parse(line);
        Received r;
        r.method = entry["method"].get<std::string>();
        r.path = entry["path"].get<std::string>();
        for (const auto& [name, value] : entry["headers"].items())
            r.headers[name] = value.get<std::string>();
        const auto body = base64::decode(entry["body"].get<std::string>());
        // A body that is not valid base64 becomes an empty string.
        r.body = body ? std::string(body->begin(), body->end()) : std::string();
        out.push_back(std::move(r));
    }
    return out;
}

void WorkspaceServer::clearRequests() {
    writeFile(dir_ / "log.jsonl", "");
}

json::Value twoWorkspaceCredentials(const WorkspaceServer& server, std::span<const std::uint8_t> workspaceKey) {
    // Both workspaces use the same server under different paths. Only "W1" has a workspace key;
    // "Z1" has kind "zorvex".
    return {{"workspaces",
             {{{"id", "W1"},
               {"accessToken", "SECRET-ACCESS"},
               {"apiBase", server.url("/api/")},
               {"workspaceKey", base64::encode(workspaceKey)},
               {"userName", "alice"}},
              {{"id", "Z1"},
               {"kind", "zorvex"},
               {"accessToken", "SECRET-ACCESS"},
               {"apiBase", server.url("/z/")},
               {"userName", "bob"}}}}};
}

json::Value rule(const std::string& method, const std::string& path, int status, const std::string& body,
                 std::optional<int> times) {
    json::Value r{{"method", method}, {"path", path}, {"status", status}, {"body", body}};
    // With no times given, the rule carries no "times" field.
    if (times)
        r["times"] = *times;
    return r;
}

// ---- Queues

Queues::Queues()
    : queue_(std::make_shared<platform::ManualQueue>()), sink_(std::make_shared<platform::RecordingLogSink>()) {
    // One queue for both roles, so all work runs on the test thread when run() or advance() is
    // called.
    platform::setMainQueue(queue_);
    platform::setUtilityQueue(queue_);
    platform::setLogSink(sink_);
}

Queues::~Queues() {
    // Only the log sink is reset; the main and utility queues stay set to this queue until
    // something sets them again.
    platform::setLogSink(nullptr);
}

std::vector<std::string> Queues::trace() const {
    std::vector<std::string> lines;
    // Only records of the "extension" category count, and each gives its argument text, in the
    // order written.
    for (const auto& record : sink_->records())
        if (record.category == "extension")
            lines.push_back(record.argument);
    return lines;
}

// ---- LockHolder

namespace {

// Opening with "a+" creates the file if needed. The script then takes an exclusive lock, says
// "locked", and blocks reading its input; the lock goes away when it exits.
constexpr const char* holderScript = R"(
import fcntl, sys
f = open(sys.argv[1], "a+")
fcntl.flock(f, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
)";

} // namespace

LockHolder::LockHolder(const std::filesystem::path& lockFile)
    : child_({"/usr/bin/python3", "-c", holderScript, lockFile.string()}) {
    // The constructor waits for "locked", so the other process already holds the lock when it
    // returns.
    if (child_.readLine() != "locked")
        throw std::runtime_error("the lock holder did not take the lock");
}

void LockHolder::release() {
    // Closing the script's input ends its read and it exits; finish() waits for that, so the lock
    // is free when release returns.
    child_.finish();
}

} // namespace keelfill::test
