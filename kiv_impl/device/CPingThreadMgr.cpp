#include "kiv_impl/device/CPingThreadMgr.h"

#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/COSPing.h"
#include "kiv_impl/device/COSTracert.h"
#include "kiv_impl/device/CSessionMgr.h"
#include "platform/container/ExitFlag.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

constexpr int kTracertHops = 10;
/// How soon a worker notices its flag while the program is silent.
constexpr std::chrono::milliseconds kFlagCheckPeriod{100};

/// Calls `relayLine` whenever the program has output, until the result has a code or its end flag, or the session is
/// no longer wanted.
template <class RelayLine>
void follow(const SCmdSession& session, PingProgram& program, SCmdResult_C& result, RelayLine relayLine) {
    while (result.iRetCode == rc::kOk && result.iEndFlag == 0) {
        const bool hasOutput = program.WaitForOutput(kFlagCheckPeriod);
        const SessionFlag flag = *session.iWantRemoveFlag;
        if (flag == SessionFlag::kOverTime) result.iRetCode = rc::kSessionOverTime;
        if (flag != SessionFlag::kRun || OxelIsExit()) return;
        if (hasOutput) relayLine();
    }
}

/// Every line of the program is one event.
void PingWorker(const SCmdSession& session, SCmdResult_C& result) {
    COSPing ping;
    result.iRetCode = ping.Init(result.strCmdInfo, COSPing::Mode::kContinuous, 0, {});
    follow(session, ping, result, [&] {
        result.lstOutput.clear();
        result.iRetCode = ping.ReadLines(1);
        if (result.iRetCode != rc::kOk) return;
        ping.GetResultMsg(result.lstOutput);
        KIVEvtCommon::sendKIVCmdResultEvent(result);
    });
    KIV_ERROR("CPingThreadMgr::PingWorker>>SCmdSession(%s)iRet(%d) end!", session.ToString(), result.iRetCode);
}

/// Every event carries the whole output so far.
void TracertWorker(const SCmdSession& session, SCmdResult_C& result) {
    COSTracert tracert;
    result.iRetCode = tracert.Start(result.strCmdInfo, kTracertHops);
    follow(session, tracert, result, [&] {
        KIV_WARN("CPingThreadMgr::TracertWorker>>while: ClientID(%s),CmdType(%ld),CmdInfo(%s).", result.strSessionID,
                 result.eCmdType, result.strCmdInfo);
        const size_t linesSent = result.lstOutput.size();
        result.iRetCode = tracert.ReadLines(result.lstOutput);
        result.iEndFlag = tracert.IsEof() ? 1 : 0;
        if (result.lstOutput.size() > linesSent) KIVEvtCommon::sendKIVCmdResultEvent(result);
    });
}

SCmdResult_C resultOf(const SCmdInfo_C& command, int code) {
    return {command.strSessionID, command.eCmdType, command.strCmdInfo, code};
}

void Run(const SCmdSession& session) {
    SCmdResult_C result = resultOf(session.command, rc::kOk);
    {
        const ScopeExit leaveTable([&] { CSessionMgr::Instance()->DeleteSession(session.command); });
        const auto worker = session.command.eCmdType == kCmdTracert ? TracertWorker : PingWorker;
        worker(session, result);
    }
    if (result.iRetCode != rc::kOk || result.iEndFlag != 0) KIVEvtCommon::sendKIVCmdResultEvent(result);
}

}  // namespace

int CPingThreadMgr::ActivePingWorker(const SCmdInfo_C& command) {
    // Before the worker exists: it may wait seconds for its turn to start the program, and a stop must not get lost.
    SCmdSession session{command};
    if (const int refusal = CSessionMgr::Instance()->AddSession(session); refusal != rc::kOk) {
        KIVEvtCommon::sendKIVCmdResultEvent(resultOf(command, refusal));
        return rc::kOk;
    }
    if (m_workers.spawn([session] { Run(session); })) return rc::kOk;
    KIV_ERROR("CPingThreadMgr::ActivePingWorker>>spawn fail");
    CSessionMgr::Instance()->DeleteSession(command);
    return rc::kFailed;
}

}  // namespace Oxelkiv
