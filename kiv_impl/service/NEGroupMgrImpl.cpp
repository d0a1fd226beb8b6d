#include "kiv_impl/service/NEGroupMgrImpl.h"

#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/service/BusinessFacade.h"

namespace Oxelkiv {

int NEGroupMgrImpl::createNEGroupVec(std::vector<NEGroup_C>& groups, std::vector<NEGroup_C>& created,
                                     Refusals& refused) const {
    return changeData("NEGroupMgrImpl::createNEGroupVec>>create neGroup fail,retcode= %ld.",
                      [&] { return NEGroupMaster().create(groups, created, refused); });
}

int NEGroupMgrImpl::deleteNEGroupVec(const DNVec& named, KIV_POLICY_C mode, DeletedGroups& deleted,
                                     Refusals& refused) const {
    return changeData("NEGroupMgrImpl::deleteNEGroupVec>>delete gp fail,retcode= %ld.",
                      [&] { return NEGroupMaster().deleteNEGroup(named, mode, deleted, refused); });
}

int NEGroupMgrImpl::modifyNEGroup(const std::vector<ModNEGroup_C>& items, GroupChanges& changes,
                                  Refusals& refused) const {
    // Asked outside g_dataMutex: loading the extensions runs their code.
    const bool withFormerMembers = ExtendControl::showsFormerNEGroups();
    return changeData("NEGroupMgrImpl::modifyNEGroup>>ModifyNEGroup fail,retcode= %ld.",
                      [&] { return NEGroupMaster().modifyNEGroup(items, withFormerMembers, changes, refused); });
}

int NEGroupMgrImpl::restoreNEGroup(const GroupChanges& changes, DNSet& groups) const {
    return changeData("NEGroupMgrImpl::restoreNEGroup>>restore gp fail,retcode= %ld.",
                      [&] { return NEGroupMaster().restoreNEGroup(changes, groups); });
}

int NEGroupMgrImpl::queryNEGroup(const DNVec& dns, int32_t classID, const AttrNames& attrs, const std::string& filter,
                                 uint32_t count, std::vector<NEGroup_C>& page, IteratorHandle& handle) {
    const DataRead lock;
    const std::string ofClass = "class=" + std::to_string(classID);
    std::vector<int32_t> objIDs;
    const SelectionTraces traces = {" NEGroupMgrImpl::queryNEGroup>>ne no exist! ",
                                    "NEGroupMgrImpl::queryNEGroup>>Fail to queryObjID, errorCode: %ld"};
    const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
    if (dns.empty() && isBlank(filter)) {
        // The groups of the class, which are few, come from the cache.
        for (auto group = cache.GetCacheBegin(); group != cache.GetCacheEnd(); ++group) {
            if (group->second.class_id == classID) objIDs.push_back(group->first);
        }
    } else if (const int code = findObjIDs("NEGroupMgrImpl::queryNEGroup", cache, kGroupTable, dns, filter, objIDs,
                                           ofClass, traces)) {
        return code;
    }
    KIV_DETAIL("NEGroupMgrImpl::queryNEGroup>>objID size: %ld", objIDs.size());
    return m_iterators.openQuery(std::move(objIDs), attrs, count, handle,
                                 [&] { return getNEGroupNext(count, handle, page); });
}

int NEGroupMgrImpl::queryNEGroupNext(uint32_t count, IteratorHandle& handle, std::vector<NEGroup_C>& page) {
    const DataRead lock;
    return getNEGroupNext(count, handle, page);
}

int NEGroupMgrImpl::getNEGroupNext(uint32_t count, IteratorHandle& handle, std::vector<NEGroup_C>& page) {
    std::vector<int32_t> objIDs;
    AttrNames attrs;
    KIV_STEP(m_iterators.getDataFromIterator(handle, objIDs, count, attrs),
             "NEGroupMgrImpl::queryNEGroupNext>>getDataFromIterator failed, return error code %ld");
    return withConnection("NEGroupMgrImpl::queryNEGroupNext", [&](SAPooledConnection& conn) {
        return CDBManagerNEGroup::Instance()->queryNEGroupByID(objIDs, attrs, page, conn);
    });
}

}  // namespace Oxelkiv
