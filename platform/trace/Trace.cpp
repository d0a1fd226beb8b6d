#include "platform/trace/Trace.h"

#include <unistd.h>

#include <limits>
#include <mutex>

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

const char* levelName(int level) {
    switch (level) {
        case kTraceDetail: return "DETAIL";
        case kTraceDebug: return "DEBUG";
        case kTraceInfo: return "INFO";
        case kTraceWarning: return "WARN";
        default: return "ERROR";
    }
}

}  // namespace

std::atomic<int> TraceClient::s_lowestLevel{kTraceNothing};

void TraceClient::open(int lowestLevel) {
    {
        const std::lock_guard lock(g_mutex);
        g_file.emplace(kFileName, LogFile::Flushing::kOnRequest);
        s_lowestLevel = lowestLevel;
    }
    g_flusher.start(kFlushPeriod, kFlushPeriod, flush);
}

void TraceClient::close() {
    g_flusher.stop();
    const std::lock_guard lock(g_mutex);
    s_lowestLevel = kTraceNothing;
    g_file.reset();
}

void TraceClient::flush() {
    const std::lock_guard lock(g_mutex);
    if (g_file) g_file->flush();
}

std::string TraceClient::path() {
    return LogFile::pathOf(kFileName).native();
}

void TraceClient::setSvcAgentName(std::string_view name) {
    const std::lock_guard lock(g_mutex);
    g_agentName = name;
}

void TraceClient::trace(int level, int module, std::string_view text, bool summary) {
    const std::lock_guard lock(g_mutex);
    if (!g_file) return;
    static thread_local const pid_t thread = gettid();
    g_file->write(
        fmt::format("{} {}/{} [{}] {}", summary ? "SUMMARY" : levelName(level), g_agentName, module, thread, text));
    if (summary || level >= kTraceError) g_file->flush();
}

FuncTrace::FuncTrace(std::string_view name) : m_name(name) {
    KIV_DETAIL("%s>> enter", m_name);
}

FuncTrace::~FuncTrace() {
    KIV_DETAIL("%s>> leave", m_name);
}

}  // namespace Oxelkiv
