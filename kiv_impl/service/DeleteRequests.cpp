// Deleting NEs and subnets. The two drivers hand each other what lies below their objects. A driver holds only
// `g_deleteMutex` while it calls the other, or the deletion proper, since those take `g_intfMutex` for writing.

#include "kiv_impl/core/SnmpSteps.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

constexpr auto kWholeSubtree = static_cast<KIV_POLICY>(KIV_POLICY_C::kRecursive);
constexpr auto kMoveChildrenUp = static_cast<KIV_POLICY>(KIV_POLICY_C::kReparent);

/// Runs `check` over what a recursive deletion would take along, the `objects` of the trace. A refusal there is
/// charged to the whole request.
template <class Check>
int checkAccessBelow(const char* operation, const char* objects, Check check, const SecurityToken& token,
                     const DNVec& below, std::vector<DNLabelPair_C> named, ResultDescSeq& results) {
    const std::shared_lock lock(g_intfMutex);
    DNSet denied;
    const int result = check(token, below, denied);
    if (result == rc::kOk && denied.empty()) return rc::kOk;
    ReportedRefusals refused(results);
    refuseAll(named, rc::kFailed, refused);
    return refusal(rc::kAccessDenied, "%s>CheckManageDomain check child %s error, retcode=%ld", operation, objects,
                   result);
}

/// Lets the SNMPv3 engine forget the deleted devices among `devices`, and announces those.
void releaseSnmpDevices(std::vector<DevSnmpPara_C> devices, const DeletedNEs& deleted) {
    std::erase_if(devices, [&](const DevSnmpPara_C& device) {
        const SnmpPara_C& snmp = device.snmpPara;
        const bool hasEngine =
            snmp.iVersion == 3 && !snmp.szEngineID.empty() && deleted.parentSubnets.contains(device.dn);
        return !hasEngine || releaseSnmpEngineID(snmp.szEngineID) != kSnmpEngineReleased;
    });
    if (devices.empty()) return;
    if (EventMgr::sendRecordEvent<DevSnmpParaSeq>(EventClass::kNE, EventAction::kDeletedSnmp, kNoTimeTag, devices,
                                                  kNoPolicy, kKeepTimer) != rc::kOk) {
        KIV_ERROR("NEMgrIntfImpl::DeleteNESeqInside>> send Snmp Para fail!");
    }
}

}  // namespace

int NEMgrIntfImpl::DeleteNESeq(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy,
                               ResultDescSeq& results, int32_t check) {
    return DeleteNESeq_Self(token, nes, policy, results, check, true);
}

int NEMgrIntfImpl::DeleteNESeq_Self(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy,
                                    ResultDescSeq& results, int32_t check, bool limit) {
    constexpr char kOperation[] = "NEMgrIntfImpl::DeleteNESeq";
    results.length(0);
    return serveHolding(g_deleteMutex, kOperation, [&] {
        const std::vector<DNLabelPair_C> named = toVector<DNLabelPair_C>(nes);
        const bool checked = isChecked(token, check);
        if (checked) {
            if (limit && exceeds(kOperation, named.size(), kMaxDeleteBatch)) return rc::kTooManyObjects;
            const std::shared_lock lock(g_intfMutex);
            KIV_STEP(checkNEAccessBatch(token, dnsOf(named), results),
                     "NEMgrIntfImpl::DeleteNESeq>checkNEAccessBatch error, retcode=%ld");
        }
        if (policy != kWholeSubtree) return DeleteNESeqInside(nes, policy, results, checked);

        std::vector<DNLabelPair_C> subnets;
        DNVec nesBelow;
        NEMgrImpl::Instance()->getDelSubnet(named, checked, subnets, nesBelow);
        KIV_INFO("NEMgrIntfImpl::DeleteNESeq>>getDelSubnet, dnLabelSnVec size=%ld", subnets.size());
        if (checked && checkAccessBelow(kOperation, "NEs", checkNEAccess, token, nesBelow, named, results))
            return rc::kAccessDenied;
        if (!subnets.empty()) {
            KIV_STEP(SNMgrIntfImpl().DeleteSubnetSeq_Self(token, toSequence<DNLabelPairSeq>(subnets), kMoveChildrenUp,
                                                          results, kCheckAccess, false),
                     "NEMgrIntfImpl::DeleteNESeq>call DeleteSubnetSeq retcode=%ld");
        }
        return DeleteNESeqInside(nes, policy, results, checked);
    });
}

int NEMgrIntfImpl::DeleteNESeqInside(const DNLabelPairSeq& nes, KIV_POLICY policy, ResultDescSeq& results,
                                     bool protectLocalManager) {
    constexpr char kOperation[] = "NEMgrIntfImpl::DeleteNESeqInside";
    return serveChange(kOperation, [&] {
        if (nes.length() == 0) {
            KIV_INFO("NEMgrIntfImpl::DeleteNESeq>>no NE to be deleted!");
            return rc::kOk;
        }
        const Announcer events(EventClass::kNE, EventAction::kDelete);
        ExtendControl extensions(events.timeTag());
        ReportedRefusals refused(results);
        DNLabelPairSeq allowed;
        DNLabelPairSeq vetoed;
        extensions.canBeDeletedNE(nes, allowed, vetoed);
        refused.appendVetoes(vetoed);
        if (allowed.length() == 0) {
            KIV_INFO("NEMgrIntfImpl::DeleteNESeq>>extend:all NE can not be deleted!");
            return rc::kDeletionRefused;
        }
        const auto mode = mapPolicy(kOperation, policy, KIV_POLICY_C::kReparent);
        if (!mode) return rc::kBadPolicy;

        const std::vector<DNLabelPair_C> named = toVector<DNLabelPair_C>(allowed);
        std::vector<DevSnmpPara_C> devices;
        querySnmpParameters(dnsOf(named), devices);
        DeletedNEs deleted;
        KIV_STEP(NEMgrImpl::Instance()->deleteNEVec(named, *mode, protectLocalManager, deleted, refused),
                 "NEMgrIntfImpl::DeleteNESeqInside>> !!!delete error errorcode = %ld");
        releaseSnmpDevices(std::move(devices), deleted);

        events.sendPartDone<NESeq>(deleted.records, policy);
        extensions.deleteExtendNE(deleted.parentSubnets, toSequence<DNLabelPairSeq>(deleted.pairs));
        events.sendFinal<NESeq>(deleted.records, policy);
        KIV_INFO(
            "NEMgrIntfImpl::DeleteNESeqInside>>delete retcode=%ld,success size=%ld, fail size:%ld,total:%ld timer:%ld",
            refused.outcome(), deleted.pairs.size(), refused.size(), nes.length(), events.timeTag());
        return refused.outcome();
    });
}

int SNMgrIntfImpl::DeleteSubnetSeq(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                                   ResultDescSeq& results, int32_t check) {
    return DeleteSubnetSeq_Self(token, subnets, policy, results, check, true);
}

int SNMgrIntfImpl::DeleteSubnetSeq_Self(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                                        ResultDescSeq& results, int32_t check, bool limit) {
    constexpr char kOperation[] = "SNMgrIntfImpl::DeleteSubnetSeq";
    results.length(0);
    // Unlike the NE driver, this counts the batch before it waits for `g_deleteMutex`: an oversized request never
    // waits.
    const bool checked = isChecked(token, check);
    if (checked && limit && exceeds(kOperation, subnets.length(), kMaxDeleteBatch)) return rc::kTooManyObjects;
    return serveHolding(g_deleteMutex, kOperation, [&] {
        const std::vector<DNLabelPair_C> named = toVector<DNLabelPair_C>(subnets);
        if (checked) {
            const std::shared_lock lock(g_intfMutex);
            KIV_STEP(checkSubnetAccessBatch(token, dnsOf(named), results),
                     "SNMgrIntfImpl::DeleteSubnetSeq>checkSubnetAccessBatch error, retcode=%ld");
        }
        if (policy != kWholeSubtree) return DeleteSubnetSeqInside(subnets, policy, results);

        std::vector<DNLabelPair_C> nes;
        std::vector<DNLabelPair_C> allSubnets;
        SNMgrImpl::Instance()->getDelNEAndSubnet(named, nes, allSubnets);
        KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeq>>getDelNEAndSubnet, dnLabelNEVec size=%ld, dnLabelSnVec size=%ld",
                 nes.size(), allSubnets.size());
        if (checked && checkAccessBelow(kOperation, "SNs", checkSNAccess, token, dnsOf(allSubnets), named, results))
            return rc::kAccessDenied;
        if (!nes.empty()) {
            KIV_STEP(NEMgrIntfImpl().DeleteNESeq_Self(token, toSequence<DNLabelPairSeq>(nes), kMoveChildrenUp, results,
                                                      kCheckAccess, false),
                     "SNMgrIntfImpl::DeleteSubnetSeq>>call DeleteNESeq retcode=%ld");
        }
        return DeleteSubnetSeqInside(toSequence<DNLabelPairSeq>(allSubnets), policy, results);
    });
}

int SNMgrIntfImpl::DeleteSubnetSeqInside(const DNLabelPairSeq& subnets, KIV_POLICY policy, ResultDescSeq& results) {
    constexpr char kOperation[] = "SNMgrIntfImpl::DeleteSubnetSeqInside";
    return serveChange(kOperation, [&] {
        if (subnets.length() == 0) {
            KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeqInside>>no SN to be deleted!");
            return rc::kOk;
        }
        const Announcer events(EventClass::kSubnet, EventAction::kDelete);
        ExtendControl extensions(events.timeTag());
        ReportedRefusals refused(results);
        DNLabelPairSeq allowed;
        DNLabelPairSeq vetoed;
        extensions.canBeDeletedSubnet(subnets, policy, allowed, vetoed);
        refused.appendVetoes(vetoed);
        if (allowed.length() == 0) {
            KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeqInside>>extend:all sn can not be deleted!");
            return rc::kDeletionRefused;
        }
        const auto asked = mapPolicy(kOperation, policy, KIV_POLICY_C::kReparent);
        if (!asked) return rc::kBadPolicy;

        // The driver has emptied the subtrees of a recursive delete; whatever is still there moves up.
        const bool onlyEmpty = asked == KIV_POLICY_C::kPlain;
        const KIV_POLICY announced = onlyEmpty ? policy : kMoveChildrenUp;
        DeletedSubnets deleted;
        KIV_STEP(SNMgrImpl::Instance()->DeleteSubnetVec(
                     toVector<DNLabelPair_C>(allowed),
                     onlyEmpty ? SubnetDeleteMode::kOnlyEmpty : SubnetDeleteMode::kReparent, deleted, refused),
                 "SNMgrIntfImpl::DeleteSubnetSeqInside>> !!!delete error errorcode = %ld");

        events.sendPartDone<SubnetSeq>(deleted.records, announced);
        extensions.deleteExtendSubnet(toSequence<DNLabelPairSeq>(deleted.pairs), policy);
        events.sendFinal<SubnetSeq>(deleted.records, announced);
        KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeqInside>>delete retcode=%ld,success size=%ld, fail size:%ld",
                 refused.outcome(), deleted.pairs.size(), refused.size());
        return refused.outcome();
    });
}

}  // namespace Oxelkiv
