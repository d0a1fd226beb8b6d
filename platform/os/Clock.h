#pragma once

#include <chrono>
#include <ctime>
#include <stop_token>

namespace Oxelkiv {

/// Where the service reads the time and waits for it. The base class is the machine's clock; a test installs its own.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    static Clock& current();

    /// Null restores the machine's clock. A clock must outlive the threads that use it.
    static void install(Clock* clock);

    virtual ~Clock() = default;

    /// Time that only goes forward, for ages and deadlines.
    virtual TimePoint now();

    /// Seconds since 1970, for dates and times of day.
    virtual std::time_t wallTime();

    /// False when a stop was requested, before or during the sleep.
    virtual bool sleepUntil(TimePoint deadline, const std::stop_token& stop);
    bool sleepFor(Duration duration, const std::stop_token& stop = {}) { return sleepUntil(now() + duration, stop); }
};

}  // namespace Oxelkiv
