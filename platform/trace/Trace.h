#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/util/Text.h"

namespace Oxelkiv {

/// The service's number with the trace client and the connection pool.
inline constexpr int kKivModule = 57;

enum TraceLevel : int { kTraceDetail = 1, kTraceDebug = 2, kTraceInfo = 3, kTraceWarning = 4, kTraceError = 5 };

/// The trace log, `log/trace.log`. Nothing is traced until the container opens it. Lines are held in memory and reach
/// the file at the end of a request that traced an error (see `RequestTrace`), with each error outside a request, at
/// least once a second (by the current `Clock`), at `close`, and when the process ends on a fatal signal. Thread-safe.
class TraceClient {
public:
    /// Traces `lowestLevel` and above from now on; throws `std::exception` when the file cannot be opened. The first
    /// open sets the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, which write what is held and hand the
    /// signal on to the handlers that were there before.
    static void open(int lowestLevel);
    /// Writes what is held and closes the file, and puts back the handlers of the fatal signals.
    static void close();

    /// Writes what is held now.
    static void flush();

    /// Where the file lies, for an operator who is to look into it.
    static std::string path();

    /// Names the service in every later line.
    static void setSvcAgentName(std::string_view name);

    static bool checkValid(int level, int /*module*/) { return level >= s_lowestLevel.load(std::memory_order_relaxed); }

    /// `summary` marks a line that is meant for the operator rather than the developer.
    static void trace(int level, int module, std::string_view text, bool summary = false);
    /// Traces the `formatText` of `format` and `args`.
    template <class... Args>
    static void traceFormat(int level, int module, std::string_view format, const Args&... args) {
        traceArguments(level, module, format, fmt::make_printf_args(args...));
    }

private:
    static void traceArguments(int level, int module, std::string_view format, fmt::printf_args arguments);
    /// Hands a whole line to the file.
    static void write(int level, bool summary, std::string_view line);

    static std::atomic<int> s_lowestLevel;
};

/// Lives for one request on its thread. The error lines that the request traces are held with the others, and reach
/// the file when its outermost `RequestTrace` ends: a request that traces many errors writes them in a few calls.
class RequestTrace {
public:
    RequestTrace();
    ~RequestTrace();
    RequestTrace(const RequestTrace&) = delete;
    RequestTrace& operator=(const RequestTrace&) = delete;
};

/// Traces entering and leaving a function at the detail level. The name must outlive the object.
class FuncTrace {
public:
    explicit FuncTrace(std::string_view name);
    ~FuncTrace();
    FuncTrace(const FuncTrace&) = delete;
    FuncTrace& operator=(const FuncTrace&) = delete;

private:
    std::string_view m_name;
};

}  // namespace Oxelkiv

/// Traces a `formatText` format. The arguments are not evaluated when the level is off.
#define KIV_TRACE(level, module, ...)                                        \
    do {                                                                     \
        if (::Oxelkiv::TraceClient::checkValid(level, module)) [[unlikely]]  \
            ::Oxelkiv::TraceClient::traceFormat(level, module, __VA_ARGS__); \
    } while (false)

#define KIV_ERROR(...) KIV_TRACE(::Oxelkiv::kTraceError, ::Oxelkiv::kKivModule, __VA_ARGS__)
#define KIV_WARN(...) KIV_TRACE(::Oxelkiv::kTraceWarning, ::Oxelkiv::kKivModule, __VA_ARGS__)
#define KIV_INFO(...) KIV_TRACE(::Oxelkiv::kTraceInfo, ::Oxelkiv::kKivModule, __VA_ARGS__)
#define KIV_DEBUG(...) KIV_TRACE(::Oxelkiv::kTraceDebug, ::Oxelkiv::kKivModule, __VA_ARGS__)
#define KIV_DETAIL(...) KIV_TRACE(::Oxelkiv::kTraceDetail, ::Oxelkiv::kKivModule, __VA_ARGS__)
