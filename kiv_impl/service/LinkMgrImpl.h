#pragma once

#include "kiv_impl/rules/LinkMaster.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The business facade of links. A change runs the operation of `LinkMaster` with the same arguments, and its caller
/// holds `g_intfMutex` for writing. Every operation takes `g_dataMutex` itself.
class LinkMgrImpl : public Singleton<LinkMgrImpl> {
public:
    // ---- Changes

    int createLink(std::vector<Link_C>& links, std::vector<Link_C>& created, Refusals& refused) const;
    int deleteLinkVec(const std::vector<DNLabelPair_C>& named, DeletedLinks& deleted, Refusals& refused) const;
    int ModifyLink(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                   std::vector<ModifyAttr_C>& oldValues) const;
    int ModifyLinkVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                      std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreLink(const std::vector<ModifyInfo_C>& oldValues) const;

    /// On failure `result` says why.
    int addType(const TypeInfo_C& type, TypeResultDesc_C& result) const;

    // ---- Queries

    /// Opens a paged query over the links of `dns` (all for none) that meet the filter, and gives its first page.
    int queryLink(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                  std::vector<Link_C>& page, IteratorHandle& handle);
    int queryLinkNext(uint32_t count, IteratorHandle& handle, std::vector<Link_C>& page);

    /// Always true; the answer is the list of DNs that are no links.
    bool IsExist(const DNVec& dns, DNVec& missing) const;
    int GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const;
    void compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const;

private:
    friend Singleton;
    LinkMgrImpl() = default;

    int getLinkNext(uint32_t count, IteratorHandle& handle, std::vector<Link_C>& page);

    IteratorTable m_iterators{"LinkMgrImpl", IteratorTable::PageSizeTrace::kOff};
};

}  // namespace Oxelkiv
