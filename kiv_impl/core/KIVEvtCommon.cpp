#include "kiv_impl/core/KIVEvtCommon.h"

#include <set>

#include "kiv_impl/core/EventMgr.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

using enum EventClass;
using enum EventAction;

template <class Payload>
int sendUnjournalled(EventClass eventClass, EventAction action, const auto& records) {
    return EventMgr::sendRecordEvent<Payload>(eventClass, action, kNoTimeTag, records, kNoPolicy, kKeepTimer);
}

template <class Payload>
int sendFinal(EventClass eventClass, EventAction action, const auto& records) {
    return EventMgr::sendRecordEvent<Payload>(eventClass, action, EventMgr::currentTimeTag(), records, kNoPolicy,
                                              kAdvanceTimer);
}

int nothingToSend(const char* note) {
    KIV_INFO("KIVEvtCommon::%s", note);
    return rc::kOk;
}

int sendModified(EventClass eventClass, const ModifyInfoSeq& changes, int32_t timeTag, const char* emptyNote) {
    return changes.length() == 0
               ? nothingToSend(emptyNote)
               : EventMgr::sendSeqEvent(eventClass, kUpdate, timeTag, changes, kNoPolicy, kAdvanceTimer);
}

int sendDeleted(EventClass eventClass, const auto& objects, int32_t policy) {
    return EventMgr::sendSeqEvent(eventClass, kDelete, EventMgr::currentTimeTag(), objects, policy, kAdvanceTimer);
}

int reportDeletion(int result, const char* operation, const char* failureNote) {
    if (result != rc::kOk) {
        KIV_ERROR("KIVEvtCommon::%s>> %s", operation, failureNote);
        return rc::kFailed;
    }
    KIV_INFO("KIVEvtCommon::%s>> success!", operation);
    return rc::kOk;
}

int traceFailure(int result, const char* operation) {
    if (result != rc::kOk) {
        KIV_ERROR("KIVEvtCommon::%s>> sendKIVEvent failed(%d)!", operation, result);
    }
    return result;
}

}  // namespace

int KIVEvtCommon::sendAddDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos) {
    return sendDevMTInfoEvent(infos, kCreate);
}

int KIVEvtCommon::sendDeleteDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos) {
    return sendDevMTInfoEvent(infos, kDelete);
}

int KIVEvtCommon::sendDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos, EventAction action) {
    if (infos.empty()) {
        return nothingToSend("sendDevMTInfoEvent>> infoVec is empty!");
    }
    KIV_INFO("KIVEvtCommon::sendDevMTInfoEvent>> actCode:%ld!", static_cast<int>(action));
    return sendFinal<DevMaintainInfoSeq>(kDevMaintain, action, infos);
}

int KIVEvtCommon::sendModifyDevMTInfoEvent(const std::vector<ModifyInfo_C>& changes) {
    return changes.empty() ? nothingToSend("sendModifyDevMTInfoEvent>> modifyVec empty!")
                           : sendFinal<ModifyInfoSeq>(kDevMaintain, kUpdate, changes);
}

int KIVEvtCommon::sendModifySubnetSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag) {
    return sendModified(kSubnet, changes, timeTag, "sendModifySubnetSeqEvent>> modifySeq empty!");
}

int KIVEvtCommon::sendModifyLinkSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag) {
    return sendModified(kLink, changes, timeTag, "sendModifyLinkSeqEvent>> modifySeq empty!");
}

int KIVEvtCommon::sendModifyNEAttrSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag) {
    return sendModified(kNE, changes, timeTag, "sendModifyNEAttrSeqEvent>> modifySeq empty!");
}

int KIVEvtCommon::sendDeleteNESeqEvent(const NESeq& nes, int32_t policy) {
    if (nes.length() == 0) {
        return nothingToSend("sendDeleteNESeqEvent>> successNEVec empty!");
    }
    return reportDeletion(sendDeleted(kNE, nes, policy), "sendDeleteNESeqEvent", "send DeleteNESeq fail!");
}

int KIVEvtCommon::sendDeleteSubnetSeqEvent(const SubnetSeq& subnets, int32_t policy) {
    if (subnets.length() == 0) {
        return nothingToSend("sendDeleteSubnetSeqEvent>> snVec empty!");
    }
    return reportDeletion(sendDeleted(kSubnet, subnets, policy), "sendDeleteSubnetSeqEvent",
                          "send DeleteSubnetSeq event failed!");
}

int KIVEvtCommon::sendDeleteLinkSeqEvent(const std::vector<Link_C>& links) {
    if (links.empty()) {
        return nothingToSend("sendDeleteLinkSeqEvent>> snVec empty!");
    }
    return reportDeletion(sendFinal<LinkSeq>(kLink, kDelete, links), "sendDeleteLinkSeqEvent", "send event failed!");
}

int KIVEvtCommon::sendNERelationEvent(const std::vector<NERelation_C>& relations, EventAction action) {
    return traceFailure(sendFinal<NERelationSeq>(kNERelation, action, relations), "sendNERelationEvent");
}

int KIVEvtCommon::sendCreateMTInfoEvent(const MaintainInfo_C& info) {
    return sendUnjournalled<MaintainInfo>(kMaintainer, kCreate, info);
}

int KIVEvtCommon::sendDeleteMTInfoEvent(const std::vector<int32_t>& ids, const std::vector<IDResultDesc_C>& failures) {
    if (ids.empty()) {
        return nothingToSend("sendDeleteMTInfoEvent>> mtIDVec is empty!");
    }
    std::set<int32_t> failed;
    for (const IDResultDesc_C& failure : failures) {
        failed.insert(failure.id);
    }
    std::vector<int32_t> deleted = ids;
    std::erase_if(deleted, [&failed](int32_t id) { return failed.contains(id); });
    return sendUnjournalled<IDSeq>(kMaintainer, kDelete, deleted);
}

int KIVEvtCommon::sendModifyMTInfoEvent(const MaintainInfo_C& info) {
    return sendUnjournalled<MaintainInfo>(kMaintainer, kUpdate, info);
}

int KIVEvtCommon::sendModifyDevSnmpEvent(const std::vector<ModifyInfo_C>& changes) {
    return changes.empty() ? nothingToSend("sendModifyDevSnmpEvent>> modifyVec is empty!")
                           : sendUnjournalled<ModifyInfoSeq>(kDevSnmp, kUpdate, changes);
}

int KIVEvtCommon::sendAddDftSnmpEvent(const std::vector<DefaultSnmpPara_C>& profiles) {
    return profiles.empty() ? nothingToSend("sendAddDftSnmpEvent>> dftSnmpVec is empty!")
                            : sendUnjournalled<DefaultSnmpParaSeq>(kDefaultSnmp, kCreate, profiles);
}

int KIVEvtCommon::sendDeleteDftSnmpEvent(const std::vector<DefaultSnmpParaKey_C>& keys) {
    return keys.empty() ? nothingToSend("sendDeleteDftSnmpEvent>> dftSnmpKeyVec is empty!")
                        : sendUnjournalled<DefaultSnmpParaKeySeq>(kDefaultSnmp, kDelete, keys);
}

int KIVEvtCommon::sendModifyDftSnmpEvent(const std::vector<ModifyDefaultSnmp_C>& changes) {
    return changes.empty() ? nothingToSend("sendModifyDftSnmpEvent>> modifyVec is empty!")
                           : sendUnjournalled<ModifyDefaultSnmpSeq>(kDefaultSnmp, kUpdate, changes);
}

int KIVEvtCommon::sendAutoDiscPlanEvent(const AutoDiscovPlanResp_C& plan) {
    KIV_INFO(
        "KIVEvtCommon::sendAutoDiscPlanEvent>>fromIP:%s, toIP:%s, mask:%s, iAction:%ld, iFinishFlag:%ld, "
        "strUniqueIndex:%s.",
        plan.oIPAddrSeg.fromIP, plan.oIPAddrSeg.toIP, plan.oIPAddrSeg.mask, plan.iAction, plan.iFinishFlag,
        plan.strUniqueIndex);
    return sendUnjournalled<AutoDiscovPlanResp>(kDiscovery, kDiscoveryPlan, plan);
}

int KIVEvtCommon::sendAutoDiscResultEvent(const AutoDiscovResult_C& result) {
    KIV_INFO("KIVEvtCommon::sendAutoDiscResultEvent>> IP:%s, SnmpDevInfo.iResult:%ld", result.oAddDevReq.strDevIP,
             result.iResult);
    return sendUnjournalled<AutoDiscovResult>(kDiscovery, kDiscoveryResult, result);
}

int KIVEvtCommon::sendDiscCreateDevEvent(const AddSnmpDevReq_C& request) {
    KIV_INFO(
        "KIVEvtCommon::sendDiscCreateDevEvent>>strDevIP:%s, strDevIPMask:%s, strDevName:%s, strParentDN:%s, "
        "strSysOID:%s, oDevTypeSet:%s",
        request.strDevIP, request.strDevIPMask, request.strDevName, request.strParentDN, request.strSysOID,
        join(request.oDevTypeSet, "_"));
    return sendUnjournalled<AddSnmpDevReq>(kDiscovery, kDiscovered, request);
}

int KIVEvtCommon::sendAutoCreateResultEvent(const AutoCreateResult_C& result) {
    KIV_INFO("KIVEvtCommon::sendAutoCreateResultEvent>> IP:%s, SnmpDevInfo.iResult:%ld", result.strIP, result.iResult);
    return sendUnjournalled<AutoCreateResult>(kDiscovery, kAutoCreate, result);
}

int KIVEvtCommon::sendKIVCmdResultEvent(const SCmdResult_C& result) {
    return traceFailure(sendUnjournalled<SCmdResult>(kCommand, kCommandResult, result), "sendKIVCmdResultEvent");
}

int KIVEvtCommon::sendServiceEvent(EventAction action) {
    return EventMgr::sendNotice(kService, action, EventMgr::currentTimeTag() - 1, kKeepTimer);
}

void KIVEvtCommon::mapToDNPairs(const std::map<std::string, std::vector<std::string>>& dnsByKey,
                                std::vector<ExtendInfo_C>& pairs) {
    pairs.clear();
    for (const auto& [key, dns] : dnsByKey) {
        for (const std::string& dn : dns) {
            pairs.push_back({dn, key});
        }
    }
}

}  // namespace Oxelkiv
