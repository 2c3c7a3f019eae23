/*
 * Support for tests: temporary folders that remove themselves, whole-file reads and writes, the
 * test data and build folders, and running programs. runProcess forks and execs a program with
 * added environment variables, writes its input and collects standard output and error through
 * pipes until both close or a deadline passes, then reaps it. BackgroundProcess instead sends
 * output to files in dir_, so the output can be read while the program runs. It keeps the child's
 * final wait status in status_, so waitUntilStopped, resume, ended, finish and the destructor reap
 * the child at most once.
 */
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace keel::test {

namespace {

// TMPDIR when it is set and not empty, else /tmp.
std::filesystem::path tempFolders() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

} // namespace

TempDir::TempDir() : TempDir(tempFolders()) {}

// mkdtemp replaces the six X's in place with a unique suffix and creates the folder readable only
// by its owner; if that fails, the constructor throws.
TempDir::TempDir(const std::filesystem::path& under) {
    std::string templ = (under / "keel-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The environment variable counts only when it names an existing folder; otherwise the build-time
// folder if it exists; otherwise nothing.
std::optional<std::filesystem::path> testdataDir() {
    if (const char* env = std::getenv("KEEL_TESTDATA_DIR"); env && *env && std::filesystem::is_directory(env))
        return std::filesystem::path(env);
    std::filesystem::path p = KEEL_TESTDATA_DIR;
    if (std::filesystem::is_directory(p))
        return p;
    return std::nullopt;
}

std::filesystem::path sourceDir() {
    return KEEL_SOURCE_DIR;
}
std::filesystem::path binDir() {
    return KEEL_BIN_DIR;
}

// Reads the bytes unchanged; a file that cannot be opened throws, and an empty file gives an empty
// string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders first; the stream state is checked after writing, so a failed
// write throws too.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

// This process's environment with the variables ("NAME=value") set or replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& add : extraEnv) {
        // The name keeps its '=', so setting FOO=1 does not also remove FOOBAR; adding HOME=/x
        // drops the old HOME and appends the new value at the end.
        const auto name = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& v) { return v.starts_with(name); });
        env.push_back(add);
    }
    return env;
}

// The texts as the null-terminated array that exec takes.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    // Points into the strings' own buffers, so texts must outlive the result; exec takes char*,
    // hence the const_cast.
    std::vector<char*> pointers;
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A normal exit gives its status; death by a signal gives the signal number negated, so SIGKILL
// gives -9.
int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

// A name with a slash is checked directly for execute permission. Otherwise each non-empty PATH
// entry is tried, or /usr/bin:/bin when PATH is unset.
bool haveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& extraEnv, int timeoutSeconds) {
    // Every pipe end is close-on-exec; dup2 clears that flag on the copies at 0, 1 and 2, so only
    // those copies reach the program.
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    // Built before fork, so the child only has to call dup2, exec and _exit.
    auto env = environmentWith(extraEnv);
    auto cargv = pointersTo(argv), cenv = pointersTo(env);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child exits with 127 when exec fails.
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // A write to a program that has exited then fails with EPIPE instead of killing the test
    // process; the setting stays for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // Empty input closes stdin at once, so the program sees end of file. Otherwise writes are
    // non-blocking, so a full pipe cannot stall the reading of output.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    // One deadline covers the whole exchange; when it passes, the child is killed and the output
    // read so far is kept.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (outOpen)
            fds.push_back({outPipe[0], POLLIN, 0});
        if (errOpen)
            fds.push_back({errPipe[0], POLLIN, 0});
        if (inFd >= 0)
            fds.push_back({inFd, POLLOUT, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // A poll interrupted by a signal just goes round again; any other error leaves the loop.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (const auto& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == inFd) {
                const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // An error other than EAGAIN, such as EPIPE, counts the input as written so that
                // stdin gets closed.
                if (n < 0 && errno != EAGAIN) // the program stopped reading
                    written = input.size();
                if (written == input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            // A hang-up with no data reads 0; end of file, or an error other than EINTR, takes
            // that stream out of the loop.
            const ssize_t n = ::read(p.fd, buf, sizeof buf);
            std::string& sink = p.fd == outPipe[0] ? result.out : result.err;
            if (n > 0) {
                sink.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (p.fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inFd >= 0)
        ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = exitCodeOf(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    const auto env = environmentWith(extraEnv);
    auto cargv = pointersTo(argv), cenv = pointersTo(env);
    // Made before the program starts, so that its output can be read at any time.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0)
        throw std::runtime_error("cannot open the output files");
    // The child exits with 127 if redirecting or exec fails; the parent then closes its copies,
    // since the child holds its own.
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
}

// A child already reaped is left alone; otherwise it is killed and reaped, so no zombie remains.
BackgroundProcess::~BackgroundProcess() {
    if (status_)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Blocks until the child stops or ends. With WUNTRACED a stop is reported: it returns true and
// leaves the child unreaped. An end is kept in status_ and returns false, as does any call after
// that.
bool BackgroundProcess::waitUntilStopped() {
    if (status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_)
        throw std::runtime_error("waitpid failed");
    if (WIFSTOPPED(status))
        return true;
    status_ = status;
    return false;
}

// Sends SIGCONT only while no end is recorded, so an already reaped process ID is never signalled.
void BackgroundProcess::resume() {
    if (!status_)
        ::kill(pid_, SIGCONT);
}

// Does not block; a stop is not an end, so status_ stays empty while the child is stopped.
bool BackgroundProcess::ended() {
    int status = 0;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_ && !WIFSTOPPED(status))
        status_ = status;
    return status_.has_value();
}

// Reads what the program has written to standard error so far; it can be called while the program
// still runs.
std::string BackgroundProcess::err() const {
    return readFile(dir_ / "err");
}

// Waits for the end unless it is already recorded; calls after the first reuse status_ and read
// both files again.
ProcessResult BackgroundProcess::finish() {
    if (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            throw std::runtime_error("waitpid failed");
        status_ = status;
    }
    return {exitCodeOf(*status_), readFile(dir_ / "out"), err()};
}

} // namespace keel::test
