#pragma once

#include "kiv_impl/core/Records.h"
#include "platform/os/ThreadGroup.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The workers of the command sessions: one thread each, which runs the program and sends its output as events until
/// the program ends, the session's flag is set or the platform exits.
///
/// A session that cannot start, whose ping ends or that runs over time sends a last event with the code; a tracert
/// that completes, one with the end flag. By then the session has left the table, so it can be started again.
/// Thread-safe; callers hold no lock.
class CPingThreadMgr : public Singleton<CPingThreadMgr> {
public:
    /// Waits for the workers; `CSessionMgr::DestroyInstance` is what tells them to end.
    static void DestroyInstance() { destroy(); }

    /// Adds the session of a continuous ping or a tracert and starts its worker. Returns 0, also when the table
    /// refuses the session, which an event tells; rc::kFailed without a thread.
    int ActivePingWorker(const SCmdInfo_C& command);

    void WaitForWorkers() { m_workers.wait(); }

private:
    ThreadGroup m_workers;
};

}  // namespace Oxelkiv
