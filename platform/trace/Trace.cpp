#include "platform/trace/Trace.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/os/TimerTask.h"
#include "platform/trace/LogFile.h"

namespace Oxelkiv {
namespace {

constexpr int kTraceNothing = std::numeric_limits<int>::max();
constexpr char kFileName[] = "trace.log";
/// The most that a process which is killed loses of the lines below the error level.
constexpr auto kFlushPeriod = std::chrono::seconds(1);

std::mutex g_mutex;
std::optional<LogFile> g_file;
std::string g_agentName = "-";
/// Started and stopped by `open` and `close`, outside `g_mutex`, which its action takes.
TimerTask g_flusher;

/// Whether the file refused the last lines, which were told on the standard error; guarded by `g_mutex`.
bool g_failed = false;

/// The requests that this thread is serving, one inside the other, and whether they traced an error.
thread_local int t_requests = 0;
thread_local bool t_errorTraced = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
/// The handlers that `open` replaced, while `g_handlersSet`; guarded by `g_mutex`.
struct sigaction g_previousHandlers[std::size(kFatalSignals)];
bool g_handlersSet = false;

/// Writes what is held, puts the previous handler back and hands the signal on: a fault recurs as the instruction runs
/// again, and a signal that was sent is raised again.
void writeHeldAtFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    LogFile::writeHeldAtFatalSignal();
    for (size_t index = 0; index < std::size(kFatalSignals); ++index) {
        if (kFatalSignals[index] == signal) ::sigaction(signal, &g_previousHandlers[index], nullptr);
    }
    errno = savedErrno;
    if (info->si_code <= 0) ::raise(signal);
}

void setFatalSignalHandlers() {
    if (g_handlersSet) return;
    struct sigaction action {};
    action.sa_sigaction = writeHeldAtFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < std::size(kFatalSignals); ++index) {
        ::sigaction(kFatalSignals[index], &action, &g_previousHandlers[index]);
    }
    g_handlersSet = true;
}

void restoreFatalSignalHandlers() {
    if (!g_handlersSet) return;
    for (size_t index = 0; index < std::size(kFatalSignals); ++index) {
        ::sigaction(kFatalSignals[index], &g_previousHandlers[index], nullptr);
    }
    g_handlersSet = false;
}

std::string_view levelName(int level) {
    switch (level) {
        case kTraceDetail: return "DETAIL";
        case kTraceDebug: return "DEBUG";
        case kTraceInfo: return "INFO";
        case kTraceWarning: return "WARN";
        default: return "ERROR";
    }
}

/// Bumped with each change of `g_agentName`, under `g_mutex`, so that each thread makes its `LineStart` again.
std::atomic<uint64_t> g_agentNameVersion = 0;

/// What the lines of this thread put after their level, " kivd/57 [1234] ", made when the module or the service's
/// name changes rather than for each line.
class LineStart {
public:
    std::string_view of(int module) {
        if (module != m_module || g_agentNameVersion.load(std::memory_order_acquire) != m_version || m_text.empty()) {
            std::string agent;
            {
                const std::lock_guard lock(g_mutex);
                agent = g_agentName;
                m_version = g_agentNameVersion.load(std::memory_order_relaxed);
            }
            m_text = fmt::format(" {}/{} [{}] ", agent, module, gettid());
            m_module = module;
        }
        return m_text;
    }

private:
    int m_module = 0;
    uint64_t m_version = 0;
    std::string m_text;
};

thread_local LineStart t_lineStart;

/// A line as the trace hands it to the file, "WARN kivd/57 [1234] " and the text, put together on the stack.
using Line = fmt::basic_memory_buffer<char, 512>;

void startLine(int level, int module, bool summary, Line& line) {
    const std::string_view name = summary ? "SUMMARY" : levelName(level);
    const std::string_view start = t_lineStart.of(module);
    appendText(line, name);
    appendText(line, start);
}

/// Runs `write` on the file, and tells the first of a run of failures on the standard error, where the operator of a
/// service that cannot trace looks. The caller holds `g_mutex`.
template <class Write>
void writeToFile(Write write) {
    try {
        write(*g_file);
        g_failed = false;
    } catch (const std::exception& error) {
        if (!std::exchange(g_failed, true)) std::fprintf(stderr, "the trace loses lines: %s\n", error.what());
    }
}

}  // namespace

std::atomic<int> TraceClient::s_lowestLevel{kTraceNothing};

void TraceClient::open(int lowestLevel) {
    {
        const std::lock_guard lock(g_mutex);
        g_file.emplace(kFileName, LogFile::Flushing::kOnRequest);
        s_lowestLevel = lowestLevel;
        setFatalSignalHandlers();
    }
    g_flusher.start(kFlushPeriod, kFlushPeriod, flush);
}

void TraceClient::close() {
    g_flusher.stop();
    const std::lock_guard lock(g_mutex);
    s_lowestLevel = kTraceNothing;
    g_file.reset();
    restoreFatalSignalHandlers();
}

void TraceClient::flush() {
    const std::lock_guard lock(g_mutex);
    if (g_file) writeToFile([](const LogFile& file) { file.flush(); });
}

std::string TraceClient::path() {
    return LogFile::pathOf(kFileName).native();
}

void TraceClient::setSvcAgentName(std::string_view name) {
    const std::lock_guard lock(g_mutex);
    g_agentName = name;
    g_agentNameVersion.fetch_add(1, std::memory_order_release);
}

void TraceClient::trace(int level, int module, std::string_view text, bool summary) {
    Line line;
    startLine(level, module, summary, line);
    appendText(line, text);
    write(level, summary, {line.data(), line.size()});
}

void TraceClient::traceArguments(int level, int module, std::string_view format, fmt::printf_args arguments) {
    Line line;
    startLine(level, module, false, line);
    appendFormatted(line, format, arguments);
    write(level, false, {line.data(), line.size()});
}

void TraceClient::write(int level, bool summary, std::string_view line) {
    const bool flushed = summary || (level >= kTraceError && t_requests == 0);
    const std::lock_guard lock(g_mutex);
    if (!g_file) return;
    if (level >= kTraceError && !summary) t_errorTraced = true;
    writeToFile([&](const LogFile& file) {
        file.write(line);
        if (flushed) file.flush();
    });
}

RequestTrace::RequestTrace() {
    if (t_requests++ == 0) t_errorTraced = false;
}

RequestTrace::~RequestTrace() {
    if (--t_requests == 0 && t_errorTraced) TraceClient::flush();
}

FuncTrace::FuncTrace(std::string_view name) : m_name(name) {
    KIV_DETAIL("%s>> enter", m_name);
}

FuncTrace::~FuncTrace() {
    KIV_DETAIL("%s>> leave", m_name);
}

}  // namespace Oxelkiv
