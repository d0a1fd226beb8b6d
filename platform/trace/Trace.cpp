#include "platform/trace/Trace.h"

#include <unistd.h>

#include <limits>
#include <mutex>

#include "platform/trace/LogFile.h"

namespace Oxelkiv {
namespace {

constexpr int kTraceNothing = std::numeric_limits<int>::max();
constexpr char kFileName[] = "trace.log";

std::mutex g_mutex;
std::optional<LogFile> g_file;
std::string g_agentName = "-";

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
    const std::lock_guard lock(g_mutex);
    g_file.emplace(kFileName);
    s_lowestLevel = lowestLevel;
}

void TraceClient::close() {
    const std::lock_guard lock(g_mutex);
    s_lowestLevel = kTraceNothing;
    g_file.reset();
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
    g_file->write(
        fmt::format("{} {}/{} [{}] {}", summary ? "SUMMARY" : levelName(level), g_agentName, module, gettid(), text));
}

FuncTrace::FuncTrace(std::string_view name) : m_name(name) {
    KIV_DETAIL("%s>> enter", m_name);
}

FuncTrace::~FuncTrace() {
    KIV_DETAIL("%s>> leave", m_name);
}

}  // namespace Oxelkiv
