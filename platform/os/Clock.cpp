/*
 * Gives access to one replaceable clock, held in an atomic pointer that is never null, and
 * implements the machine's own time and interruptible sleep.
 */
#include "platform/os/Clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Oxelkiv {
namespace {

Clock g_machineClock;
std::atomic<Clock*> g_clock{&g_machineClock};

}  // namespace

Clock& Clock::current() {
    return *g_clock;
}

void Clock::install(Clock* clock) {
    g_clock = clock ? clock : &g_machineClock;
}

Clock::TimePoint Clock::now() {
    return std::chrono::steady_clock::now();
}

std::time_t Clock::wallTime() {
    return std::time(nullptr);
}

bool Clock::sleepUntil(TimePoint deadline, const std::stop_token& stop) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up resumes the wait; only the deadline or a
    // stop request ends it.
    std::condition_variable_any().wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace Oxelkiv
