#pragma once

#include "kiv_impl/rules/SNMaster.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The business facade of subnets. A change runs the operation of `SNMaster` with the same arguments, and its caller
/// holds `g_intfMutex` for writing. Every operation takes `g_dataMutex` itself.
class SNMgrImpl : public Singleton<SNMgrImpl> {
public:
    // ---- Changes

    int CreateSubnetVec(std::vector<Subnet_C>& subnets, std::vector<Subnet_C>& created, Refusals& refused) const;
    int DeleteSubnetVec(const std::vector<DNLabelPair_C>& named, SubnetDeleteMode mode, DeletedSubnets& deleted,
                        Refusals& refused) const;
    int ModifySubnet(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                     std::vector<ModifyAttr_C>& oldValues) const;
    int ModifySubnetVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                        std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreSubnet(const std::vector<ModifyInfo_C>& oldValues) const;
    int MoveSubnet(const std::string& newParent, const DNVec& dns, MovedSubnets& moved, Refusals& refused) const;

    /// Puts the subnets back below the parents under which they are listed, all or none, and gives the result.
    int rollbackMoveSN(const DNsByParent& rollBack) const;

    /// On failure `result` says why.
    int addType(const TypeInfo_C& type, TypeResultDesc_C& result) const;

    // ---- Queries

    /// What a deletion of whole subtrees takes: the NEs below the named subnets, and the named pairs followed by the
    /// other subnets below them; each once and in DN order. Nothing is collected below a DN that the deletion will
    /// refuse.
    void getDelNEAndSubnet(const std::vector<DNLabelPair_C>& named, std::vector<DNLabelPair_C>& nes,
                           std::vector<DNLabelPair_C>& subnets) const;

    /// Opens a paged query over the subnets of `dns` (all for none) that meet the filter, and gives its first page.
    int querySN(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                std::vector<Subnet_C>& page, IteratorHandle& handle);
    int querySNNext(uint32_t count, IteratorHandle& handle, std::vector<Subnet_C>& page);

    /// Always true; the answer is the list of DNs that are no subnets.
    bool IsExist(const DNVec& dns, DNVec& missing) const;
    int GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const;
    /// The NEs directly in each subnet and, with `kRecursive`, in the subnets below it. An unknown subnet gets no
    /// entry, nor does one whose read fails; the result is then the code of the last failure.
    int GetNEBySubnet(const DNVec& dns, KIV_POLICY_C policy, std::vector<NEMass_C>& found) const;
    /// Up to `level` ancestors of each DN of the tree or, for a negative level, its descendants down to that depth.
    int QueryRelationByDN(const DNVec& dns, int32_t level, std::vector<DNRelation_C>& found) const;
    /// The IDs of the NEs directly in a subnet and, with `kRecursive`, in the subnets below it. The caller holds the
    /// lock.
    static std::vector<int32_t> neIDsInSubnet(int32_t subnet, KIV_POLICY_C policy);
    /// Fills in whether a relative is security-managed, and its type. False for one that is not cached.
    static bool describe(DNInfo_C& relative);
    void compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const;

private:
    friend Singleton;
    SNMgrImpl() = default;

    int getSubnetNext(uint32_t count, IteratorHandle& handle, std::vector<Subnet_C>& page);

    IteratorTable m_iterators{"SNMgrImpl", IteratorTable::PageSizeTrace::kOff};
};

}  // namespace Oxelkiv
