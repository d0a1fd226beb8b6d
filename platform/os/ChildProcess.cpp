/*
 * Starts a program through posix_spawn with its output on a pipe, and cuts what arrives into
 * lines. Reading goes through one buffer, m_unread: receive fills it or notes the end of the
 * output, hasLine decides whether it can be served, and readLine takes from its front. The child
 * is reaped only in the destructor, so its process ID stays valid for the object's whole life.
 */
#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

namespace Oxelkiv {
namespace {

constexpr size_t kLongestLine = 4096;
constexpr size_t kKeptOutput = 65536;
constexpr std::chrono::milliseconds kNoLimit{-1};
/// Where a program named without a folder is looked for. Not in PATH: the service may run as root with the PATH of
/// whoever started it, and a folder of another user there would choose what runs.
constexpr const char* kProgramFolders[] = {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"};

std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables{"LC_ALL=C"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // An inherited LC_ALL is dropped so that the one set above is the only one.
        if (!std::string_view(*variable).starts_with("LC_ALL=")) {
            variables.emplace_back(*variable);
        }
    }
    return variables;
}

// The pointers lead into the strings of `texts`, which must outlive the result and stay unchanged
// while it is used.
std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Starts the program in a process group of its own, with the signals that the service blocks or ignores restored.
/// Returns 0 or the errno.
int spawn(std::vector<std::string>& arguments, int output, pid_t& pid) {
    std::vector<std::string> environment = childEnvironment();
    const std::vector<char*> envp = nullTerminated(environment);
    const std::vector<char*> argv = nullTerminated(arguments);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, output, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Must come after the two dup2 actions, because it closes the pipe's original descriptor in
    // the child.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string& program = arguments.front();
    int error = ENOENT;
    if (program.find('/') != std::string::npos) {
        error = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
    }
    for (const char* folder : kProgramFolders) {
        // Only a missing file moves the search on; success or another error, such as EACCES, ends
        // it. For "ls", a failure with ENOENT in /usr/sbin/ leads to /usr/bin/ls.
        if (error != ENOENT || program.empty() || program.find('/') != std::string::npos) break;
        error = posix_spawn(&pid, (folder + program).c_str(), &files, &attributes, argv.data(), envp.data());
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error;
}

/// Waits for the child's end; with WNOWAIT it is left to be reaped later, and its ID stays ours until then.
void awaitChild(pid_t pid, int options) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | options) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(std::vector<std::string> arguments, int& error) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        error = errno;
        return nullptr;
    }
    pid_t pid = 0;
    // The parent's write end is closed next, whether or not the start succeeded. Left open, it
    // would keep the pipe from ever reporting the end of the output.
    error = spawn(arguments, ends[1], pid);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, ends[0]));
}

// The negative ID addresses the whole process group. The kill must precede the reaping, after
// which the ID could belong to another process.
ChildProcess::~ChildProcess() {
    ::kill(-m_pid, SIGKILL);
    awaitChild(m_pid, 0);
    ::close(m_output);
}

bool ChildProcess::waitForLine(std::chrono::milliseconds timeout) {
    if (!hasLine()) {
        // Receives once only, so a partial line such as "abc" gives false before the time-out is
        // over.
        receive(timeout);
    }
    return hasLine();
}

std::optional<std::string> ChildProcess::readLine(size_t maxLength) {
    while (!hasLine()) {
        receive(kNoLimit);
    }
    // The wait above is over and nothing is buffered, so the output has ended.
    if (m_unread.empty()) {
        return std::nullopt;
    }
    const size_t lineEnd = m_unread.find('\n');
    // With a maxLength of 10, a line end at index 9 gives the 10 bytes up to and including it. At
    // index 10 the first call gives 10 bytes and the next one the line end alone. A missing line
    // end is npos, which also selects the piece.
    std::string line = m_unread.substr(0, lineEnd < maxLength ? lineEnd + 1 : maxLength);
    m_unread.erase(0, line.size());
    return line;
}

void ChildProcess::waitForExit() {
    while (!m_outputEnded) {
        receive(kNoLimit);
        // Reading goes on past the kept 64 KiB and drops the rest, since a full pipe would block
        // the program and it would never end.
        m_unread.resize(std::min(m_unread.size(), kKeptOutput));
    }
    // The end of the output may come before the program's exit, so that is awaited too, leaving
    // the reaping to the destructor.
    awaitChild(m_pid, WNOWAIT);
}

bool ChildProcess::hasLine() const {
    // The end of the output counts as a line so that readers stop waiting; so does a full 4096
    // bytes without a line end.
    return m_outputEnded || m_unread.size() >= kLongestLine || m_unread.find('\n') != std::string::npos;
}

void ChildProcess::receive(std::chrono::milliseconds timeout) {
    pollfd watched{m_output, POLLIN, 0};
    // A time-out and an interrupted poll both return with nothing added; callers that need data
    // call again.
    if (::poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) {
        return;
    }
    std::array<char, kLongestLine> buffer{};
    const ssize_t count = ::read(m_output, buffer.data(), buffer.size());
    if (count > 0) {
        m_unread.append(buffer.data(), static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        // A read error other than an interruption also counts as the end, or the waiting loops
        // would not finish.
        m_outputEnded = true;
    }
}

}  // namespace Oxelkiv
