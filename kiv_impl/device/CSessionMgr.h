#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "kiv_impl/core/KIVConfig.h"
#include "kiv_impl/core/Records.h"
#include "platform/os/TimerTask.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Values of `eCmdType`.
inline constexpr int32_t kCmdImmediatePing = 0;
inline constexpr int32_t kCmdContinuousPing = 1;
inline constexpr int32_t kCmdTracert = 2;

/// What a session's worker is asked to do.
enum class SessionFlag { kRun = 0, kStopWanted = 1, kOverTime = 2 };

/// The seconds that a session has before the table takes it.
inline constexpr int32_t kLifeTimeBeforeAdded = 180;

/// One continuous ping or tracert. Sessions are the same when their commands are: ID, type and target.
struct SCmdSession {
    SCmdInfo_C command;
    /// Seconds left; the table sets the configured life time when it takes the session.
    int32_t iLifeTime = kLifeTimeBeforeAdded;
    /// Shared by the table's copy and the worker, which polls it.
    std::shared_ptr<std::atomic<SessionFlag>> iWantRemoveFlag = std::make_shared<std::atomic<SessionFlag>>();

    /// The session that a request names, before any worker has one: it has no flag, which traces as -1.
    static SCmdSession named(const SCmdInfo_C& command) { return {command, kLifeTimeBeforeAdded, nullptr}; }
    std::string ToString() const;
};

/// The table of command sessions, and the timer that counts their life times down. Thread-safe: its mutex guards the
/// table alone and is held for no call out, so callers may hold any lock.
class CSessionMgr : public Singleton<CSessionMgr> {
public:
    /// Takes the limits and starts the timer. Returns 0 or rc::kFailed; without the timer no session runs out.
    int Init(const SConfPara& limits);

    /// Ends every session as over time and waits for the workers.
    static void DestroyInstance() { destroy(); }

    /// Gives the session its life time and keeps a copy. Returns 0, rc::kSessionExists or rc::kSessionTableFull.
    int AddSession(SCmdSession& session);

    /// A command that names no session is only traced.
    void SetSessionWantRemoveStatus(const SCmdInfo_C& command, SessionFlag status);
    /// Keeps a session alive; one that is over time already does not come back.
    void ResetSessionOverTime(const SCmdInfo_C& command);
    /// For whoever added the session, or its worker: everybody else asks it to stop.
    void DeleteSession(const SCmdInfo_C& command);

private:
    friend Singleton;
    CSessionMgr() = default;
    ~CSessionMgr();

    void ReduceLifeTime();
    void MarkAllOverTime();
    /// The caller holds m_mutex.
    std::list<SCmdSession>::iterator find(const SCmdInfo_C& command);

    std::mutex m_mutex;
    std::list<SCmdSession> m_sessions;
    SConfPara m_limits;
    TimerTask m_timer;
};

}  // namespace Oxelkiv
