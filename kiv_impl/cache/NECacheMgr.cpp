/*
 * Answers questions about cached NEs and the features of their types, mostly by finding an entry
 * by ID, DN or CRC and copying out one field. Questions about the tree go to DNCacheMgr, and the
 * security classes are read from the database. What a failed look-up does to its output differs
 * from method to method, so callers must check which one they use.
 */
#include "kiv_impl/cache/NECacheMgr.h"

#include <algorithm>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

int NECacheMgr::getNETypeFeatureValue(int32_t typeID, TypeFeatures& features) const {
    requireCacheRead();
    const auto type = m_typeID2FeatureValueMap.find(typeID);
    if (type == m_typeID2FeatureValueMap.end()) {
        KIV_WARN(
            " NECacheMgr::getNETypeFeatureValue>> the type_id(%d) \t\t\t\t\t\t\t\t\t\t\tnot exist in "
            "m_typeID2FeatureValueMap!",
            typeID);
        // Emptied so that a caller who ignores the result does not go on with the features of
        // another type.
        features.clear();
        return kNotCached;
    }
    features = type->second;
    return rc::kOk;
}

void NECacheMgr::getTypeFeatureValue(int32_t typeID, const std::string& feature, std::string& value) const {
    requireCacheRead();
    // An unknown type, an unknown feature and a feature with an empty value all leave the text
    // empty; just the log tells them apart.
    value.clear();
    const auto type = m_typeID2FeatureValueMap.find(typeID);
    if (type == m_typeID2FeatureValueMap.end()) {
        KIV_WARN(" NECacheMgr::getTypeFeatureValue>> the type_id(%d) not exist in m_typeID2FeatureValueMap!", typeID);
    } else if (const auto found = type->second.find(feature); found == type->second.end()) {
        KIV_WARN(
            " NECacheMgr::getTypeFeatureValue>> the type_id(%d)'s Feature(%s) not exist                  in "
            "m_typeID2FeatureValueMap!",
            typeID, feature);
    } else {
        value = found->second;
    }
}

int NECacheMgr::getDevIP(const std::string& dn, std::string& ipaddr) const {
    const Entry* ne = findByDN(dn);
    if (!ne) {
        KIV_ERROR(" NECacheMgr::getDevIP>>m_neDNObjID, not found dn:%s!", dn);
        // The failure code here is `rc::kNotInCache`, whereas `getSecuRegByobjID` and
        // `getNETypeFeatureValue` return `kNotCached`. Here `ipaddr` stays as it was.
        return rc::kNotInCache;
    }
    ipaddr = ne->ipaddr;
    return rc::kOk;
}

int NECacheMgr::getSecuRegByobjID(int32_t objID, bool& secuReg) const {
    const Entry* ne = findByID(objID);
    if (!ne) {
        KIV_WARN(" NECacheMgr::getSecuRegByobjID>> ne not exist in m_neCacheMap! \t\t\t ne_objID:%ld", objID);
        // `secuReg` is not written on this path, so it means something only after `rc::kOk`.
        return kNotCached;
    }
    secuReg = ne->secu_reg;
    return rc::kOk;
}

void NECacheMgr::getDNByObjID(int32_t objID, std::string& dn) const {
    if (const Entry* ne = findByID(objID)) {
        dn = ne->dn;
    } else {
        KIV_WARN(" NECacheMgr::getDNByObjID>> ne not exist in m_neObjID2DN!              ne_objID:%ld", objID);
        dn.clear();
    }
}

void NECacheMgr::getLabelByobjID(int32_t objID, std::string& label) const {
    if (const Entry* ne = findByID(objID)) {
        label = ne->label;
    } else {
        // The label keeps its former content here, while `getDNByObjID` clears its output.
        KIV_WARN(" NECacheMgr::getLabelByobjID>> ne not exist in m_neCacheMap!              ne_objID:%ld", objID);
    }
}

int32_t NECacheMgr::getTypeByDN(const std::string& dn) const {
    const Entry* ne = findByDN(dn);
    return ne ? ne->type : kNotCached;
}

int32_t NECacheMgr::queryPSNByObjID(int32_t objID) const {
    const Entry* ne = findByID(objID);
    return ne ? ne->parent_sn_crc : kNotCached;
}

// Gives `kNotCached` both for an unknown NE and for one whose parent NE is not found, so the
// result does not tell which.
int32_t NECacheMgr::getParentNEObjID(int32_t objID) const {
    const Entry* ne = findByID(objID);
    const Entry* parent = ne ? findByCrc(ne->parent_ne_crc) : nullptr;
    return parent ? parent->obj_id : kNotCached;
}

bool NECacheMgr::isContainerNE(const std::string& dn) const {
    const Entry* ne = findByDN(dn);
    return ne && ne->category == kContainerCategory;
}

bool NECacheMgr::featureIsExist(int32_t objID, const std::string& feature) const {
    const Entry* ne = findByID(objID);
    // The binary search needs `feature_crcs` in ascending order; whatever fills the list must keep
    // it sorted.
    return ne && std::ranges::binary_search(ne->feature_crcs, crcOf(feature));
}

// The address and the features are not included, so a change to those alone leaves the checksum as
// it was.
int32_t NECacheMgr::CalcCheckSum(const NENode& node) const {
    return clientChecksumOf(formatText("%d%d%d%d%s%d", node.type, node.parent_ne_crc, node.parent_sn_crc, node.category,
                                       node.label, node.secu_reg ? 1 : 0));
}

bool NECacheMgr::ipIsExist(const std::string& ipaddr) const {
    // Looks at the entries one by one and compares the addresses as text, so two spellings of one
    // address count as different.
    return std::ranges::any_of(entries(), [&](const auto& ne) { return ne.second.ipaddr == ipaddr; });
}

void NECacheMgr::GetNELableInfo(std::map<std::string, std::string>& dnToText,
                                std::map<std::string, std::string>& textToDN) const {
    std::map<int32_t, std::string> securityClasses;
    if (const int result = CDBManagerNE::Instance()->GetNESecuClass(securityClasses); result != rc::kOk) {
        // A failure is logged but does not end the call; the loop handles whatever the map holds.
        KIV_WARN(" NECacheMgr::GetNELableInfo>> GetNESecuClass fail, ret = %d!", result);
    }
    for (const auto& [objID, securityClass] : securityClasses) {
        if (const Entry* ne = findByID(objID)) {
            // The label "A" with the class "2" becomes "A#2".
            const std::string text = ne->label + '#' + securityClass;
            dnToText.emplace(ne->dn, text);
            // `emplace` keeps what is there: when two NEs share a text, the one with the lower
            // object ID stays in `textToDN`, while `dnToText` has both.
            textToDN.emplace(text, ne->dn);
        }
    }
}

void NECacheMgr::getDNByChildType(const std::string& parentDN, std::set<std::string>& dns) const {
    // Children are filed under the CRC of their parent's DN, so a lookalike would be given the
    // children of another NE.
    if (!isLookalike(parentDN)) {
        m_childNEs.forEach(IdIndex::keyOf(crcOf(parentDN)), [&](int32_t objID) { dns.insert(entries().at(objID).dn); });
    }
}

void NECacheMgr::getChildNEByDN(const std::string& dn, KIV_POLICY_C policy, std::vector<int32_t>& objIDs) const {
    std::set<std::string> children;
    // Any policy other than `kRecursive` takes the plain look-up of children. Both fill a set of
    // DNs, which is turned into object IDs at the end.
    if (policy == KIV_POLICY_C::kRecursive) {
        DNCacheMgr::instance()->getChildRecursivebyObjType(dn, DNCacheType::kNE, children);
    } else {
        DNCacheMgr::instance()->getChildbyObjType(dn, DNCacheType::kNE, children);
    }
    CvtDNSetToObjIDVec(children, objIDs);
}

void NECacheMgr::getParent(const std::vector<std::string>& dns,
                           std::map<std::string, std::vector<std::string>>& byParent) const {
    DNCacheMgr::instance()->getParent(dns, byParent);
}

}  // namespace Oxelkiv
