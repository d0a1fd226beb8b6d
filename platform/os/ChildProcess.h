#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Oxelkiv {

/// A running program whose output is read line by line. It belongs to one thread.
///
/// No shell is involved. The program runs with LC_ALL=C, reads from /dev/null, writes its standard output and
/// standard error into one pipe and inherits no other descriptor. The destructor kills what is still running,
/// including the program's own children, and reaps it.
class ChildProcess {
public:
    /// Starts `arguments[0]`, searched in the system's folders /usr/sbin, /usr/bin, /sbin and /bin (never in PATH)
    /// unless it holds a slash.
    /// Gives null and sets `error` to the errno when it cannot be started.
    static std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments, int& error);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    /// Waits at most `timeout`; true when readLine would not block.
    bool waitForLine(std::chrono::milliseconds timeout);

    /// The next line with its line end, a longer one in pieces of `maxLength` (at most 4096) bytes.
    /// Nothing at the end of the output.
    std::optional<std::string> readLine(size_t maxLength);

    /// Waits until the program has ended. The first 64 KiB of its output can still be read afterwards.
    void waitForExit();

private:
    ChildProcess(pid_t pid, int output) : m_pid(pid), m_output(output) {}

    bool hasLine() const;
    /// Adds what arrives within the time-out (negative: no limit) to m_unread, or notes the end of the output.
    void receive(std::chrono::milliseconds timeout);

    pid_t m_pid;
    int m_output;
    bool m_outputEnded = false;
    std::string m_unread;
};

}  // namespace Oxelkiv
