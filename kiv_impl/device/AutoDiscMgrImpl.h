#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kiv_impl/core/Records.h"
#include "kiv_impl/device/AutoDiscTimer.h"
#include "platform/os/ThreadGroup.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

struct SecurityToken;

/// Starts, stops and configures discovery, and owns the period timer. At most one on-demand run and one period run
/// are active at a time, each independent of the other. Thread-safe. User IDs serve the history and the traces:
/// anybody may stop anybody's run.
class AutoDiscMgrImpl : public Singleton<AutoDiscMgrImpl> {
public:
    /// Schedules the period discovery. After a failure it stays off until settings are stored.
    int StartTimer();

    /// Refuses further runs with rc::kFailed, stops the timer and the active runs, and waits for them. They use the
    /// SNMP environment, the plug-ins and the database, which must outlive this call.
    void ShutDown();

    /// Starts a run on a thread of its own, after a stopped one has ended; its results are events.
    /// Returns 0, rc::kDiscRunning, rc::kDiscBadRange for a request without ranges, or rc::kFailed.
    int StartAutoDisc(int32_t userID, const AutoDiscovParam_C& request);
    /// Runs the period discovery on the calling thread and returns its result; rc::kPeriodDiscRunning while another
    /// one has not ended, even if it was asked to stop.
    int StartPeriodAutoDisc();

    /// Each asks the run to stop and gives it a moment to notice. A probe under way is finished first.
    static void StopAutoDisc(int32_t userID);
    static void StopPeriodAutoDisc(int32_t userID);

    static int SetAutoDiscCfg(int32_t userID, const AutoDiscCfgPara_C& configuration);
    /// Stores the settings, audits that and reschedules the timer. An invalid start time is replaced by the one in
    /// use, and an owner of 0 by the caller.
    int SetPeriodAutoDiscCfg(const SecurityToken& token, int32_t userID, AutoDiscovInfo_C settings);

    /// Relays a client's report as an event and returns the result of sending it.
    static int ReceiveAutoCreateResult(const AutoCreateResult_C& result);

private:
    friend Singleton;
    AutoDiscMgrImpl();
    ~AutoDiscMgrImpl() { ShutDown(); }

    /// Only tried, never waited for, by requests: it lets one on-demand start through at a time.
    std::mutex m_startMutex;

    /// Guards the members below and the setting of the running flags.
    std::mutex m_runMutex;
    std::condition_variable m_periodRunEnded;
    bool m_periodRunActive = false;
    bool m_shuttingDown = false;
    ThreadGroup m_onDemandRun;

    /// Guards the timer and `KIVUtils::m_Disc_StartTime`, and keeps both in step with the stored settings.
    std::mutex m_timerMutex;
    AutoDiscTimer m_timer;
};

}  // namespace Oxelkiv
