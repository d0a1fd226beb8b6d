#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

class QueryBatch;

/// The SNMP parameters of devices, one row per NE, and the default SNMP profiles, one row per name and version.
/// The conventions are those of `CDBManager`.
///
/// Secrets come and go in the service's internal form and are stored converted (see `SnmpColumn`). A 16-bit column
/// takes the low 16 bits of its value. A missing row is no failure: deletes and changes skip it, reads leave it out.
/// In a change, a name that is no column gives `rc::kDatabase`.
class CDBManagerSnmp : public CDBManager, public Singleton<CDBManagerSnmp> {
public:
    /// What `isSnmpEngineIDExist` answers after a database error; its callers answer `rc::kDatabase`.
    static constexpr int kLookupFailed = -1;
    /// What `getSNMPVersion` answers for a change that leaves the version alone.
    static constexpr int32_t kVersionUnchanged = -1;

    int addDevSnmp(const std::vector<DevSnmpPara_C>& devices, SAPooledConnection& conn) const;
    int deleteDevSnmp(const std::vector<std::string>& dns, SAPooledConnection& conn) const;
    /// `v3DNs` names the devices that are SNMPv3 after the change.
    int modifyDevSnmp(const std::vector<ModifyInfo_C>& changes, const std::set<std::string>& v3DNs,
                      SAPooledConnection& conn) const;
    /// The value of the first attribute named exactly "iVersion".
    static int32_t getSNMPVersion(const std::vector<ModifyAttr_C>& attrs);

    /// Replaces `rows` with the rows of the DNs, by ascending DN.
    int queryDevSnmp(const std::vector<std::string>& dns, SAPooledConnection& conn,
                     std::vector<DevSnmpPara_C>& rows) const;
    /// The same as queries of `batch`, which fill `rows` when it is read...
    void queryDevSnmp(const std::set<std::string>& dns, QueryBatch& batch, std::vector<DevSnmpPara_C>& rows) const;
    /// ... and of the SNMPv3 devices among them that hold an engine ID alone.
    void queryDevSnmpEngines(const std::set<std::string>& dns, QueryBatch& batch,
                             std::vector<DevSnmpPara_C>& rows) const;
    /// Appends the rows of the NEs, with their addresses and labels, by ascending object ID.
    int queryDevSnmp(const std::vector<int32_t>& objIDs, SAPooledConnection& conn,
                     std::vector<DevSnmpParaDS_C>& rows) const;
    /// Replaces `dns` with the SNMPv3 devices that hold the engine ID and returns their number, or `kLookupFailed`.
    /// Nobody holds an empty ID; `dns` is left alone then.
    int isSnmpEngineIDExist(const std::string& engineID, std::set<std::string>& dns, SAPooledConnection& conn) const;
    /// Lowers the engine IDs that an earlier version stored in capitals, so that each engine has one spelling, and
    /// gives in `lowered` how many rows changed. Engine IDs are hex; stored and plain form are alike.
    int lowerEngineIDs(int64_t& lowered, SAPooledConnection& conn) const;
    /// Appends the devices of these versions; all devices for none.
    int LoadSnmpVersionDN(const std::vector<int32_t>& versions, std::vector<std::string>& dns,
                          SAPooledConnection& conn) const;
    /// Replaces `matches` with the ascending IDs of the NEs that have a row and meet every filter that is not empty;
    /// with `countOnly` it sets `count` instead. IDs without another filter are handed back unchecked, unless counted.
    int queryObjID(const std::vector<int32_t>& objIDs, const std::vector<int32_t>& excludedTypes,
                   const std::vector<int32_t>& versions, std::vector<int32_t>& matches, SAPooledConnection& conn,
                   int32_t& count, bool countOnly) const;

    int addDftSnmp(const std::vector<DefaultSnmpPara_C>& profiles, SAPooledConnection& conn) const;
    /// Replaces every profile.
    int createDftSnmpInfo(const std::vector<DefaultSnmpPara_C>& profiles, SAPooledConnection& conn) const;
    int deleteDftSnmp(const std::vector<DefaultSnmpParaKey_C>& keys, SAPooledConnection& conn) const;
    /// The changes take effect one after the other, so a later one finds a profile under its new key.
    int modifyDftSnmp(const std::vector<ModifyDefaultSnmp_C>& changes, SAPooledConnection& conn) const;

    /// Appends every profile, or else the user's own and those of user 0; by name and version.
    int queryDftSNMPPara(int32_t userID, bool everyProfile, std::vector<DefaultSnmpPara_C>& profiles,
                         SAPooledConnection& conn) const;
    /// Appends the profiles that the keys name, whoever owns them, by name and version. A profile stored with the
    /// version -1 matches every key of its name. No keys select no profile.
    int GetDftSNMPPara(const std::vector<DefaultSnmpParaKey_C>& keys, std::vector<DefaultSnmpPara_C>& profiles,
                       SAPooledConnection& conn) const;
    /// True also after a database error, so that an addition is refused.
    bool isDftSnmpExist(const DefaultSnmpParaKey_C& key, SAPooledConnection& conn) const;
    /// `rc::kFailed`, with `owner` untouched, for a missing profile and after a database error.
    int getDftSnmpParaUserID(const DefaultSnmpParaKey_C& key, SAPooledConnection& conn, int32_t& owner) const;
};

}  // namespace Oxelkiv
