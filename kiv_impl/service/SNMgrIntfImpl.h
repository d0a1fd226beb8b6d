#pragma once

#include "kiv_impl/service/AccessChecks.h"

namespace Oxelkiv {

/// The requests on subnets, with the conventions and the files of `NEMgrIntfImpl`: CreateRequests.cpp (with the type
/// operations), DeleteRequests.cpp, ModifyRequests.cpp, MoveRequests.cpp and QueryRequests.cpp.
class SNMgrIntfImpl : public AccessChecks {
public:
    SNMgrIntfImpl() : AccessChecks("SNMgrIntfImpl") {}

    /// `subnets` comes back with object IDs and default DNs.
    int CreateSubnetSeq(SubnetSeq& subnets, ResultDescSeq& results);

    int DeleteSubnetSeq(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                        ResultDescSeq& results, int32_t check);
    /// The same under `g_deleteMutex`, with the batch limit optional. A recursive delete is several changes: first the
    /// NEs below the subnets go, then all the subnets.
    int DeleteSubnetSeq_Self(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                             ResultDescSeq& results, int32_t check, bool limit);
    /// The same on service records, as the NE deletion hands them over.
    int DeleteSubnetSeq_Self(const SecurityToken& token, const std::vector<DNLabelPair_C>& subnets, KIV_POLICY policy,
                             ResultDescSeq& results, int32_t check, bool limit);

    /// Its events and extension calls carry the attribute names as the caller spelled them.
    int ModifySubnet(const SecurityToken& token, const DNLabelPair& subnet, const ModifyAttrSeq& attrs, int32_t check);
    int ModifySubnetSeq(const SecurityToken& token, const ModifyInfoSeq& changes, ResultDescSeq& results,
                        int32_t check);

    /// Always checked, whatever `check` says.
    int MoveSubnet(const SecurityToken& token, const std::string& newParent, const DNSeq& dns, ResultDescSeq& results,
                   int32_t check);
    /// `recursive` lifts the batch limit.
    int MoveSubnet_Self(const SecurityToken& token, const std::string& newParent, const DNSeq& dns,
                        ResultDescSeq& results, int32_t check, bool recursive);

    int AddType(const TypeInfoSeq& types, TypeResultDescSeq& results);
    int GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types);

    /// With `hideHidden` a page can be short, or empty, while more are to come.
    int QuerySubnet(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count,
                    SubnetSeq& subnets, int64_t& handle, bool hideHidden);
    int QuerySubnetNext(uint32_t count, int64_t& handle, SubnetSeq& subnets, bool hideHidden);
    bool IsExist(const DNSeq& dns, DNSeq& missing);
    int GetNEBySubnet(const DNSeq& dns, KIV_POLICY policy, NEMassSeq& found);
    int QueryRelationByDN(const DNSeq& dns, int32_t level, DNRelationSeq& found);
    int CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly);

private:
    static int DeleteSubnetSeqInside(const DNLabelPairSeq& subnets, KIV_POLICY policy, ResultDescSeq& results);
    static void filterHiddenSN(std::vector<Subnet_C>& subnets);
};

}  // namespace Oxelkiv
