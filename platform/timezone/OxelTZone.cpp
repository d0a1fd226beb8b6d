#include "platform/timezone/OxelTZone.h"

#include <cstdlib>

#include "platform/os/Clock.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

std::string OxelTZone::getServerTZInfo() {
    const long minutes = localTime().tm_gmtoff / 60;
    return formatText("UTC%s%02d:%02d", minutes < 0 ? "-" : "+", std::abs(minutes) / 60, std::abs(minutes) % 60);
}

std::tm OxelTZone::localTime() {
    const std::time_t now = Clock::current().wallTime();
    std::tm local{};
    tzset();
    localtime_r(&now, &local);
    return local;
}

}  // namespace Oxelkiv
