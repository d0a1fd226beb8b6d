#pragma once

#include "kiv_impl/rules/NEGroupMaster.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The business facade of NE groups. A change runs the operation of `NEGroupMaster` with the same arguments, and its
/// caller holds `g_intfMutex` for writing. Every operation takes `g_dataMutex` itself.
class NEGroupMgrImpl : public Singleton<NEGroupMgrImpl> {
public:
    int createNEGroupVec(std::vector<NEGroup_C>& groups, std::vector<NEGroup_C>& created, Refusals& refused) const;
    int deleteNEGroupVec(const DNVec& named, KIV_POLICY_C mode, DeletedGroups& deleted, Refusals& refused) const;
    int modifyNEGroup(const std::vector<ModNEGroup_C>& items, GroupChanges& changes, Refusals& refused) const;
    int restoreNEGroup(const GroupChanges& changes, DNSet& groups) const;

    /// Opens a paged query over the groups of `dns` (all for none) that are of the class and meet the filter, and gives
    /// its first page.
    int queryNEGroup(const DNVec& dns, int32_t classID, const AttrNames& attrs, const std::string& filter,
                     uint32_t count, std::vector<NEGroup_C>& page, IteratorHandle& handle);
    int queryNEGroupNext(uint32_t count, IteratorHandle& handle, std::vector<NEGroup_C>& page);

private:
    friend Singleton;
    NEGroupMgrImpl() = default;

    int getNEGroupNext(uint32_t count, IteratorHandle& handle, std::vector<NEGroup_C>& page);

    IteratorTable m_iterators{"NEGroupMgrImpl", IteratorTable::PageSizeTrace::kOff};
};

}  // namespace Oxelkiv
