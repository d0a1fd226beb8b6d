#include "kiv_impl/device/PingProgram.h"

#include <system_error>

#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/CIPScopeIDManager.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

std::recursive_mutex g_spawnMutex;

int PingProgram::start(const char* operation, int traceLevel, std::vector<std::string> command,
                       const std::string& address) {
    const std::string target = CIPScopeIDManager::Instance()->printWithZone(address);
    if (target.empty()) {
        KIV_TRACE(traceLevel, kKivModule, "%s>>Invalid IP in init os ping!", operation);
        return rc::kFailed;
    }
    command.insert(command.end(), {"--", target});

    const std::scoped_lock lock(g_spawnMutex);
    int error = 0;
    m_child = ChildProcess::start(command, error);
    if (!m_child) {
        KIV_TRACE(traceLevel, kKivModule, "%s>>Failed to init os ping!", operation);
        KIV_ERROR("%s>>cannot start %s: %s", operation, command.front(), std::generic_category().message(error));
        return rc::kFailed;
    }
    KIV_INFO("%s>>exec: %s", operation, join(command, " "));
    return rc::kOk;
}

void PingProgram::collect(std::list<std::string>& lines, const std::string& line) {
    if (const auto text = trimmed(line); !text.empty()) {
        lines.emplace_back(text);
    }
}

}  // namespace Oxelkiv
