#include "kiv_impl/cache/SubnetCacheMgr.h"

#include <algorithm>
#include <utility>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVAPI.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

IdIndex::Key siblingKey(const std::string& label, int32_t parentCrc) {
    return IdIndex::keyOf(IdIndex::keyOf(label), parentCrc);
}

IdIndex::Key siblingKey(const SubnetNode& subnet) {
    return siblingKey(subnet.label, subnet.parent_sn_crc);
}

std::set<std::string> childrenOf(const std::string& dn, DNCacheType type) {
    std::set<std::string> children;
    DNCacheMgr::instance()->getChildbyObjType(dn, type, children);
    return children;
}

}  // namespace

const SubnetCacheMgr::Entry* SubnetCacheMgr::expect(int32_t objID, const char* operation) const {
    const Entry* subnet = findByID(objID);
    if (!subnet) KIV_WARN(" SubnetCacheMgr::%s>> sn not exist in m_snCacheMap! sn_objID:%ld", operation, objID);
    return subnet;
}

bool SubnetCacheMgr::labelIsExist(const std::string& label, const std::string& parentDN, int32_t selfCrc) const {
    requireCacheRead();
    if (KIVUtils::IsRepeatLabelOnSubnet() || parentDN.empty()) return !KIVUtils::m_isLabelRepeat && labelIsExist(label);
    const int32_t parentCrc = crcOf(parentDN);
    return m_byParentAndLabel.anyOf(siblingKey(label, parentCrc), [&](int32_t objID) {
        const Entry& other = entries().at(objID);
        return other.label == label && other.parent_sn_crc == parentCrc && other.dn_crc != selfCrc;
    });
}

int SubnetCacheMgr::getSubnetNodeInfo(int32_t objID, SubnetNode& node) const {
    const Entry* subnet = findByID(objID);
    return subnet ? copyNode(subnet->dn, node) : rc::kNotInCache;
}

void SubnetCacheMgr::getDNByObjID(int32_t objID, std::string& dn) const {
    if (const Entry* subnet = expect(objID, "getDNByObjID")) dn = subnet->dn;
}

std::string SubnetCacheMgr::getStringDN(int32_t crc) const {
    std::string dn;
    queryDNBycrcDN(crc, dn);
    return dn;
}

void SubnetCacheMgr::getLabelByobjID(int32_t objID, std::string& label) const {
    const Entry* subnet = expect(objID, "getLabelByobjID");
    label = subnet ? subnet->label : std::string();
}

void SubnetCacheMgr::queryDNByObjID(const std::vector<int32_t>& objIDs, std::vector<std::string>& dns) const {
    dns.clear();
    for (const int32_t objID : objIDs) {
        if (const Entry* subnet = findByID(objID)) {
            dns.push_back(subnet->dn);
        } else {
            KIV_ERROR(" SubnetCacheMgr::queryDNByObjID>> Obj:%ld is not exist in cache", objID);
        }
    }
}

int32_t SubnetCacheMgr::CalcCheckSum(const SubnetNode& node) const {
    return clientChecksumOf(formatText("%d%d%s", node.type, node.parent_sn_crc, node.label));
}

int32_t SubnetCacheMgr::getParentObjID(int32_t objID) const {
    const Entry* subnet = expect(objID, "getParentObjID");
    const Entry* parent = subnet ? findByCrc(subnet->parent_sn_crc) : nullptr;
    return parent ? parent->obj_id : kNotCached;
}

void SubnetCacheMgr::getParent(const std::vector<std::string>& dns,
                               std::map<std::string, std::vector<std::string>>& byParent) const {
    DNCacheMgr::instance()->getParent(dns, byParent);
}

void SubnetCacheMgr::queryChildNEByObjID(int32_t objID, std::vector<int32_t>& objIDs) const {
    if (const Entry* subnet = expect(objID, "queryChildNEByObjID")) {
        NECacheMgr::instance()->CvtDNSetToObjIDVec(childrenOf(subnet->dn, DNCacheType::kNE), objIDs);
    }
}

void SubnetCacheMgr::queryChildSNByObjID(int32_t objID, std::vector<int32_t>& objIDs) const {
    if (const Entry* subnet = expect(objID, "queryChildSNByObjID")) {
        CvtDNSetToObjIDVec(childrenOf(subnet->dn, DNCacheType::kSubnet), objIDs);
    }
}

void SubnetCacheMgr::getAllChildSNByObjID(int32_t objID, std::set<int32_t>& objIDs) const {
    if (const Entry* subnet = expect(objID, "getAllChildSNByObjID")) {
        std::set<std::string> dns;
        DNCacheMgr::instance()->getChildRecursivebyObjType(subnet->dn, DNCacheType::kSubnet, dns);
        std::vector<int32_t> found;
        CvtDNSetToObjIDVec(dns, found);
        objIDs = {found.begin(), found.end()};
    }
}

void SubnetCacheMgr::getParentTypeSet(int32_t crc, std::set<int32_t>& types) const {
    const auto parentOf = [](const Entry& subnet) { return subnet.dn == "/" ? kNoParentCrc : subnet.parent_sn_crc; };
    collectTypes(findByCrc(crc), parentOf, types);
}

const std::string* SubnetCacheMgr::mapIconOf(int32_t typeID) const {
    requireCacheRead();
    const auto icon = m_mapIcons.find(typeID);
    return icon == m_mapIcons.end() ? nullptr : &icon->second;
}

void SubnetCacheMgr::addType(const TypeInfo_C& type) {
    requireCacheChange();
    addTypeName(type.type_id, type.type_name);
    const auto icon = std::ranges::find(type.features, "map-icon", &FeatureInfo_C::featurename);
    if (icon != type.features.end()) m_mapIcons.try_emplace(type.type_id, icon->featurevalue);
    if (std::ranges::count(type.features, "managedflag", &FeatureInfo_C::featurename) == 0) {
        KIVAPI::Instance()->addSecuSNType(type.type_id);
    }
}

SubnetCacheMgr::Entry* SubnetCacheMgr::add(SubnetNode node, std::string dn) {
    Entry* subnet = insert(std::move(node), std::move(dn));
    if (subnet) m_byParentAndLabel.add(siblingKey(*subnet), subnet->obj_id);
    return subnet;
}

void SubnetCacheMgr::addSubnet(const std::vector<Subnet_C>& subnets) {
    requireCacheChange();
    DNCacheMgr& tree = *DNCacheMgr::instance();
    for (const Subnet_C& subnet : subnets) {
        if (!tree.dnIsExist(subnet.parent_sn)) {
            KIV_WARN(" SubnetCacheMgr::addSubnet>> parent:%s of dn:%s not exist in the DN tree!", subnet.parent_sn,
                     subnet.dn);
            continue;
        }
        if (add({.dn_crc = crcOf(subnet.dn),
                 .type = subnet.type,
                 .parent_sn_crc = crcOf(subnet.parent_sn),
                 .obj_id = subnet.obj_id,
                 .sync = subnet.sync,
                 .label = subnet.label},
                subnet.dn)) {
            tree.addDN(subnet.dn, subnet.parent_sn, DNCacheType::kSubnet);
            KIV_INFO(" SubnetCacheMgr::addSubnet>> sn dn:%s, label:%s, type:%ld, psn:%s", subnet.dn, subnet.label,
                     subnet.type, subnet.parent_sn);
        }
    }
}

void SubnetCacheMgr::deleteSubnet(const std::vector<std::string>& dns) {
    requireCacheChange();
    for (const std::string& dn : dns) {
        const Entry* subnet = findByDN(dn);
        if (!subnet) {
            KIV_WARN(" SubnetCacheMgr::deleteSubnet>> dn:%s not exist in m_snDNObjID!", dn);
            continue;
        }
        KIV_INFO(" SubnetCacheMgr::deleteSubnet>> sn dn:%s, label:%s", dn, subnet->label);
        m_byParentAndLabel.remove(siblingKey(*subnet), subnet->obj_id);
        erase(*subnet);
        DNCacheMgr::instance()->deleteDN(dn);
    }
}

void SubnetCacheMgr::modifySN(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes) {
    requireCacheChange();
    for (const auto& [objID, attrs] : changes) {
        for (const ModifyAttr_C& attr : attrs) {
            const std::string name = lowerCase(attr.name);
            if (name == "label") {
                modifyLabel(objID, attr.value);
            } else if (name == "parent_sn") {
                modifyParentSN(objID, attr.value);
            } else {
                KIV_WARN(" SubnetCacheMgr::modifySN>>unknown attrib:%s ", name);
            }
        }
    }
}

void SubnetCacheMgr::modifyLabel(int32_t objID, const std::string& label) {
    if (!expect(objID, "modifyLabel")) return;
    Entry& subnet = *edit(objID);
    m_byParentAndLabel.remove(siblingKey(subnet), objID);
    relabel(subnet, label);
    m_byParentAndLabel.add(siblingKey(subnet), objID);
}

void SubnetCacheMgr::modifyParentSN(int32_t objID, const std::string& parentDN) {
    requireCacheChange();
    if (!expect(objID, "modifyParent")) return;
    Entry& subnet = *edit(objID);
    m_byParentAndLabel.remove(siblingKey(subnet), objID);
    subnet.parent_sn_crc = crcOf(parentDN);
    m_byParentAndLabel.add(siblingKey(subnet), objID);
    DNCacheMgr::instance()->modifyParent(subnet.dn, parentDN);
}

}  // namespace Oxelkiv
