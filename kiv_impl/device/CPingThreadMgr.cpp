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

bool isWanted(const SCmdSession& session) {
    return !OxelIsExit() && *session.iWantRemoveFlag == SessionFlag::kRun;
}

/// Keeps the session in the table and calls `relayLine` whenever the program has output, until that sets the
/// result's code or end flag, or the session is no longer wanted. Ends the program.
template <class RelayLine>
void follow(SCmdSession& session, PingProgram& program, SCmdResult_C& result, RelayLine relayLine) {
    const ScopeExit endProgram([&] { program.Fini(); });
    if (result.iRetCode == rc::kOk) result.iRetCode = CSessionMgr::Instance()->AddSession(session);
    if (result.iRetCode != rc::kOk) return;
    const ScopeExit leaveTable([&] { CSessionMgr::Instance()->DeleteSession(session.command); });

    while (isWanted(session)) {
        if (!program.WaitForOutput(kFlagCheckPeriod) || !isWanted(session)) continue;
        relayLine();
        if (result.iRetCode != rc::kOk || result.iEndFlag != 0) return;
    }
    if (*session.iWantRemoveFlag == SessionFlag::kOverTime) result.iRetCode = rc::kSessionOverTime;
}

/// Every line of the program is one event.
void PingWorker(SCmdSession& session, SCmdResult_C& result) {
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
void TracertWorker(SCmdSession& session, SCmdResult_C& result) {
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

void Run(const SCmdInfo_C& command) {
    SCmdSession session{command};
    SCmdResult_C result{command.strSessionID, command.eCmdType, command.strCmdInfo};
    if (command.eCmdType == kCmdTracert) {
        TracertWorker(session, result);
    } else {
        PingWorker(session, result);
    }
    if (result.iRetCode != rc::kOk || result.iEndFlag != 0) KIVEvtCommon::sendKIVCmdResultEvent(result);
}

}  // namespace

int CPingThreadMgr::ActivePingWorker(const SCmdInfo_C& command) {
    if (m_workers.spawn([command] { Run(command); })) return rc::kOk;
    KIV_ERROR("CPingThreadMgr::ActivePingWorker>>spawn fail");
    return rc::kFailed;
}

}  // namespace Oxelkiv
