#pragma once

#include "kiv_impl/rules/NEMaster.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

class CheckResultSeq;
class ObjCheckSeq;

/// The attributes that every NE query delivers. A page that asks for no others comes from the caches.
inline const AttrNames kNEBaseAttrs = {"dn", "label", "type", "version", "parent_sn", "parent_ne"};

/// The business facade of NEs. A change runs the operation of `NEMaster` with the same arguments, and its caller holds
/// `g_intfMutex` for writing. Every operation takes `g_dataMutex` itself.
class NEMgrImpl : public Singleton<NEMgrImpl> {
public:
    // ---- Changes

    int createNEVec(std::vector<NE_C>& nes, std::vector<NE_C>& created, std::vector<CreatedPlace>& places,
                    Refusals& refused) const;
    int deleteNEVec(const std::vector<DNLabelPair_C>& named, KIV_POLICY_C mode, bool protectLocalManager,
                    DeletedNEs& deleted, Refusals& refused) const;
    int ModifyNEAttr(const std::string& dn, std::vector<ModifyAttr_C>& attrs,
                     std::vector<ModifyAttr_C>& oldValues) const;
    int ModifyNEAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                        std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreNEAttr(const std::vector<ModifyInfo_C>& oldValues) const;
    int ModifyPrimaryStatus(const std::vector<PriStatusPair_C>& items, std::vector<PriStatusPair_C>& changed,
                            std::vector<PriStatusPair_C>& oldValues, Refusals& refused) const;
    int ModifySecondStatus(const std::vector<SecStatusPair_C>& items, std::vector<SecStatusPair_C>& changed,
                           std::vector<SecStatusPair_C>& oldValues, Refusals& refused) const;
    int ModifyNEFeature(const std::vector<ModifyNEFeature_C>& items, FeatureChanges& changes, Refusals& refused) const;
    int restoreNEFeature(const FeatureChanges& changes) const;
    int MoveNE(const std::string& newParent, const DNVec& dns, MovedNEs& moved, Refusals& refused) const;

    /// Gives the NEs of `rollBack` the two parents that they had before `moved`, all or none, and gives the result.
    int rollbackMoveNE(const DNsByParent& rollBack, const MovedNEs& moved) const;

    /// Takes the `failed` objects of a move of NEs or subnets out of `moved` and `oldParents`, and lists them in
    /// `rollBack` under their former parents. Takes no lock.
    static void filterExtendResult(const DNVec& failed, DNVec& moved, DNsByParent& oldParents, DNsByParent& rollBack);

    /// Stores the type with the device-type features that it lacks; `completed` is what was stored. On failure
    /// `result` says why.
    int addType(const TypeInfo_C& type, TypeInfo_C& completed, TypeResultDesc_C& result) const;

    /// `rc::kPartial` when only some relations were stored; `added` becomes those stored.
    int addNERelation(const std::vector<NERelation_C>& relations, std::vector<NERelation_C>& added,
                      std::vector<NERelResultDesc_C>& refused) const;
    int deleteNERelation(const std::string& firstDN, const std::string& secondDN, const std::vector<std::string>& types,
                         std::vector<NERelation_C>& deleted) const;

    // ---- Queries

    int queryNERelation(const std::string& condition, std::vector<NERelation_C>& relations) const;

    /// What lies below the named NEs and would go with them: the subnets with their labels, in DN order, and the NEs.
    /// Nothing is collected below a DN that the deletion will refuse.
    void getDelSubnet(const std::vector<DNLabelPair_C>& named, bool protectLocalManager,
                      std::vector<DNLabelPair_C>& subnets, DNVec& nes) const;

    /// Opens a paged query over the NEs of `dns` (all for none) that meet the filter, and gives its first page.
    int queryNE(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                std::vector<NE_C>& page, IteratorHandle& handle);
    int queryNENext(uint32_t count, IteratorHandle& handle, std::vector<NE_C>& page);

    /// Always true; the answer is the list of DNs that are no NEs.
    bool IsExist(const DNVec& dns, DNVec& missing) const;
    int GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const;
    /// The NEs with only the named features.
    int getFeature(const DNVec& dns, const std::vector<std::string>& features, std::vector<NE_C>& nes) const;
    /// One entry per parent, also after a failed read; the result is then the code of the last failure.
    int getNEByParentNE(const DNVec& parents, KIV_POLICY_C policy, std::vector<NEMass_C>& found) const;
    /// Stops with `rc::kPartial` before the parent that would take the answer past 20000 NEs. `rc::kFailed` when that
    /// leaves no entry.
    int getNEDNByParentNE(const DNVec& parents, KIV_POLICY_C policy, std::vector<DNRelation_C>& found) const;
    /// The DNs of the NEs below a parent: its children, or with `kRecursive` all below it. The caller holds the lock.
    static DNSet childNEsOf(const std::string& parent, KIV_POLICY_C policy);
    /// The most child NEs that an answer of `getNEDNByParentNE` gives.
    static constexpr size_t kMaxChildDNs = 20000;

    // ---- Keeping a client's copy in step

    /// What changed after `timer`, which on success becomes the one to ask with next time.
    int syncData(const AttrNames& attrs, SyncResult_C& changes, uint32_t& timer) const;
    /// Compares the client's checksums with the caches; a check of an unknown kind gets no result.
    int CheckData(int32_t clientTimer, const ObjCheckSeq& checks, int32_t& timer, CheckResultSeq& results) const;
    void compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const;

private:
    friend Singleton;
    NEMgrImpl() = default;

    int getNENext(uint32_t count, IteratorHandle& handle, std::vector<NE_C>& page);

    IteratorTable m_iterators{"NEMgrImpl", IteratorTable::PageSizeTrace::kOn};
};

}  // namespace Oxelkiv
