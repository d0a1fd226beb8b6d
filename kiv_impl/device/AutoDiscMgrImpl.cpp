#include "kiv_impl/device/AutoDiscMgrImpl.h"

#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/KIVLogMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/AutoDiscMaster.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

constexpr std::chrono::milliseconds kStopGrace{200};

void stopRun(const char* operation, std::atomic<bool>& running, int32_t userID) {
    KIV_INFO("AutoDiscMgrImpl::%s>>start! userID:%ld.", operation, userID);
    running = false;
    Clock::current().sleepFor(kStopGrace);
    KIV_INFO("AutoDiscMgrImpl::%s>>end! userID:%ld.", operation, userID);
}

int refuseStart(const char* reason, int code) {
    KIV_ERROR("AutoDiscMgrImpl::StartAutoDisc>>%s, retcode= %ld.", reason, code);
    return code;
}

}  // namespace

AutoDiscMgrImpl::AutoDiscMgrImpl() : m_timer([this] { StartPeriodAutoDisc(); }) {}

int AutoDiscMgrImpl::StartTimer() {
    const std::lock_guard lock(m_timerMutex);
    return m_timer.startWork();
}

void AutoDiscMgrImpl::ShutDown() {
    {
        std::unique_lock lock(m_runMutex);
        m_shuttingDown = true;
        g_autoDiscRunning = false;
        g_periodDiscRunning = false;
        m_periodRunEnded.wait(lock, [this] { return !m_periodRunActive; });
    }
    const std::scoped_lock lock(m_startMutex, m_timerMutex);
    m_timer.stopWork();
    m_onDemandRun.wait();
}

int AutoDiscMgrImpl::StartAutoDisc(int32_t userID, const AutoDiscovParam_C& request) {
    KIV_INFO("AutoDiscMgrImpl::StartAutoDisc>>start, userID:%ld.", userID);
    if (g_autoDiscRunning) return refuseStart("autodisc busy", rc::kDiscRunning);
    if (request.oIPAddrSegSet.empty()) return refuseStart("need to autodisc ipset is empty", rc::kDiscBadRange);
    const std::unique_lock starting(m_startMutex, std::try_to_lock);
    if (!starting || g_autoDiscRunning) return refuseStart("autodisc busy", rc::kDiscRunning);

    // A run that was asked to stop would take the new flag for its own.
    m_onDemandRun.wait();

    const std::lock_guard lock(m_runMutex);
    g_autoDiscRunning = !m_shuttingDown;
    if (m_shuttingDown || !m_onDemandRun.spawn([=] { AutoDiscMaster().StartAutoDisc(userID, request); })) {
        g_autoDiscRunning = false;
        return refuseStart("autodisc fail", rc::kFailed);
    }
    KIV_INFO("AutoDiscMgrImpl::StartAutoDisc>>autodisc start finish, retcode= %ld.", rc::kOk);
    return rc::kOk;
}

int AutoDiscMgrImpl::StartPeriodAutoDisc() {
    KIV_INFO("AutoDiscMgrImpl::StartPeriodAutoDisc>>start!");
    {
        const std::lock_guard lock(m_runMutex);
        if (m_shuttingDown) return refuseStart("timedisc fail", rc::kFailed);
        if (m_periodRunActive) return refuseStart("timedisc busy", rc::kPeriodDiscRunning);
        m_periodRunActive = true;
        g_periodDiscRunning = true;
    }
    const ScopeExit ended([this] {
        KIV_INFO("AutoDiscMgrImpl::StartPeriodAutoDisc>>end!");
        const std::lock_guard lock(m_runMutex);
        m_periodRunActive = false;
        m_periodRunEnded.notify_all();
    });
    return AutoDiscMaster().StartPeriodAutoDisc();
}

void AutoDiscMgrImpl::StopAutoDisc(int32_t userID) {
    stopRun("StopAutoDisc", g_autoDiscRunning, userID);
}

void AutoDiscMgrImpl::StopPeriodAutoDisc(int32_t userID) {
    stopRun("StopPeriodAutoDisc", g_periodDiscRunning, userID);
}

int AutoDiscMgrImpl::SetAutoDiscCfg(int32_t userID, const AutoDiscCfgPara_C& configuration) {
    return AutoDiscMaster::SetAutoDiscCfg(configuration, userID);
}

int AutoDiscMgrImpl::SetPeriodAutoDiscCfg(const SecurityToken& token, int32_t userID, AutoDiscovInfo_C settings) {
    KIV_INFO("AutoDiscMgrImpl::SetPeriodAutoDiscCfg>>start! userID:%ld.", userID);
    const std::lock_guard lock(m_timerMutex);
    if (!KIVUtils::isValidTime(settings.strTime)) {
        settings.strTime = KIVUtils::m_Disc_StartTime;
        KIV_WARN("AutoDiscMgrImpl::SetPeriodAutoDiscCfg>>startTime invalid, use default time:%s.", settings.strTime);
    }
    if (settings.iUserID == 0) settings.iUserID = userID;
    KIV_INFO("AutoDiscMgrImpl::SetPeriodAutoDiscCfg>> use id =%ld", settings.iUserID);

    if (const int code = AutoDiscMaster::SetPeriodAutoDiscCfg(settings); code != rc::kOk) {
        KIV_ERROR("AutoDiscMgrImpl::SetPeriodAutoDiscCfg>> SetPeriodAutoDiscPara fail!,retcode=%ld", code);
        return code;
    }
    KIVLogMgr::WritePerioDiscLog(token, KIVLogMgr::kSetPeriodDiscovery, settings, rc::kOk);
    if (settings.strTime != KIVUtils::m_Disc_StartTime || !m_timer.isScheduled()) {
        m_timer.cancelWork();
        m_timer.startWork();
    }
    KIV_INFO("AutoDiscMgrImpl::SetPeriodAutoDiscCfg>>end! userID:%ld.", userID);
    return rc::kOk;
}

int AutoDiscMgrImpl::ReceiveAutoCreateResult(const AutoCreateResult_C& result) {
    KIV_INFO("AutoDiscMgrImpl::ReceiveAutoCreateResult>>start! ");
    const int code = KIVEvtCommon::sendAutoCreateResultEvent(result);
    KIV_INFO("AutoDiscMgrImpl::ReceiveAutoCreateResult>>end! nRet:%d.", code);
    return code;
}

}  // namespace Oxelkiv
