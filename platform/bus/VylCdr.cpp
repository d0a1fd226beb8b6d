#include "platform/bus/VylCdr.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/settings/Setting.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

OutParamSeq isInAdminGroups(const VylCdr::Arguments& arguments) {
    const int32_t user = std::any_cast<const Oxelsm::UserName&>(arguments.at(0)).userID;
    std::vector<std::string> administrators;
    Setting::instance()->getParamList("/oxel/security/administrators", administrators);
    const bool listed =
        std::ranges::any_of(administrators, [user](const std::string& id) { return parseInteger(id) == user; });
    return {0, {listed}};
}

std::mutex g_routesMutex;
std::map<int, VylCdr::Handler> g_routes = {{CMD_SM_UserManager_isInAdminGroups, isInAdminGroups}};

VylCdr::Handler handlerOf(int command) {
    const std::lock_guard lock(g_routesMutex);
    const auto found = g_routes.find(command);
    return found != g_routes.end() ? found->second : nullptr;
}

}  // namespace

int VylCdr::invoke(const VylInvokeParam& /*destination*/, int command, const Arguments& arguments,
                   OutParamSeq& answer) {
    const Handler handler = handlerOf(command);
    if (!handler) {
        return kNoRoute;
    }
    answer = handler(arguments);
    return 0;
}

VylCdr::Handler VylCdr::route(int command, Handler handler) {
    const std::lock_guard lock(g_routesMutex);
    return std::exchange(g_routes[command], std::move(handler));
}

}  // namespace Oxelkiv
