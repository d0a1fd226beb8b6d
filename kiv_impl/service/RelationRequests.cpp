// The relations between NEs. No extension hears of them.

#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"

namespace Oxelkiv {

int NEMgrIntfImpl::AddNERelation(const NERelationSeq& relations, NERelResultDescSeq& results) {
    return serveChange("NEMgrIntfImpl::AddNERelation", results, [&] {
        if (relations.length() == 0) {
            KIV_INFO("NEMgrIntfImpl::AddNERelation>>no ne relation to be added,return!");
            return rc::kOk;
        }
        std::vector<NERelation_C> added;
        std::vector<NERelResultDesc_C> refused;
        const int result = NEMgrImpl::Instance()->addNERelation(toVector<NERelation_C>(relations), added, refused);
        convertVectorToSeq(refused, results);
        // What was stored is announced, also when the answer says that some were refused.
        if (!added.empty() && KIVEvtCommon::sendNERelationEvent(added, EventAction::kCreate) != rc::kOk) {
            KIV_ERROR("NEMgrIntfImpl::AddNERelation>> send AddNERelation event failed!");
        }
        if (result != rc::kOk)
            return refusal(rc::kFailed, "NEMgrIntfImpl::AddNERelation>>add NE Relation retcode=%ld!", result);
        return rc::kOk;
    });
}

int NEMgrIntfImpl::DeleteNERelation(const std::string& firstDN, const std::string& secondDN, const RelTypeSeq& types) {
    return serveChange("NEMgrIntfImpl::DeleteNERelation", [&] {
        std::vector<NERelation_C> deleted;
        if (const int result =
                NEMgrImpl::Instance()->deleteNERelation(firstDN, secondDN, toVector<std::string>(types), deleted)) {
            return refusal(rc::kFailed, "NEMgrIntfImpl::DeleteNERelation>> retcode:%d", result);
        }
        if (deleted.empty()) {
            KIV_INFO("NEMgrIntfImpl::DeleteNERelation>> There is no NE relation deleted!");
        } else if (KIVEvtCommon::sendNERelationEvent(deleted, EventAction::kDelete) != rc::kOk) {
            KIV_ERROR("NEMgrIntfImpl::DeleteNERelation>> send DeleteNERelation event failed!");
        }
        KIV_INFO("NEMgrIntfImpl::DeleteNERelation>> success!");
        return rc::kOk;
    });
}

int NEMgrIntfImpl::QueryNERelation(const std::string& condition, NERelationSeq& relations) {
    const FuncTrace trace("QueryNERelation");
    const auto query = [&](auto& found) { return NEMgrImpl::Instance()->queryNERelation(condition, found); };
    return serveListQuery<NERelation_C>("NEMgrIntfImpl::QueryNERelation", relations, kAllOrNothing, query,
                                        "NEMgrIntfImpl::QueryNERelation>> failed! nRet: %ld");
}

}  // namespace Oxelkiv
