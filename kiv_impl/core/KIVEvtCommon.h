#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kiv_impl/core/EventCodes.h"
#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

class ModifyInfoSeq;
class NESeq;
class SubnetSeq;

/// One builder for each kind of announcement. Each gives the result of EventMgr::sendKIVEvent, and sends nothing for an
/// empty list unless it says otherwise. SNMP secrets are blanked in the event, never in the caller's records.
class KIVEvtCommon {
public:
    KIVEvtCommon() = delete;

    // ---- The final events of journalled changes. They advance the change timer; the caller holds g_intfMutex for
    //      writing.

    static int sendAddDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos);
    static int sendDeleteDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos);
    static int sendDevMTInfoEvent(const std::vector<DevMaintainInfo_C>& infos, EventAction action);
    static int sendModifyDevMTInfoEvent(const std::vector<ModifyInfo_C>& changes);

    static int sendModifySubnetSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag);
    static int sendModifyLinkSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag);
    static int sendModifyNEAttrSeqEvent(const ModifyInfoSeq& changes, int32_t timeTag);

    /// These three report every failure as rc::kFailed.
    static int sendDeleteNESeqEvent(const NESeq& nes, int32_t policy);
    static int sendDeleteSubnetSeqEvent(const SubnetSeq& subnets, int32_t policy);
    static int sendDeleteLinkSeqEvent(const std::vector<Link_C>& links);

    /// Also sent for an empty list.
    static int sendNERelationEvent(const std::vector<NERelation_C>& relations, EventAction action);

    // ---- Events outside the journal

    static int sendCreateMTInfoEvent(const MaintainInfo_C& info);
    /// Announces the IDs that are not among the failures, even when that leaves none.
    static int sendDeleteMTInfoEvent(const std::vector<int32_t>& ids, const std::vector<IDResultDesc_C>& failures);
    static int sendModifyMTInfoEvent(const MaintainInfo_C& info);

    static int sendModifyDevSnmpEvent(const std::vector<ModifyInfo_C>& changes);
    static int sendAddDftSnmpEvent(const std::vector<DefaultSnmpPara_C>& profiles);
    static int sendDeleteDftSnmpEvent(const std::vector<DefaultSnmpParaKey_C>& keys);
    static int sendModifyDftSnmpEvent(const std::vector<ModifyDefaultSnmp_C>& changes);

    static int sendAutoDiscPlanEvent(const AutoDiscovPlanResp_C& plan);
    static int sendAutoDiscResultEvent(const AutoDiscovResult_C& result);
    static int sendDiscCreateDevEvent(const AddSnmpDevReq_C& request);
    static int sendAutoCreateResultEvent(const AutoCreateResult_C& result);
    static int sendKIVCmdResultEvent(const SCmdResult_C& result);

    /// Carries the time tag of the last finished change, and no payload.
    static int sendServiceEvent(EventAction action);

    /// For the move events: replaces `pairs` by one (DN, key) for every DN listed under a key.
    static void mapToDNPairs(const std::map<std::string, std::vector<std::string>>& dnsByKey,
                             std::vector<ExtendInfo_C>& pairs);
};

}  // namespace Oxelkiv
