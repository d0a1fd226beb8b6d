#include "kiv_impl/persistence/SyncCleaner.h"

#include <system_error>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/db/KivTimeCounter.h"
#include "platform/settings/Setting.h"
#include "platform/timezone/OxelTZone.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

struct ScheduleSetting {
    const char* name;
    int32_t fallback;
    int32_t lowest;
    int32_t highest;

    int32_t readFrom(const std::map<std::string, std::string>& group) const {
        const auto found = group.find(name);
        const int32_t value = found != group.end() ? toInt32(found->second) : fallback;
        if (value >= lowest && value <= highest) return value;
        KIV_WARN("SyncCleaner::initSyncHour>>%s(%d) isn't valid, so use %d.", name, value, fallback);
        return fallback;
    }
};

constexpr ScheduleSetting kHour = {"time_hour", 24, 0, 24};
constexpr ScheduleSetting kDays = {"cycle_day", 1, 1, 36500};

}  // namespace

int SyncCleaner::startWork() {
    initSyncHour();
    try {
        m_timer.start(m_delay, m_interval, handle_timeout);
    } catch (const std::system_error&) {
        KIV_ERROR("SyncCleaner::startWork>> active fail!");
        return rc::kFailed;
    }
    const std::tm now = OxelTZone::localTime();
    KIV_INFO("SyncCleaner::startWork>> time is : %ld::%ld::%ld", now.tm_hour, now.tm_min, now.tm_sec);
    return rc::kOk;
}

int SyncCleaner::stopWork() {
    m_timer.stop();
    return rc::kOk;
}

void SyncCleaner::initSyncHour() {
    using namespace std::chrono;
    std::map<std::string, std::string> group;
    if (Setting::instance()->getGroupParams("/oxel/kiv/syncCleanTime", group) != 0) {
        KIV_ERROR("SyncCleaner::initSyncHour>>setting's getGroupParams fail!");
        return;
    }
    const std::tm now = OxelTZone::localTime();
    m_delay = hours(kHour.readFrom(group)) - hours(now.tm_hour) - minutes(now.tm_min);
    if (m_delay < seconds::zero()) m_delay += days(1);
    m_interval = days(kDays.readFrom(group));
    KIV_INFO("SyncCleaner::initSyncHour>>m_interval(%d)m_delay(%d)", m_interval.count(), m_delay.count());
}

void SyncCleaner::handle_timeout() {
    const KivTimeCounter counter("SyncCleaner::handle_timeout", kKivModule);
    KIVUtils::clearBulkSyncData();
}

}  // namespace Oxelkiv
