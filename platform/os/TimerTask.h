#pragma once

#include <functional>
#include <thread>

#include "platform/os/Clock.h"

namespace Oxelkiv {

/// A thread that runs an action after a first delay and then once per period, by the current `Clock`. Periods that
/// were missed are not made up for. The owner serialises the calls, and makes none from inside the action.
class TimerTask {
public:
    /// Replaces the schedule, if there is one. An exception that leaves the action is traced and the timer goes on.
    void start(Clock::Duration firstDelay, Clock::Duration period, std::function<void()> action);

    /// Waits for a running action. The destructor does the same.
    void stop() { m_thread = {}; }

    bool isScheduled() const { return m_thread.joinable(); }

private:
    std::jthread m_thread;
};

}  // namespace Oxelkiv
