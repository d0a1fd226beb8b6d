#include "kiv_impl/device/AutoDiscTimer.h"

#include <ctime>
#include <system_error>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/persistence/Database.h"

namespace Oxelkiv {
namespace {

std::tm localTime() {
    const std::time_t now = Clock::current().wallTime();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::chrono::seconds timeOfDay(int32_t hour, int32_t minute, int32_t second) {
    return std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

}  // namespace

int AutoDiscTimer::startWork() {
    if (initAutoTimer() != rc::kOk) {
        KIV_ERROR("initAutoTimer::startWork>> initAutoTimer fail!");
        return rc::kFailed;
    }
    try {
        m_timer.start(m_firstDelay, m_interval, [this] { handle_timeout(); });
    } catch (const std::system_error&) {
        KIV_ERROR("initAutoTimer::startWork>> active fail!");
        return rc::kFailed;
    }
    const std::tm now = localTime();
    KIV_INFO("initAutoTimer::startWork>> time  %ld:%ld:%ld, delay is %d, interval is %d.", now.tm_hour, now.tm_min,
             now.tm_sec, m_firstDelay.count(), m_interval.count());
    return rc::kOk;
}

int AutoDiscTimer::initAutoTimer() {
    std::string& startTime = KIVUtils::m_Disc_StartTime;
    int32_t intervalDays = KIVUtils::m_Disc_Interval;
    const int code = withConnection("AutoDiscTimer::initAutoTimer", [&](SAPooledConnection& conn) {
        const int read = CDBManagerAutoDisc::Instance()->getAutoDiscTimer(startTime, intervalDays, conn);
        if (read != rc::kOk) KIV_ERROR("AutoDiscTimer::initAutoTimer>> getAutoDiscTimer fail!,retcode=%ld", read);
    });
    if (code != rc::kOk) return code;

    std::vector<std::string> parts;
    KIVUtils::strSplit(startTime, parts, ':');
    if (parts.size() < 3) {
        KIV_ERROR("AutoDiscTimer::initAutoTimer>> getAutoDiscTimer fail!, the timer(%s) is error!", startTime);
        return rc::kBadPeriodSettings;
    }
    const std::tm now = localTime();
    m_firstDelay = timeOfDay(toInt32(parts[0]), toInt32(parts[1]), toInt32(parts[2])) -
                   timeOfDay(now.tm_hour, now.tm_min, now.tm_sec);
    if (m_firstDelay.count() < 0) m_firstDelay += std::chrono::days(1);
    m_interval = std::chrono::days(intervalDays);
    return rc::kOk;
}

void AutoDiscTimer::handle_timeout() {
    if (!m_runs.spawn(m_run)) KIV_ERROR("AutoDiscTimer::handle_timeout>> fail, retcode= %ld.", rc::kFailed);
}

void AutoDiscTimer::cancelWork() {
    m_timer.stop();
    KIV_INFO("initAutoTimer::cancelWork>> timer stopped!");
}

void AutoDiscTimer::stopWork() {
    m_timer.stop();
    m_runs.wait();
}

}  // namespace Oxelkiv
