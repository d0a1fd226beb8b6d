#pragma once

#include <chrono>

#include "platform/os/TimerTask.h"

namespace Oxelkiv {

/// Runs the scheduled trim of the journal on a thread of its own: first at the hour that the settings give, then every
/// so many days. Started and stopped on the container's thread; destroying it stops it too.
class SyncCleaner {
public:
    /// `rc::kFailed` when the thread cannot be started.
    int startWork();

    /// Waits for a trim that is running. Always succeeds.
    int stopWork();

private:
    void initSyncHour();
    static void handle_timeout();

    std::chrono::seconds m_delay{0};
    std::chrono::seconds m_interval = std::chrono::days(1);
    TimerTask m_timer;
};

}  // namespace Oxelkiv
