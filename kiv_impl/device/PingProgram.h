#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/ChildProcess.h"

namespace Oxelkiv {

/// Held while a ping or tracert program is started, and until a one-shot ping has ended: one-shot pings of requests
/// and of discovery run one at a time.
extern std::recursive_mutex g_spawnMutex;

/// What a run of ping and a run of tracert share: the child process. A run belongs to one thread; its end, or Fini,
/// kills and reaps the child.
class PingProgram {
public:
    void Fini() { m_child.reset(); }

    /// Waits at most `timeout` for the program's next line or its end; true when a read would not block.
    bool WaitForOutput(std::chrono::milliseconds timeout) { return !m_child || m_child->waitForLine(timeout); }

protected:
    /// Starts `command` with "--" and the target added. Returns 0, or rc::kFailed, traced under `operation` at
    /// `traceLevel`, when the text is no address or the program cannot be started.
    int start(const char* operation, int traceLevel, std::vector<std::string> command, const std::string& address);

    /// Appends a line of the output trimmed, unless nothing is left of it.
    static void collect(std::list<std::string>& lines, const std::string& line);

    std::unique_ptr<ChildProcess> m_child;
};

}  // namespace Oxelkiv
