#include "kiv_impl/service/SNMgrImpl.h"

#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/rules/TypeDefinition.h"
#include "kiv_impl/service/BusinessFacade.h"

namespace Oxelkiv {

int SNMgrImpl::CreateSubnetVec(std::vector<Subnet_C>& subnets, std::vector<Subnet_C>& created,
                               Refusals& refused) const {
    return changeData("SNMgrImpl::CreateSubnetVec>>create sn fail,retcode= %ld.",
                      [&] { return SNMaster().create(subnets, created, refused); });
}

int SNMgrImpl::DeleteSubnetVec(const std::vector<DNLabelPair_C>& named, SubnetDeleteMode mode, DeletedSubnets& deleted,
                               Refusals& refused) const {
    return changeData("SNMgrImpl::DeleteSubnetVec>>delete sn fail,retcode= %ld.",
                      [&] { return SNMaster().deleteSubnet(named, mode, deleted, refused); });
}

int SNMgrImpl::ModifySubnet(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                            std::vector<ModifyAttr_C>& oldValues) const {
    return changeData("SNMgrImpl::ModifySubnet>>ModifySubnet sn fail,retcode= %ld.",
                      [&] { return SNMaster().ModifySubnet(dn, attrs, oldValues); });
}

int SNMgrImpl::ModifySubnetVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                               std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    return changeData("SNMgrImpl::ModifySubnetVec>>SNMaster ModifySubnetVec fail, retcode= %ld.",
                      [&] { return SNMaster().ModifySubnetVec(items, oldValues, done, refused); });
}

int SNMgrImpl::restoreSubnet(const std::vector<ModifyInfo_C>& oldValues) const {
    return changeData("SNMgrImpl::restoreSubnet>>restore sn fail,retcode= %ld.",
                      [&] { return SNMaster().restoreSubnet(oldValues); });
}

int SNMgrImpl::MoveSubnet(const std::string& newParent, const DNVec& dns, MovedSubnets& moved,
                          Refusals& refused) const {
    return changeData("SNMgrImpl::MoveSubnet>> move subnet fail, ret code:%ld",
                      [&] { return SNMaster().MoveSubnet(newParent, dns, moved, refused); });
}

int SNMgrImpl::rollbackMoveSN(const DNsByParent& rollBack) const {
    std::vector<ModifyInfo_C> oldValues;
    for (const auto& [parent, dns] : rollBack) {
        for (const std::string& dn : dns) oldValues.push_back({dn, {{"parent_sn", parent}}});
    }
    const int result = restoreSubnet(oldValues);
    KIV_INFO("SNMgrImpl::rollbackMoveSN>>rollback size:%ld, retcode=%ld!", oldValues.size(), result);
    return result;
}

int SNMgrImpl::addType(const TypeInfo_C& type, TypeResultDesc_C& result) const {
    const std::unique_lock lock(g_dataMutex);
    if (!SNMaster().checkTypeInfo(type, result)) return rc::kFailed;
    if (const int code = storeTypeDefinition("SNMgrImpl::addType", kSubnetTypeTable, type, result)) return code;
    SubnetCacheMgr::instance()->addType(type);
    return rc::kOk;
}

}  // namespace Oxelkiv
