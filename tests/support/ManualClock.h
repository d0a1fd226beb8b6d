#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/os/Clock.h"

namespace Oxelkiv::test {

/// The current clock while it lives; it moves only when told to. Declare it before whatever starts threads.
class ManualClock : public Clock {
public:
    /// The default is 2030-01-15 12:00:00 UTC.
    explicit ManualClock(std::time_t wallTime = 1894708800);
    ~ManualClock() override;

    void advance(Duration duration);

    /// Sleeps up to this length end at once from now on, without moving the clock.
    void skipSleepsUpTo(Duration duration);

    /// Waits until at least `count` threads sleep towards a time that has not come. After `advance`, that tells that
    /// the timers which were due have done their work.
    void waitForSleepers(size_t count);

    TimePoint now() override;
    std::time_t wallTime() override;
    bool sleepUntil(TimePoint deadline, const std::stop_token& stop) override;

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    const std::time_t m_wallStart;
    TimePoint m_now;
    Duration m_skipped{};
    std::multiset<TimePoint> m_deadlines;
};

}  // namespace Oxelkiv::test
