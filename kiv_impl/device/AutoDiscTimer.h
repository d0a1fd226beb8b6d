#pragma once

#include <chrono>
#include <functional>

#include "platform/os/ThreadGroup.h"
#include "platform/os/TimerTask.h"

namespace Oxelkiv {

/// Starts the period discovery at the stored local time of day and then once per configured interval, each time on
/// a thread of its own. The owner serialises the calls; they read and write `KIVUtils::m_Disc_StartTime`.
class AutoDiscTimer {
public:
    explicit AutoDiscTimer(std::function<void()> run) : m_run(std::move(run)) {}

    /// Reads the stored start time and schedules the timer. Returns 0, or rc::kFailed with nothing scheduled.
    int startWork();
    /// Cancels the timer; a run that it started goes on.
    void cancelWork();
    /// Cancels the timer and waits for the runs that it started.
    void stopWork();

    bool isScheduled() const { return m_timer.isScheduled(); }

private:
    int initAutoTimer();
    void handle_timeout();

    const std::function<void()> m_run;
    std::chrono::seconds m_firstDelay{};
    std::chrono::seconds m_interval{};
    ThreadGroup m_runs;
    TimerTask m_timer;
};

}  // namespace Oxelkiv
