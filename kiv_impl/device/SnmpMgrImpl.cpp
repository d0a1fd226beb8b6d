#include "kiv_impl/device/SnmpMgrImpl.h"

#include <map>
#include <ranges>
#include <set>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/KIVLogMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/device/SnmpAttrChecks.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/SnmpColumns.h"

namespace Oxelkiv {
namespace {

constexpr std::string_view kEngineIDAttr = "szEngineID";
constexpr size_t kTracedDNs = 10;

/// Checks the changes of one batch against the stored rows and against the changes accepted before them.
/// The caller holds `g_dataMutex`.
class DeviceChangeChecks {
public:
    explicit DeviceChangeChecks(SAPooledConnection& conn) : m_conn(conn) {}

    /// Reads which of the devices have a row, and finds those that are SNMPv3 once the batch is written.
    int querySNMPv3Dev(const std::vector<ModifyInfo_C>& changes) {
        DNVec dns;
        for (const ModifyInfo_C& change : changes) dns.push_back(change.dn);
        std::vector<DevSnmpPara_C> rows;
        const int code = CDBManagerSnmp::Instance()->queryDevSnmp(dns, m_conn, rows);
        for (const DevSnmpPara_C& row : rows) m_storedVersions[row.dn] = row.snmpPara.iVersion;

        for (const auto& [dn, attrs] : changes) {
            const auto stored = m_storedVersions.find(dn);
            if (stored == m_storedVersions.end()) continue;
            const int32_t version = CDBManagerSnmp::getSNMPVersion(attrs);
            if ((version == CDBManagerSnmp::kVersionUnchanged ? stored->second : version) == kSnmpV3)
                m_v3DNs.insert(dn);
        }
        return code;
    }

    const std::set<std::string>& v3DNs() const { return m_v3DNs; }

    /// 0 for a change that is to be written, the code of its refusal, or `rc::kDatabase`.
    int admit(const ModifyInfo_C& change) {
        const std::string& dn = change.dn;
        if (!NECacheMgr::instance()->dnIsExist(dn) || !m_storedVersions.contains(dn)) {
            KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>>Check dn isn't exist, the dn is %s.", dn);
            return rc::kNoSuchObject;
        }
        const auto ownCheck = [&](const ModifyAttr_C& attr) { return checkDeviceAttr(dn, attr); };
        if (const int code = checkModifyAttr(change.attrs, objtype::kDevSnmp, ownCheck); code != rc::kOk) {
            KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>>Check Attr isn't valid, the dn is %s.", dn);
            return code;
        }
        if (!fitSnmpColumns("checkModifyDevSNMPItems", kDevSnmpTable, change.attrs, m_v3DNs.contains(dn))) {
            KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>> checkAtrrItems failed!");
            return rc::kInvalid;
        }
        for (const auto& [name, value] : change.attrs) {
            if (name == kEngineIDAttr && !value.empty()) m_givenEngineIDs[value] = dn;
        }
        return rc::kOk;
    }

private:
    int checkDeviceAttr(const std::string& dn, const ModifyAttr_C& attr) const {
        // Another DN would hand the row, and the secrets in it, to an NE whose access nobody checked.
        if (attr.name == "dn" && attr.value != dn) {
            KIV_ERROR("SnmpMgrImpl::checkModifyAttr>> can not modify attr exist! the attr is %s.", attr.name);
            return rc::kNotModifiable;
        }
        if (attr.name != kEngineIDAttr) return rc::kOk;

        std::set<std::string> holders;
        if (CDBManagerSnmp::Instance()->isSnmpEngineIDExist(attr.value, holders, m_conn) ==
            CDBManagerSnmp::kLookupFailed) {
            return rc::kDatabase;
        }
        if (const auto given = m_givenEngineIDs.find(attr.value); given != m_givenEngineIDs.end()) {
            holders.insert(given->second);
        }
        holders.erase(dn);
        if (holders.empty()) return rc::kOk;
        KIV_ERROR("SnmpMgrImpl::AttrCheckValid>>isSnmpEngineIDExist NE(%s) engineID(%s) is exist into other NE:%s!", dn,
                  attr.value, *holders.begin());
        return rc::kEngineIDInUse;
    }

    SAPooledConnection& m_conn;
    std::map<std::string, int32_t> m_storedVersions;
    std::set<std::string> m_v3DNs;
    /// The engine IDs that accepted changes have given, and to whom.
    std::map<std::string, std::string> m_givenEngineIDs;
};

int checkAndWrite(const std::vector<ModifyInfo_C>& changes, SAPooledConnection& conn,
                  std::vector<ModifyInfo_C>& accepted, std::vector<ResultDesc_C>& refused) {
    DeviceChangeChecks checks(conn);
    if (const int code = checks.querySNMPv3Dev(changes); code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>>querySNMPv3Dev failed.");
        return code;
    }
    for (const ModifyInfo_C& change : changes) {
        const int code = checks.admit(change);
        if (code == rc::kDatabase) return code;
        if (code == rc::kOk) {
            accepted.push_back(change);
        } else {
            refused.push_back({change.dn, code});
        }
    }
    const int code = inTransaction("SnmpMgrImpl::modifyDevSnmpPara", conn, [&] {
        return CDBManagerSnmp::Instance()->modifyDevSnmp(accepted, checks.v3DNs(), conn);
    });
    if (code != rc::kOk) KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>>add to db ret:%ld.", code);
    return code;
}

void auditChanges(const std::string& user, int result, const std::vector<ModifyInfo_C>& accepted, size_t refusedCount) {
    const NECacheMgr& nes = *NECacheMgr::instance();
    std::vector<std::string> labels;
    for (const ModifyInfo_C& change : accepted)
        nes.getLabelByobjID(nes.queryObjIDByDN(change.dn), labels.emplace_back());
    const KIVOpResultDesc summary{labels.empty() ? "" : labels.back(), static_cast<uint32_t>(accepted.size()),
                                  static_cast<uint32_t>(refusedCount)};
    KIVLogMgr::WriteLog(user, KIVLogMgr::kModifyDevSnmp, result, summary, labels);
}

}  // namespace

int SnmpMgrImpl::modifyDevSnmpPara(const std::string& user, const std::vector<ModifyInfo_C>& changes,
                                   std::vector<ResultDesc_C>& refused) {
    const std::unique_lock lock(g_dataMutex);
    std::vector<ModifyInfo_C> accepted;
    const int code = withConnection("SnmpMgrImpl::modifyDevSnmpPara", [&](SAPooledConnection& conn) {
        return checkAndWrite(changes, conn, accepted, refused);
    });
    if (code != rc::kOk) return code;

    const size_t refusedCount = changes.size() - accepted.size();
    if (refusedCount > 0 && accepted.empty()) {
        KIV_ERROR("SnmpMgrImpl::modifyDevSnmpPara>> all fail!");
        return rc::kFailed;
    }
    const int result = refusedCount > 0 ? rc::kPartial : rc::kOk;
    KIVEvtCommon::sendModifyDevSnmpEvent(accepted);
    KIV_INFO("SnmpMgrImpl::modifyDevSnmpPara>> success size:%ld, fail size: %ld", accepted.size(), refusedCount);
    auditChanges(user, result, accepted, refusedCount);
    return result;
}

int SnmpMgrImpl::queryDevSnmp(const DNVec& dns, std::vector<DevSnmpPara_C>& rows) {
    const DataRead lock;
    if (dns.empty()) {
        KIV_INFO("SnmpMgrImpl::queryDevSnmp>> neDNVec is empty,no need to query!");
        return rc::kOk;
    }
    const int code = withConnection("SnmpMgrImpl::queryDevSnmp", [&](SAPooledConnection& conn) {
        return CDBManagerSnmp::Instance()->queryDevSnmp(dns, conn, rows);
    });
    if (code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::queryDevSnmp>>add to db ret:%ld.", code);
        return code;
    }
    KIV_INFO("SnmpMgrImpl::queryDevSnmp>> get size:%ld", rows.size());
    return rc::kOk;
}

int SnmpMgrImpl::queryDevSnmpInfo(const DNVec& dns, const std::vector<int32_t>& excludedTypes,
                                  const std::vector<int32_t>& versions, uint32_t pageSize,
                                  std::vector<DevSnmpParaDS_C>& page, IteratorHandle& handle, bool countOnly) {
    const DataRead lock;
    std::vector<int32_t> objIDs;
    NECacheMgr::instance()->queryObjIDByDN(dns, objIDs);
    if (!dns.empty() && objIDs.empty()) {
        KIV_WARN("SnmpMgrImpl::queryDevSnmpInfo>>ne no exist!");
        KIV_WARN("SnmpMgrImpl::queryDevSnmpInfo>>input DNlist is %s", join(dns | std::views::take(kTracedDNs), ", "));
        return rc::kOk;
    }
    std::vector<int32_t> matches;
    int32_t count = 0;
    const int code = withConnection("SnmpMgrImpl::queryDevSnmpInfo", [&](SAPooledConnection& conn) {
        return CDBManagerSnmp::Instance()->queryObjID(objIDs, excludedTypes, versions, matches, conn, count, countOnly);
    });
    if (code != rc::kOk) KIV_ERROR("Fail to queryObjID, errorCode: %ld", code);
    if (countOnly) handle = count;
    if (code != rc::kOk || countOnly) return code;
    return m_iterators.openQuery(std::move(matches), {}, pageSize, handle,
                                 [&] { return getSnmpInfoNext(pageSize, handle, page); });
}

int SnmpMgrImpl::getSnmpInfoNextLocked(uint32_t pageSize, std::vector<DevSnmpParaDS_C>& page, IteratorHandle& handle) {
    const DataRead lock;
    return getSnmpInfoNext(pageSize, handle, page);
}

int SnmpMgrImpl::getSnmpInfoNext(uint32_t pageSize, IteratorHandle& handle, std::vector<DevSnmpParaDS_C>& page) {
    std::vector<int32_t> objIDs;
    AttrNames unused;
    if (const int code = m_iterators.getDataFromIterator(handle, objIDs, pageSize, unused); code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::getSnmpInfoNext>>getDataFromIterator failed, return error code %ld", code);
        return code;
    }
    const int code = withConnection("SnmpMgrImpl::getSnmpInfoNext", [&](SAPooledConnection& conn) {
        return CDBManagerSnmp::Instance()->queryDevSnmp(objIDs, conn, page);
    });
    if (code != rc::kOk)
        KIV_ERROR("SnmpMgrImpl::getSnmpInfoNext>>queryDevSnmpInfo failed, return error code %ld", code);
    return code;
}

int SnmpMgrImpl::getDevIP(const std::string& dn, std::string& address) {
    const std::shared_lock lock(g_dataMutex);
    return NECacheMgr::instance()->getDevIP(dn, address);
}

}  // namespace Oxelkiv
