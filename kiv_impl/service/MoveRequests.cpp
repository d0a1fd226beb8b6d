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

struct NEMove : MovedNEs {
    static constexpr char kOperation[] = "NEMgrIntfImpl::MoveNE_Self";
    static constexpr EventClass kEventClass = EventClass::kNE;
    static constexpr auto kCheckAccess = &AccessChecks::checkNEAccessRecursive;

    int run(const std::string& newParent, const DNVec& requested, Refusals& refused) {
        return NEMgrImpl::Instance()->MoveNE(newParent, requested, *this, refused);
    }
    int extend(ExtendControl& extensions, const std::string& newParent, ResultDescSeq& failures) const {
        return extensions.moveExtendNE(newParent, toSequence<DNSeq>(dns), oldParents, subnets, failures);
    }
    void undo(const DNsByParent& rollBack) const { NEMgrImpl::Instance()->rollbackMoveNE(rollBack, *this); }
};

struct SubnetMove : MovedSubnets {
    static constexpr char kOperation[] = "SNMgrIntfImpl::MoveSubnet_Self";
    static constexpr EventClass kEventClass = EventClass::kSubnet;
    static constexpr auto kCheckAccess = &AccessChecks::checkSNAccessRecursive;

    int run(const std::string& newParent, const DNVec& requested, Refusals& refused) {
        return SNMgrImpl::Instance()->MoveSubnet(newParent, requested, *this, refused);
    }
    int extend(ExtendControl& extensions, const std::string& newParent, ResultDescSeq& failures) const {
        return extensions.moveExtendSN(newParent, toSequence<DNSeq>(dns), oldParents, failures);
    }
    void undo(const DNsByParent& rollBack) const { SNMgrImpl::Instance()->rollbackMoveSN(rollBack); }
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
        return refusal(result, "%s>> move fail,retcode=%ld!", Move::kOperation, result);
    }
    int result = refused.outcome();

    const Announcer events(Move::kEventClass, EventAction::kMove);
    events.sendPartDone<MoveEvt>(moveEvent(newParent, move.oldParents));
    ExtendControl extensions(events.timeTag());
    ResultDescSeq failures;
    if (const int verdict = move.extend(extensions, newParent, failures)) {
        KIV_ERROR("%s>>extend move,retcode=%ld", Move::kOperation, verdict);
        DNVec failed;
        for (const auto& [dn, code] : toVector<ResultDesc_C>(failures)) {
            KIV_ERROR("%s>>extend move fail:dn(%s),ret(%d)", Move::kOperation, dn, code);
            failed.push_back(dn);
        }
        refused.append(failures);
        DNsByParent rollBack;
        NEMgrImpl::filterExtendResult(failed, move.dns, move.oldParents, rollBack);
        move.undo(rollBack);
        events.sendRolledBack<MoveEvt>(moveEvent(newParent, rollBack));
        result = rc::kExtensionRefused;
    }
    if (!move.dns.empty()) events.sendFinal<MoveEvt>(moveEvent(newParent, move.oldParents));
    KIV_INFO("%s>> move to:%s, success count:%ld, fail count:%ld, retcode:%ld", Move::kOperation, newParent,
             move.dns.size(), refused.size(), result);
    return result;
}

template <class Move>
int serveMove(const SecurityToken& token, const std::string& newParent, const DNSeq& dns, ResultDescSeq& results,
              int32_t check, bool recursive) {
    return serveChange(Move::kOperation, results, [&] {
        if (dns.length() == 0) {
            KIV_WARN("%s>>objDNSeq is empty, return success!", Move::kOperation);
            return rc::kOk;
        }
        if (AccessChecks::isChecked(token, check)) {
            if (!recursive && dns.length() > kMaxChangeBatch) {
                return refusal(rc::kTooManyObjects, "%s>>exceed the max length. length=%ld", Move::kOperation,
                               dns.length());
            }
            if (const int result = Move::kCheckAccess(token, dns, results)) {
                return refusal(result, "%s>>access check is error,retcode=%ld", Move::kOperation, result);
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
