// Moving NEs and subnets.

#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

// The traits of a move. Both kinds trace the same steps in words of their own; `kMoved` is given the numbers moved and
// refused and the result, `kDone` the new parent, the numbers moved and refused and the result.

struct NEMove : MovedNEs {
    static constexpr char kOperation[] = "NEMgrIntfImpl::MoveNE_Self";
    static constexpr EventClass kEventClass = EventClass::kNE;
    static constexpr auto kCheckAccess = &AccessChecks::checkNEAccessRecursive;
    static constexpr TraceLevel kNothingToMoveLevel = kTraceWarning;
    static constexpr char kNothingToMove[] = "NEMgrIntfImpl::MoveNE_Self>>objDNSeq is empty, return success!";
    static constexpr char kCheckFailed[] = "NEMgrIntfImpl::MoveNE_Self>>checkNEAccessRecursive is error,retcode=%ld";
    static constexpr char kMoveFailed[] = "NEMgrIntfImpl::MoveNE_Self>> MoveNE fail,retcode=%ld!";
    static constexpr char kMoved[] = "NEMgrIntfImpl::MoveNE_Self>> MoveNE kiv success:%ld,fail:%ld!, retcode : %ld";
    static constexpr char kVerdict[] = "NEMgrIntfImpl::MoveNE_Self>>extend MoveNE,retcode=%ld";
    static constexpr char kRefusedOne[] = "NEMgrIntfImpl::MoveNE_Self>>extend MoveNE fail:dn(%s),ret(%d)";
    /// The result of the final push is traced also when it is 0.
    static constexpr bool kTracesEveryPush = true;
    static constexpr char kPushed[] = "NEMgrIntfImpl::MoveNE>> send Move NE evt, evtRetCode:%d";
    static constexpr char kDone[] =
        "NEMgrIntfImpl::MoveNE_Self>> MoveNE to:%s, success count:%ld, fail count:%ld, retcode:%ld";

    int run(const std::string& newParent, const DNVec& requested, Refusals& refused) {
        return NEMgrImpl::Instance()->MoveNE(newParent, requested, *this, refused);
    }
    int extend(ExtendControl& extensions, const std::string& newParent, ResultDescSeq& failures) const {
        return extensions.moveExtendNE(newParent, toSequence<DNSeq>(dns), oldParents, subnets, failures);
    }
    int undo(const DNsByParent& rollBack) const { return NEMgrImpl::Instance()->rollbackMoveNE(rollBack, *this); }
};

struct SubnetMove : MovedSubnets {
    static constexpr char kOperation[] = "SNMgrIntfImpl::MoveSubnet_Self";
    static constexpr EventClass kEventClass = EventClass::kSubnet;
    static constexpr auto kCheckAccess = &AccessChecks::checkSNAccessRecursive;
    static constexpr TraceLevel kNothingToMoveLevel = kTraceError;
    static constexpr char kNothingToMove[] = "SNMgrIntfImpl::MoveSubnet_Self>> objDNSeq is null!";
    static constexpr char kCheckFailed[] = "SNMgrIntfImpl::MoveSubnet_Self>checkSNAccessRecursive error, retcode=%ld";
    static constexpr char kMoveFailed[] = "SNMgrIntfImpl::MoveSubnet_Self>> MoveSubnet fail!, ret code : %ld";
    static constexpr char kMoved[] =
        "SNMgrIntfImpl::MoveSubnet_Self>> MoveSubnet kiv success:%ld,fail:%ld!, retcode : %ld";
    static constexpr char kVerdict[] = "SNMgrIntfImpl::MoveSubnet_Self>>extend MoveSubnet,retcode=%ld";
    static constexpr char kRefusedOne[] = "SNMgrIntfImpl::MoveSubnet_Self>>extend MoveSN fail:dn(%s),ret(%d)";
    static constexpr bool kTracesEveryPush = false;
    /// The NE's words, as operators know them.
    static constexpr char kPushed[] = "SNMgrIntfImpl::MoveSubnet_Self>> send Move NE fail!";
    static constexpr char kDone[] =
        "SNMgrIntfImpl::MoveSubnet>> MoveSubnet to:%s, success count:%ld, fail count:%ld, retcode:%ld";

    int run(const std::string& newParent, const DNVec& requested, Refusals& refused) {
        return SNMgrImpl::Instance()->MoveSubnet(newParent, requested, *this, refused);
    }
    int extend(ExtendControl& extensions, const std::string& newParent, ResultDescSeq& failures) const {
        return extensions.moveExtendSN(newParent, toSequence<DNSeq>(dns), oldParents, failures);
    }
    int undo(const DNsByParent& rollBack) const { return SNMgrImpl::Instance()->rollbackMoveSN(rollBack); }
};

MoveEvt moveEvent(const std::string& newParent, const DNsByParent& oldParents) {
    std::vector<ExtendInfo_C> pairs;
    KIVEvtCommon::mapToDNPairs(oldParents, pairs);
    MoveEvt event;
    event.newParentDN = newParent.c_str();
    convertVectorToSeq(pairs, event.oldInfos);
    return event;
}

template <class Move>
int moveObjects(const std::string& newParent, const DNSeq& requested, ResultDescSeq& results) {
    ReportedRefusals refused(results);
    Move move;
    if (const int result = move.run(newParent, toVector<std::string>(requested), refused)) {
        return refusal(result, Move::kMoveFailed, result);
    }
    int result = refused.outcome();
    KIV_INFO(Move::kMoved, move.dns.size(), refused.size(), result);

    const Announcer events(Move::kEventClass, EventAction::kMove);
    events.sendPartDone<MoveEvt>(moveEvent(newParent, move.oldParents));
    ExtendControl extensions(events.timeTag());
    ResultDescSeq failures;
    if (const int verdict = move.extend(extensions, newParent, failures)) {
        KIV_ERROR(Move::kVerdict, verdict);
        DNVec failed;
        for (const auto& [dn, code] : toVector<ResultDesc_C>(failures)) {
            KIV_ERROR(Move::kRefusedOne, dn, code);
            failed.push_back(dn);
        }
        refused.append(failures);
        DNsByParent rollBack;
        NEMgrImpl::filterExtendResult(failed, move.dns, move.oldParents, rollBack);
        DNSet undoing;
        for (const auto& [parent, dns] : rollBack) undoing.insert(dns.begin(), dns.end());
        const UndoOutcome undo = settleUndo(Move::kOperation, move.undo(rollBack), undoing, extensions, refused);
        if (undo.done()) {
            events.sendRolledBack<MoveEvt>(moveEvent(newParent, rollBack));
            result = rc::kExtensionRefused;
        } else if (!undo.inDoubt) {
            // The objects stay where they were moved, and are announced so.
            for (const auto& [parent, dns] : rollBack) {
                move.dns.insert(move.dns.end(), dns.begin(), dns.end());
                auto& moved = move.oldParents[parent];
                moved.insert(moved.end(), dns.begin(), dns.end());
            }
        }
        if (!undo.done()) result = refused.outcome();
    }
    if (!move.dns.empty()) {
        const int pushed = events.sendFinal<MoveEvt>(moveEvent(newParent, move.oldParents));
        if (Move::kTracesEveryPush || pushed != rc::kOk) KIV_ERROR(Move::kPushed, pushed);
    }
    KIV_INFO(Move::kDone, newParent, move.dns.size(), refused.size(), result);
    return result;
}

template <class Move>
int serveMove(const SecurityToken& token, const std::string& newParent, const DNSeq& dns, ResultDescSeq& results,
              int32_t check, bool recursive) {
    return serveChange(Move::kOperation, results, [&] {
        if (dns.length() == 0) {
            KIV_TRACE(Move::kNothingToMoveLevel, kKivModule, Move::kNothingToMove);
            return rc::kOk;
        }
        if (AccessChecks::isChecked(token, check)) {
            if (!recursive && dns.length() > kMaxChangeBatch) {
                return refusal(rc::kTooManyObjects, "%s>>exceed the max length. length=%ld", Move::kOperation,
                               dns.length());
            }
            if (const int result = Move::kCheckAccess(token, dns, results)) {
                return refusal(result, Move::kCheckFailed, result);
            }
        }
        return moveObjects<Move>(newParent, dns, results);
    });
}

}  // namespace

int NEMgrIntfImpl::MoveNE(const SecurityToken& token, const std::string& newParent, const DNSeq& dns,
                          ResultDescSeq& results, int32_t) {
    return MoveNE_Self(token, newParent, dns, results, kCheckAccess, false);
}

int NEMgrIntfImpl::MoveNE_Self(const SecurityToken& token, const std::string& newParent, const DNSeq& dns,
                               ResultDescSeq& results, int32_t check, bool recursive) {
    return serveMove<NEMove>(token, newParent, dns, results, check, recursive);
}

int SNMgrIntfImpl::MoveSubnet(const SecurityToken& token, const std::string& newParent, const DNSeq& dns,
                              ResultDescSeq& results, int32_t) {
    return MoveSubnet_Self(token, newParent, dns, results, kCheckAccess, false);
}

int SNMgrIntfImpl::MoveSubnet_Self(const SecurityToken& token, const std::string& newParent, const DNSeq& dns,
                                   ResultDescSeq& results, int32_t check, bool recursive) {
    return serveMove<SubnetMove>(token, newParent, dns, results, check, recursive);
}

}  // namespace Oxelkiv
