// Reading NEs and subnets, and keeping a client's copy in step.

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"
#include "platform/api/KIVAPI.h"

namespace Oxelkiv {
namespace {

constexpr int32_t KIV_DN_MIN_CHILDRENS_LEVEL = -1024;
constexpr int32_t KIV_DN_MAX_ANCESTORS_LEVEL = 1024;

const AttrNames kSubnetBaseAttrs = {"dn", "label", "type", "parent_sn"};

void toInterfaceLists(const SyncInfo_C& info, DNSeq& created, DNSeq& deleted, DNSeq& changed) {
    convertVectorToSeq(info.createDNs, created);
    convertVectorToSeq(info.deleteDNs, deleted);
    convertVectorToSeq(info.changeDNs, changed);
}

}  // namespace

int NEMgrIntfImpl::QueryNE(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count,
                           NESeq& nes, int64_t& handle) {
    handle = kNoIterator;
    return servePage<NE_C>("NEMgrIntfImpl::QueryNE", nes, handle, kKeepPartial, [&](auto& opened, auto& page) {
        return NEMgrImpl::Instance()->queryNE(
            toVector<std::string>(dns), queryAttrsOf(attrs, objtype::kNE, kNEBaseAttrs), filter, count, page, opened);
    });
}

int NEMgrIntfImpl::QueryNENext(uint32_t count, int64_t& handle, NESeq& nes) {
    const auto query = [&](auto& opened, auto& page) {
        return NEMgrImpl::Instance()->queryNENext(count, opened, page);
    };
    return servePage<NE_C>("NEMgrIntfImpl::QueryNENext", nes, handle, kKeepPartial, query,
                           "NEMgrIntfImpl::QueryNENext>> queryNENext fail: %ld");
}

int SNMgrIntfImpl::QuerySubnet(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count,
                               SubnetSeq& subnets, int64_t& handle, bool hideHidden) {
    handle = kNoIterator;
    const auto query = [&](auto& opened, auto& page) {
        const int result = SNMgrImpl::Instance()->querySN(toVector<std::string>(dns),
                                                          queryAttrsOf(attrs, objtype::kSubnet, kSubnetBaseAttrs),
                                                          filter, count, page, opened);
        if (hideHidden) filterHiddenSN(page);
        return result;
    };
    return servePage<Subnet_C>("SNMgrIntfImpl::QuerySN", subnets, handle, kAllOrNothing, query,
                               "SNMgrIntfImpl::QuerySN>> querySN fail: %ld");
}

int SNMgrIntfImpl::QuerySubnetNext(uint32_t count, int64_t& handle, SubnetSeq& subnets, bool hideHidden) {
    const auto query = [&](auto& opened, auto& page) {
        const int result = SNMgrImpl::Instance()->querySNNext(count, opened, page);
        if (hideHidden) filterHiddenSN(page);
        return result;
    };
    return servePage<Subnet_C>("SNMgrIntfImpl::QuerySNNext", subnets, handle, kAllOrNothing, query,
                               "SNMgrIntfImpl::QuerySNNext>> querySNNext fail: %ld");
}

void SNMgrIntfImpl::filterHiddenSN(std::vector<Subnet_C>& subnets) {
    if (!KIVAPI::Instance()->IsHaveHiddenSN()) return;
    std::erase_if(subnets, [](const Subnet_C& subnet) {
        const bool isHidden = KIVAPI::Instance()->IsHideSubnet(subnet.type);
        if (isHidden) KIV_WARN("SNMgrIntfImpl::QuerySN>> filter hidden SN: %ld", subnet.obj_id);
        return isHidden;
    });
}

bool NEMgrIntfImpl::IsExist(const DNSeq& dns, DNSeq& missing) {
    return serveIsExist<NEMgrImpl>("NEMgrIntfImpl::IsExist", dns, missing);
}

bool SNMgrIntfImpl::IsExist(const DNSeq& dns, DNSeq& missing) {
    return serveIsExist<SNMgrImpl>("SNMgrIntfImpl::IsExist", dns, missing);
}

int NEMgrIntfImpl::GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types) {
    const auto query = [&](auto& found) {
        return NEMgrImpl::Instance()->GetTypeInfo(toVector<int32_t>(typeIDs), found);
    };
    return serveListQuery<TypeInfo_C>("NEMgrIntfImpl::GetTypeInfo", types, kKeepPartial, query,
                                      "NEMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=%ld");
}

int SNMgrIntfImpl::GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types) {
    const auto query = [&](auto& found) {
        return SNMgrImpl::Instance()->GetTypeInfo(toVector<int32_t>(typeIDs), found);
    };
    return serveListQuery<TypeInfo_C>("SNMgrIntfImpl::GetTypeInfo", types, kAllOrNothing, query,
                                      "SNMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=%ld");
}

int NEMgrIntfImpl::GetNeTypes(TypeIDSeq& typeIDs) {
    return serveListQuery<int32_t>("NEMgrIntfImpl::GetNeTypes", typeIDs, kAllOrNothing, KIVUtils::GetNeTypes,
                                   "NEMgrIntfImpl::GetNeTypes>> get NE types failed! retcode=%ld");
}

int NEMgrIntfImpl::GetCommonCfg(ExtendParamSeq& entries) {
    return serveRequest("NEMgrIntfImpl::GetCommonCfg", [&] { return CKIVCommon::GetCommonCfg(entries); });
}

int NEMgrIntfImpl::GetFeature(const DNSeq& dns, const AttrTagSeq& features, NESeq& nes) {
    const auto query = [&](auto& found) {
        return NEMgrImpl::Instance()->getFeature(toVector<std::string>(dns), toVector<std::string>(features), found);
    };
    return serveListQuery<NE_C>("NEMgrIntfImpl::GetFeature", nes, kKeepPartial, query,
                                "NEMgrIntfImpl::GetFeature>> GetFeature fail,retcode=%ld");
}

int NEMgrIntfImpl::GetNEByParentNE(const DNSeq& dns, KIV_POLICY policy, NEMassSeq& found) {
    constexpr char kOperation[] = "NEMgrIntfImpl::GetNEByParentNE";
    return serveListQuery<NEMass_C>(kOperation, found, kKeepPartial, [&](auto& masses) {
        const auto depth = mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
        return depth ? NEMgrImpl::Instance()->getNEByParentNE(toVector<std::string>(dns), *depth, masses)
                     : rc::kBadPolicy;
    });
}

int NEMgrIntfImpl::GetNEDNByParentNE(const DNSeq& dns, KIV_POLICY policy, DNRelationSeq& found) {
    constexpr char kOperation[] = "NEMgrIntfImpl::GetNEDNByParentNE";
    return serveListQuery<DNRelation_C>(kOperation, found, kKeepPartial, [&](auto& relations) {
        const auto depth = mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
        return depth ? NEMgrImpl::Instance()->getNEDNByParentNE(toVector<std::string>(dns), *depth, relations)
                     : rc::kBadPolicy;
    });
}

int SNMgrIntfImpl::GetNEBySubnet(const DNSeq& dns, KIV_POLICY policy, NEMassSeq& found) {
    constexpr char kOperation[] = "SNMgrIntfImpl::GetNEBySubnet";
    const auto query = [&](auto& masses) {
        if (dns.length() == 0) return rc::kOk;
        const auto depth = mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
        return depth ? SNMgrImpl::Instance()->GetNEBySubnet(toVector<std::string>(dns), *depth, masses)
                     : rc::kBadPolicy;
    };
    return serveListQuery<NEMass_C>(kOperation, found, kAllOrNothing, query,
                                    "SNMgrIntfImpl::GetNEBySubnet>> GetNEBySubnet fail,retcode = %ld");
}

int SNMgrIntfImpl::QueryRelationByDN(const DNSeq& dns, int32_t level, DNRelationSeq& found) {
    const auto query = [&](auto& relations) {
        const int32_t bounded = std::clamp(level, KIV_DN_MIN_CHILDRENS_LEVEL, KIV_DN_MAX_ANCESTORS_LEVEL);
        if (level < bounded)
            KIV_INFO("SNMgrIntfImpl::QueryRelationByDN>>iLevel is smaller than KIV_DN_MIN_CHILDRENS_LEVEL!");
        if (level > bounded)
            KIV_INFO("SNMgrIntfImpl::QueryRelationByDN>>iLevel is bigger than KIV_DN_MAX_ANCESTORS_LEVEL!");
        return SNMgrImpl::Instance()->QueryRelationByDN(toVector<std::string>(dns), bounded, relations);
    };
    return serveListQuery<DNRelation_C>("SNMgrIntfImpl::QueryRelationByDN", found, kAllOrNothing, query,
                                        "SNMgrIntfImpl::QueryRelationByDN>> QueryRelationByDN fail: %ld");
}

int NEMgrIntfImpl::SyncData(const AttrTagSeq& attrs, int32_t& timer, SyncResult& changes) {
    changes = {};
    return serveRequest("NEMgrIntfImpl::SyncData", [&] {
        AttrNames names;
        for (const std::string& name : toVector<std::string>(attrs)) names.insert(lowerCase(name));
        auto reached = static_cast<uint32_t>(std::max(timer, 0));
        KIV_INFO("%s>>timer(%ld)aTimer(%ld).", "SyncData", timer, reached);
        SyncResult_C found;
        KIV_STEP(NEMgrImpl::Instance()->syncData(names, found, reached),
                 "NEMgrIntfImpl::SyncData>> sync all data fail,retcode=%ld");
        toInterfaceLists(found.neSync, changes.createdNEs, changes.deletedNEs, changes.changedNEs);
        toInterfaceLists(found.snSync, changes.createdSubnets, changes.deletedSubnets, changes.changedSubnets);
        toInterfaceLists(found.linkSync, changes.createdLinks, changes.deletedLinks, changes.changedLinks);
        convertVectorToSeq(found.otherDNs, changes.relationDNs);
        timer = static_cast<int32_t>(reached);
        KIV_INFO("NEMgrIntfImpl::SyncData>> retcode:%ld, ret timer:%ld!", rc::kOk, timer);
        return rc::kOk;
    });
}

int NEMgrIntfImpl::SyncTimer(int32_t& timer) {
    // Like every answer, it waits until caches in doubt have been read again, and fails while they cannot be.
    return serveRequest("NEMgrIntfImpl::SyncTimer", [&] {
        timer = EventMgr::currentTimeTag() - 1;
        KIV_INFO("NEMgrIntfImpl::SyncTimer>> after timer:%ld!", timer);
        return rc::kOk;
    });
}

int NEMgrIntfImpl::CheckDatas(int32_t clientTimer, const ObjCheckSeq& checks, int32_t& timer, CheckResultSeq& results) {
    return serveRequest("NEMgrIntfImpl::CheckData", results,
                        [&] { return NEMgrImpl::Instance()->CheckData(clientTimer, checks, timer, results); });
}

int NEMgrIntfImpl::CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly) {
    return serveCompareAllData<NEMgrImpl>("NEMgrIntfImpl::CompareAllData", dns, type, clientOnly, serviceOnly);
}

int SNMgrIntfImpl::CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly) {
    return serveCompareAllData<SNMgrImpl>("SNMgrIntfImpl::CompareAllData", dns, type, clientOnly, serviceOnly);
}

}  // namespace Oxelkiv
