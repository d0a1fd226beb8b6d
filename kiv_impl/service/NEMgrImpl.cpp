/*
 * Carries out changes to NEs, their types and their relations. The methods for NEs hand changeData
 * a failure text and a callable that runs one NEMaster operation, while the type and relation
 * methods lock g_dataMutex here and call NEMaster directly. Undoing rests on what a change gave
 * out: the caller keeps the old attribute values, the FeatureChanges or the MovedNEs and passes
 * them to the matching restore or rollback method. For a partly failed move, filterExtendResult
 * prepares the list that rollbackMoveNE takes.
 */
#include "kiv_impl/service/NEMgrImpl.h"

#include <unordered_map>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/rules/TypeDefinition.h"
#include "kiv_impl/service/BusinessFacade.h"

namespace Oxelkiv {

int NEMgrImpl::createNEVec(std::vector<NE_C>& nes, std::vector<NE_C>& created, std::vector<CreatedPlace>& places,
                           Refusals& refused) const {
    return changeData(" NEMgrImpl::createNE>>create ne fail,retcode= %ld.",
                      [&] { return NEMaster().createNE(nes, created, places, refused); });
}

// getDelSubnet takes the same protectLocalManager to forecast what goes along with these NEs. Give
// both the same value, or the forecast and the deletion differ.
int NEMgrImpl::deleteNEVec(const std::vector<DNLabelPair_C>& named, KIV_POLICY_C mode, bool protectLocalManager,
                           DeletedNEs& deleted, Refusals& refused) const {
    return changeData("NEMgrImpl::deleteNEVec>>delete ne fail,retcode= %d.",
                      [&] { return NEMaster().deleteNE(named, mode, protectLocalManager, deleted, refused); });
}

int NEMgrImpl::ModifyNEAttr(const std::string& dn, std::vector<ModifyAttr_C>& attrs,
                            std::vector<ModifyAttr_C>& oldValues) const {
    return changeData("NEMgrImpl::ModifyNEAttr>>ModifyNEAttr ne fail,retcode= %ld.",
                      [&] { return NEMaster().ModifyNEAttr(dn, attrs, oldValues); });
}

int NEMgrImpl::ModifyNEAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                               std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    return changeData("NEMgrImpl::ModifyNEAttrVec>>NEMaster ModifyNEAttrVec fail, retcode= %ld.",
                      [&] { return NEMaster().ModifyNEAttrVec(items, oldValues, done, refused); });
}

// Takes a list of the type that ModifyNEAttrVec fills as oldValues. rollbackMoveNE builds such a
// list itself and also comes through here.
int NEMgrImpl::restoreNEAttr(const std::vector<ModifyInfo_C>& oldValues) const {
    return changeData("NEMgrImpl::restoreNEAttr>>restore ne fail,retcode= %ld.",
                      [&] { return NEMaster().restoreNEAttr(oldValues); });
}

int NEMgrImpl::ModifyPrimaryStatus(const std::vector<PriStatusPair_C>& items, std::vector<PriStatusPair_C>& changed,
                                   std::vector<PriStatusPair_C>& oldValues, Refusals& refused) const {
    return changeData("NEMgrImpl::ModifyPrimaryStatus>>ModifyPrimaryStatus ne fail,retcode= %d.",
                      [&] { return NEMaster().ModifyPrimaryStatus(items, changed, oldValues, refused); });
}

int NEMgrImpl::ModifySecondStatus(const std::vector<SecStatusPair_C>& items, std::vector<SecStatusPair_C>& changed,
                                  std::vector<SecStatusPair_C>& oldValues, Refusals& refused) const {
    return changeData("NEMgrImpl::ModifySecondStatus>>ModifySecondStatus ne fail,retcode= %d.",
                      [&] { return NEMaster().ModifySecondStatus(items, changed, oldValues, refused); });
}

int NEMgrImpl::ModifyNEFeature(const std::vector<ModifyNEFeature_C>& items, FeatureChanges& changes,
                               Refusals& refused) const {
    return changeData("NEMgrImpl::ModifyNEAttr>>ModifyNEAttr ne fail,retcode= %d.",
                      [&] { return NEMaster().ModifyNEFeature(items, changes, refused); });
}

// Expects the FeatureChanges that ModifyNEFeature filled, so the caller has to keep them until no
// undo can be needed.
int NEMgrImpl::restoreNEFeature(const FeatureChanges& changes) const {
    return changeData("NEMgrImpl::restoreNEFeature>>restore ne fail,retcode= %d.",
                      [&] { return NEMaster().restoreNEFeature(changes); });
}

// The caller must keep moved for as long as the move may be undone, because rollbackMoveNE reads
// the former parents from its oldParentAttrs.
int NEMgrImpl::MoveNE(const std::string& newParent, const DNVec& dns, MovedNEs& moved, Refusals& refused) const {
    return changeData("NEMgrImpl::MoveNE>>move ne fail,retcode= %d.",
                      [&] { return NEMaster().MoveNE(newParent, dns, moved, refused); });
}

// Takes no lock of its own, since restoreNEAttr is a complete change that sees to that.
int NEMgrImpl::rollbackMoveNE(const DNsByParent& rollBack, const MovedNEs& moved) const {
    std::vector<ModifyInfo_C> oldValues;
    for (const auto& [parent, dns] : rollBack) {
        // The key of rollBack plays no part; the values come from moved alone. A DN without an
        // entry in oldParentAttrs makes at() throw, before anything has been restored.
        for (const std::string& dn : dns) oldValues.push_back({dn, moved.oldParentAttrs.at(dn)});
    }
    const int result = restoreNEAttr(oldValues);
    KIV_INFO("NEMgrImpl::rollbackMoveNE>>rollback size:%ld, retcode=%ld!", oldValues.size(), result);
    return result;
}

// Example: with oldParents {P1: a, b; P2: c}, moved {a, b, c} and failed {b, c}, rollBack gains
// {P1: b; P2: c}, moved keeps a, and oldParents keeps {P1: a}.
void NEMgrImpl::filterExtendResult(const DNVec& failed, DNVec& moved, DNsByParent& oldParents, DNsByParent& rollBack) {
    std::unordered_map<std::string, std::string> staying;
    for (const auto& [parent, dns] : oldParents) {
        for (const std::string& dn : dns) staying.emplace(dn, parent);
    }
    for (const std::string& dn : failed) {
        // Extracting does two jobs: it yields the former parent and leaves in staying just the
        // objects whose move stands. A DN listed twice in failed, or unknown to oldParents, finds
        // nothing the second time or at all and adds no entry.
        if (const auto object = staying.extract(dn)) rollBack[object.mapped()].push_back(dn);
    }
    // Valid only once the loop over failed is done. It also holds for a DN that oldParents never
    // listed, so such a DN leaves moved too.
    const auto goesBack = [&](const std::string& dn) { return !staying.contains(dn); };
    std::erase_if(moved, goesBack);
    for (auto& [parent, dns] : oldParents) std::erase_if(dns, goesBack);
    // A parent whose objects all go back would otherwise remain as a key with an empty list.
    std::erase_if(oldParents, [](const auto& entry) { return entry.second.empty(); });
}

int NEMgrImpl::addType(const TypeInfo_C& type, TypeInfo_C& completed, TypeResultDesc_C& result) const {
    // Held from the check to the cache update, so that no other holder of the mutex sees the type
    // stored but not yet cached.
    const std::unique_lock lock(g_dataMutex);
    CKIVCommon::CheckDevTypeFeature(type, completed);
    if (!NEMaster().checkTypeInfo(completed, result)) return rc::kFailed;
    if (const int code = storeTypeDefinition("NEMgrImpl::addType", kNETypeTable, completed, result)) return code;
    // Comes last, so a type that fails the check or the store never enters the cache.
    NECacheMgr::instance()->addType(completed);
    return rc::kOk;
}

int NEMgrImpl::addNERelation(const std::vector<NERelation_C>& relations, std::vector<NERelation_C>& added,
                             std::vector<NERelResultDesc_C>& refused) const {
    const std::unique_lock lock(g_dataMutex);
    const int result = NEMaster().addNERelation(relations, added, refused);
    // Only a kOk is turned into kPartial; an error code passes unchanged even if refused has
    // entries. Since refused is tested as a whole, it must be empty on entry, or old entries would
    // make a full success look partial.
    return result == rc::kOk && !refused.empty() ? rc::kPartial : result;
}

// Unlike addNERelation it has no list of refusals, so the code of NEMaster is returned as it is.
int NEMgrImpl::deleteNERelation(const std::string& firstDN, const std::string& secondDN,
                                const std::vector<std::string>& types, std::vector<NERelation_C>& deleted) const {
    const std::unique_lock lock(g_dataMutex);
    return NEMaster().deleteNERelation(firstDN, secondDN, types, deleted);
}

}  // namespace Oxelkiv
