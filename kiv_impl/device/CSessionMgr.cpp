#include "kiv_impl/device/CSessionMgr.h"

#include <algorithm>
#include <system_error>

#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/CPingThreadMgr.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

std::string SCmdSession::ToString() const {
    return formatText("SCmdSession:strSessionID(%s)iLifeTime(%d)strCmdInfo(%s)eCmdType(%d)iWantRemoveFlag(%d)",
                      command.strSessionID, iLifeTime, command.strCmdInfo, command.eCmdType,
                      iWantRemoveFlag ? static_cast<int>(iWantRemoveFlag->load()) : -1);
}

int CSessionMgr::Init(const SConfPara& limits) {
    {
        const std::lock_guard lock(m_mutex);
        m_limits = limits;
    }
    try {
        m_timer.start({}, std::chrono::seconds(limits.sessionCtrlTime), [this] { ReduceLifeTime(); });
        return rc::kOk;
    } catch (const std::system_error&) {
        KIV_WARN("CSessionMgr::Init>>Failed to start thead in CSessionMgr::Init!");
        return rc::kFailed;
    }
}

CSessionMgr::~CSessionMgr() {
    MarkAllOverTime();
    if (CPingThreadMgr* workers = CPingThreadMgr::existing()) workers->WaitForWorkers();
}

std::list<SCmdSession>::iterator CSessionMgr::find(const SCmdInfo_C& command) {
    return std::ranges::find(m_sessions, command, &SCmdSession::command);
}

int CSessionMgr::AddSession(SCmdSession& session) {
    const std::lock_guard lock(m_mutex);
    if (find(session.command) != m_sessions.end()) {
        KIV_WARN("CSessionMgr::AddSession>>AddSession: Session(%s) exists.", session.ToString());
        return rc::kSessionExists;
    }
    if (std::ssize(m_sessions) >= m_limits.maxSession) {
        KIV_WARN("CSessionMgr::AddSession>>AddSession: too many sessions(%d).", m_sessions.size());
        return rc::kSessionTableFull;
    }
    session.iLifeTime = m_limits.sessionLifeTime;
    m_sessions.push_back(session);
    return rc::kOk;
}

void CSessionMgr::SetSessionWantRemoveStatus(const SCmdInfo_C& command, SessionFlag status) {
    const std::lock_guard lock(m_mutex);
    if (const auto session = find(command); session != m_sessions.end()) {
        *session->iWantRemoveFlag = status;
    } else {
        KIV_WARN(
            "CSessionMgr::SetSessionWantRemoveStatus>>Session not "
            "find.[strSessionID(%s),eCmdType(%d),strCmdInfo(%s)]not found.iWantRemoveFlag(%d).",
            command.strSessionID, command.eCmdType, command.strCmdInfo, static_cast<int>(status));
    }
}

void CSessionMgr::ResetSessionOverTime(const SCmdInfo_C& command) {
    const std::lock_guard lock(m_mutex);
    if (const auto session = find(command); session != m_sessions.end()) {
        session->iLifeTime = m_limits.sessionLifeTime;
        KIV_ERROR("CSessionMgr::ResetSessionOverTime>>SCmdSession(%s) reset.", session->ToString());
    } else {
        KIV_ERROR("CSessionMgr::ResetSessionOverTime>>SCmdSession(%s) not find.",
                  SCmdSession::named(command).ToString());
    }
}

void CSessionMgr::DeleteSession(const SCmdInfo_C& command) {
    const std::lock_guard lock(m_mutex);
    if (const auto session = find(command); session != m_sessions.end()) {
        *session->iWantRemoveFlag = SessionFlag::kStopWanted;
        KIV_ERROR("CSessionMgr::DeleteSession>>SCmdSession(%s) removed!", session->ToString());
        m_sessions.erase(session);
    } else {
        KIV_ERROR("CSessionMgr::DeleteSession>>SCmdSession(%s) not find!", SCmdSession::named(command).ToString());
    }
}

void CSessionMgr::ReduceLifeTime() {
    const std::lock_guard lock(m_mutex);
    for (SCmdSession& session : m_sessions) {
        session.iLifeTime -= m_limits.sessionCtrlTime;
        if (session.iLifeTime < 0) {
            *session.iWantRemoveFlag = SessionFlag::kOverTime;
            KIV_WARN("CSessionMgr::ReduceLifeTime>>ReduceLifeTime:SCmdSession(%s) OVER_TIME.", session.ToString());
        }
    }
}

void CSessionMgr::MarkAllOverTime() {
    const std::lock_guard lock(m_mutex);
    for (SCmdSession& session : m_sessions) *session.iWantRemoveFlag = SessionFlag::kOverTime;
}

}  // namespace Oxelkiv
