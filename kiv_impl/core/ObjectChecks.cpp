// The DN and label checks of new and changed objects. Reaches up into the caches.

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVUtility.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

/// In place of the DN checksum of a subnet that does not exist yet.
constexpr int32_t kNoSubnet = -1;

// Each of these names the place where its argument is already used, or gives null.

/// Parents and link ends are kept as CRCs, so a DN counts as used when its CRC is, or when that means "no parent".
const char* placeOfDN(const std::string& dn, const std::set<std::string>& batchDNs) {
    const int32_t crc = crcOf(dn);
    if (crc == kNoParentCrc) return "the reserved CRCs";
    if (NECacheMgr::instance()->dnIsExist(crc)) return "NECacheMgr";
    if (LinkCacheMgr::instance()->dnIsExist(crc)) return "LinkCacheMgr";
    if (SubnetCacheMgr::instance()->dnIsExist(crc)) return "SubnetCacheMgr";
    if (NEGroupCacheMgr::instance()->dnIsExist(crc)) return "NEGroupCacheMgr";
    return batchDNs.contains(dn) ? "dnSet" : nullptr;
}

const char* placeOfLabel(const std::string& label, const std::set<std::string>& batchLabels,
                         const std::string& parentSubnet) {
    if (!KIVUtils::m_isLabelRepeat) {
        if (NECacheMgr::instance()->labelIsExist(label)) return "NECacheMgr";
        if (LinkCacheMgr::instance()->labelIsExist(label)) return "LinkCacheMgr";
    } else if (KIVUtils::IsRepeatLabelOnSubnet()) {
        return nullptr;
    }
    if (SubnetCacheMgr::instance()->labelIsExist(label, parentSubnet, kNoSubnet)) return "SubnetCacheMgr";
    return KIVUtility::CheckLabelCaseSensitive(label, batchLabels) ? "labelSet" : nullptr;
}

const char* placeOfGroupLabel(const std::string& label, const std::set<std::string>& batchLabels) {
    if (NEGroupCacheMgr::instance()->labelIsExist(label)) return "NEGroupCacheMgr";
    return batchLabels.contains(label) ? "labelSet" : nullptr;
}

int judgeDN(const std::string& dn, const std::string& parentDN, const std::set<std::string>& batchDNs) {
    if (trimmed(dn).empty()) return rc::kOk;
    if (dn == parentDN) {
        KIV_ERROR("CKIVCommon::CheckDN>>dn %s ,dn = parent's dn fail!", dn);
        return rc::kBadDN;
    }
    if (dn.size() > kMaxDNLength) {
        KIV_ERROR("CKIVCommon::CheckDN>>dn %s is too long fail!", dn);
        return rc::kDNTooLong;
    }
    if (const char* place = placeOfDN(dn, batchDNs)) {
        KIV_ERROR("CKIVCommon::CheckDN>>DN(%s) is exist in %s ,fail(%d)!", dn, place, rc::kDNExists);
        return rc::kDNExists;
    }
    return rc::kOk;
}

int judgeLabel(const char* check, const std::string& label, const auto& findPlace) {
    if (trimmed(label).empty()) {
        KIV_ERROR("CKIVCommon::%s>>label(%s) is empty!", check, label);
        return rc::kEmptyLabel;
    }
    if (const char* place = findPlace()) {
        KIV_ERROR("CKIVCommon::%s>>label(%s) is exist in %s ,fail(%d)!", check, label, place, rc::kLabelInUse);
        return rc::kLabelInUse;
    }
    return rc::kOk;
}

bool acceptLabel(const char* check, int verdict, const std::string& dn, std::vector<ResultDesc_C>& refused) {
    if (verdict == rc::kOk) return true;
    KIV_ERROR("CKIVCommon::%s>>dn=%s 's CheckLabel fail(%d)!", check, dn, verdict);
    refused.push_back({dn, verdict});
    return false;
}

}  // namespace

bool CKIVCommon::CheckDN(const std::string& dn, const std::string& parentDN, const std::set<std::string>& batchDNs,
                         std::vector<ResultDesc_C>& refused) {
    const int verdict = judgeDN(dn, parentDN, batchDNs);
    if (verdict != rc::kOk) refused.push_back({dn, verdict});
    return verdict == rc::kOk;
}

int CKIVCommon::CheckLabel(const std::string& label, const std::set<std::string>& batchLabels,
                           const std::string& parentSubnet) {
    return judgeLabel("CheckLabel", label, [&] { return placeOfLabel(label, batchLabels, parentSubnet); });
}

bool CKIVCommon::CheckLabel(const std::string& label, const std::string& dn, const std::set<std::string>& batchLabels,
                            std::vector<ResultDesc_C>& refused, const std::string& parentSubnet) {
    return acceptLabel("CheckLabel", CheckLabel(label, batchLabels, parentSubnet), dn, refused);
}

int CKIVCommon::CheckNEGroupLabel(const std::string& label, const std::set<std::string>& batchLabels) {
    return judgeLabel("CheckNEGroupLabel", label, [&] { return placeOfGroupLabel(label, batchLabels); });
}

bool CKIVCommon::CheckNEGroupLabel(const std::string& label, const std::string& dn,
                                   const std::set<std::string>& batchLabels, std::vector<ResultDesc_C>& refused) {
    return acceptLabel("CheckNEGroupLabel", CheckNEGroupLabel(label, batchLabels), dn, refused);
}

}  // namespace Oxelkiv
