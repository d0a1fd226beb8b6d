#pragma once

#include "kiv_impl/service/AccessChecks.h"

namespace Oxelkiv {

/// The requests on NEs; docs/interface.md describes them for clients. The object holds nothing and lives on its
/// caller's stack.
///
/// A change holds `g_intfMutex` for writing while it runs the business facade, the extensions with their roll-back, and
/// the events. A query takes no lock of its own. Out lists start empty, and no operation throws.
///
/// The operations lie in the files of their kind of request, which they share with `SNMgrIntfImpl`:
/// CreateRequests.cpp (with the type operations), DeleteRequests.cpp, ModifyRequests.cpp (with the features and
/// states), MoveRequests.cpp, RelationRequests.cpp, and QueryRequests.cpp for everything that changes nothing.
class NEMgrIntfImpl : public AccessChecks {
public:
    NEMgrIntfImpl() : AccessChecks("NEMgrIntfImpl") {}

    /// `nes` comes back completed: object IDs, default DNs, time zones and what follows from the types.
    int CreateNESeq(NESeq& nes, ResultDescSeq& results);

    int DeleteNESeq(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy, ResultDescSeq& results,
                    int32_t check);
    /// The same under `g_deleteMutex`, with the batch limit optional. A recursive delete is several changes: first the
    /// subnets below the NEs go, then the NEs.
    int DeleteNESeq_Self(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy,
                         ResultDescSeq& results, int32_t check, bool limit);
    /// The same on service records, as the subnet deletion hands them over.
    int DeleteNESeq_Self(const SecurityToken& token, const std::vector<DNLabelPair_C>& nes, KIV_POLICY policy,
                         ResultDescSeq& results, int32_t check, bool limit);

    int ModifyNEAttr(const SecurityToken& token, const DNLabelPair& ne, const ModifyAttrSeq& attrs, int32_t check);
    int ModifyNEAttrSeq(const SecurityToken& token, const ModifyInfoSeq& changes, ResultDescSeq& results,
                        int32_t check);
    int ModifyPrimaryStatus(const PriStatusSeq& changes, ResultDescSeq& results);
    int ModifySecondStatus(const SecStatusSeq& changes, ResultDescSeq& results);
    /// When an extension refuses an NE, only that NE is undone, but nothing is announced.
    int ModifyNEFeature(const SecurityToken& token, const ModiNEFeatureSeq& changes, ResultDescSeq& results,
                        int32_t check);

    /// Always checked, whatever `check` says.
    int MoveNE(const SecurityToken& token, const std::string& newParent, const DNSeq& dns, ResultDescSeq& results,
               int32_t check);
    /// `recursive` lifts the batch limit.
    int MoveNE_Self(const SecurityToken& token, const std::string& newParent, const DNSeq& dns, ResultDescSeq& results,
                    int32_t check, bool recursive);

    /// When a relation is refused the others are stored all the same, but the result is `rc::kFailed` and nothing is
    /// announced.
    int AddNERelation(const NERelationSeq& relations, NERelResultDescSeq& results);
    int DeleteNERelation(const std::string& firstDN, const std::string& secondDN, const RelTypeSeq& types);
    int QueryNERelation(const std::string& condition, NERelationSeq& relations);

    int AddType(const TypeInfoSeq& types, TypeResultDescSeq& results);
    int GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types);
    /// The types that the sibling products display.
    int GetNeTypes(TypeIDSeq& typeIDs);
    /// Tells the clients to read the types again.
    int RefreshNETypes();

    int QueryNE(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count, NESeq& nes,
                int64_t& handle);
    int QueryNENext(uint32_t count, int64_t& handle, NESeq& nes);
    bool IsExist(const DNSeq& dns, DNSeq& missing);
    int GetFeature(const DNSeq& dns, const AttrTagSeq& features, NESeq& nes);
    int GetNEByParentNE(const DNSeq& dns, KIV_POLICY policy, NEMassSeq& found);
    int GetNEDNByParentNE(const DNSeq& dns, KIV_POLICY policy, DNRelationSeq& found);
    int GetCommonCfg(ExtendParamSeq& entries);

    int SyncData(const AttrTagSeq& attrs, int32_t& timer, SyncResult& changes);
    /// The time tag of the last finished change.
    int SyncTimer(int32_t& timer);
    /// `timer` becomes the change timer itself, one more than `SyncTimer` gives.
    int CheckDatas(int32_t clientTimer, const ObjCheckSeq& checks, int32_t& timer, CheckResultSeq& results);
    int CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly);

private:
    static int DeleteNESeqInside(const DNLabelPairSeq& nes, KIV_POLICY policy, ResultDescSeq& results,
                                 bool protectLocalManager);
};

}  // namespace Oxelkiv
