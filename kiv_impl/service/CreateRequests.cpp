// Creating NEs, subnets and their types. The creations here and in LinkRequests.cpp and NEGroupRequests.cpp take the
// same steps but are written out, as they differ on purpose: only NEs and subnets announce the phases and what was
// rolled back, and only for NEs and groups does the extensions' code become the request's result.

#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"
#include "platform/api/KIVAPI.h"

namespace Oxelkiv {
namespace {

/// Deletes the refused NEs again and takes them out of `created`. An NE of the request that goes with its parent counts
/// as refused too, with the parent's code.
std::vector<NE_C> rollBackNEs(std::vector<NE_C>& created, const ResultDescSeq& failures, ReportedRefusals& refused) {
    std::map<std::string, int32_t> codes;
    std::vector<DNLabelPair_C> named;
    for (const auto& [dn, code] : toVector<ResultDesc_C>(failures)) {
        if (codes.emplace(dn, code).second) named.push_back({dn});
    }
    DeletedNEs deleted;
    Refusals notDeleted;
    const int result = NEMgrImpl::Instance()->deleteNEVec(named, KIV_POLICY_C::kRecursive, false, deleted, notDeleted);
    KIV_INFO("NEMgrIntfImpl::CreateNESeq>>rollback kiv success and extend fail ne,retcode=%ld,fail size=%ld", result,
             notDeleted.size());

    DNSet gone = refused.append(failures);
    for (const DNLabelPair_C& pair : deleted.pairs) gone.insert(pair.dn);
    std::vector<NE_C> rolledBack = takeRecords(created, gone);
    for (const NE_C& ne : rolledBack) {
        if (!codes.contains(ne.dn)) refused.push_back({ne.dn, codes[ne.dn] = codes.at(ne.parent_ne)});
    }
    return rolledBack;
}

/// Deletes the refused subnets again and takes them out of `created`. Their children stay, below a new parent.
std::vector<Subnet_C> rollBackSubnets(std::vector<Subnet_C>& created, const DNSet& refusedDNs) {
    std::vector<Subnet_C> rolledBack = takeRecords(created, refusedDNs);
    DeletedSubnets deleted;
    Refusals notDeleted;
    const int result =
        SNMgrImpl::Instance()->DeleteSubnetVec(pairsOf(rolledBack), SubnetDeleteMode::kRollBack, deleted, notDeleted);
    KIV_INFO("SNMgrIntfImpl::CreateSubnetSeq>>rollback kiv success and extend fail sn,retcode=%ld,fail size=%ld",
             result, notDeleted.size());
    for (Subnet_C& subnet : created) {
        if (refusedDNs.contains(subnet.parent_sn)) subnet.parent_sn = parentOf(subnet.dn);
    }
    return rolledBack;
}

}  // namespace

int NEMgrIntfImpl::CreateNESeq(NESeq& nes, ResultDescSeq& results) {
    return serveChange("NEMgrIntfImpl::CreateNESeq", results, [&] {
        if (nes.length() == 0) {
            KIV_INFO("NEMgrIntfImpl::CreateNESeq>>no NE to be created!");
            return rc::kOk;
        }
        ReportedRefusals refused(results);
        std::vector<NE_C> request = toVector<NE_C>(nes);
        std::vector<NE_C> created;
        const int stored = NEMgrImpl::Instance()->createNEVec(request, created, refused);
        convertVectorToSeq(request, nes);
        if (stored != rc::kOk) return stored;

        const Announcer events(EventClass::kNE, EventAction::kCreate);
        events.sendPartDone<NESeq>(created);
        ExtendControl extensions(events.timeTag());
        ResultDescSeq failures;
        const int verdict = extensions.createExtendNE(toSequence<NESeq>(created), failures);
        KIV_INFO("NEMgrIntfImpl::CreateNESeq>>extend createNE,retcode=%ld", verdict);
        if (failures.length() > 0) {
            events.sendRolledBack<NESeq>(rollBackNEs(created, failures, refused),
                                         static_cast<int32_t>(KIV_POLICY_C::kRecursive));
        }
        if (created.empty())
            return refusal(rc::kFailed, "NEMgrIntfImpl::CreateNESeq>> after extend createNE,successNESeq is empty!");

        events.sendFinal<NESeq>(created);
        const int result = verdict != rc::kOk ? verdict : refused.outcome();
        KIV_INFO("NEMgrIntfImpl::CreateNESeq>>create retcode=%ld,success size=%ld, fail size=%ld, timer=%ld", result,
                 created.size(), refused.size(), events.timeTag());
        return result;
    });
}

int SNMgrIntfImpl::CreateSubnetSeq(SubnetSeq& subnets, ResultDescSeq& results) {
    return serveChange("SNMgrIntfImpl::CreateSubnetSeq", results, [&] {
        if (subnets.length() == 0) {
            KIV_INFO("SNMgrIntfImpl::CreateSubnetSeq>>no SN to be created!");
            return rc::kOk;
        }
        ReportedRefusals refused(results);
        std::vector<Subnet_C> request = toVector<Subnet_C>(subnets);
        std::vector<Subnet_C> created;
        const int stored = SNMgrImpl::Instance()->CreateSubnetVec(request, created, refused);
        convertVectorToSeq(request, subnets);
        KIV_STEP(stored, "SNMgrIntfImpl::CreateSubnetSeq>> CreateSubnetVec fail,retcode=%ld");

        const Announcer events(EventClass::kSubnet, EventAction::kCreate);
        events.sendPartDone<SubnetSeq>(created);
        ExtendControl extensions(events.timeTag());
        ResultDescSeq failures;
        const int verdict = extensions.createExtendSubnet(toSequence<SubnetSeq>(created), failures);
        KIV_INFO("SNMgrIntfImpl::CreateSubnetSeq>>extend createSubnet,retcode=%ld", verdict);
        if (failures.length() > 0) events.sendRolledBack<SubnetSeq>(rollBackSubnets(created, refused.append(failures)));
        if (created.empty())
            return refusal(rc::kFailed, "SNMgrIntfImpl::CreateSubnetSeq>> after extend createSN,successSeq is empty!");

        events.sendFinal<SubnetSeq>(created);
        KIV_INFO("SNMgrIntfImpl::CreateSubnetSeq>>create retcode=%ld,success size=%ld, fail size:%ld",
                 refused.outcome(), created.size(), refused.size());
        return refused.outcome();
    });
}

int NEMgrIntfImpl::AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) {
    return serveAddType("NEMgrIntfImpl", EventClass::kNE, types, results,
                        [](const auto& type, auto& stored, auto& result) {
                            return NEMgrImpl::Instance()->addType(type, stored, result);
                        });
}

int SNMgrIntfImpl::AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) {
    const auto add = [](const TypeInfo_C& type, TypeInfo_C& stored, TypeResultDesc_C& result) {
        stored = type;
        return SNMgrImpl::Instance()->addType(type, result);
    };
    return serveAddType("SNMgrIntfImpl", EventClass::kSubnet, types, results, add, [] {
        if (KIVAPI::Instance()->initHiddenSubnetType() != 0)
            KIV_ERROR("SNMgrIntfImpl::addType>> initHiddenSubnet fail!");
    });
}

int NEMgrIntfImpl::RefreshNETypes() {
    return serveRequest("NEMgrIntfImpl::RefreshNETypes", [] {
        // An extension runs inside the change that this would wait for.
        std::shared_lock lock(g_intfMutex, std::defer_lock);
        if (!ExtensionCallScope::isActive()) lock.lock();
        const int result = EventMgr::sendNotice(EventClass::kNE, EventAction::kUpgrade, kNoTimeTag, kKeepTimer);
        KIV_INFO("NEMgrIntfImpl::RefreshNETypes>> send event, timer:%ld, evtRet:%ld", KIVUtils::getSyncTimer(), result);
        return result;
    });
}

}  // namespace Oxelkiv
