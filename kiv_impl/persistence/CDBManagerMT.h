#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

inline constexpr char kLocationTable[] = "tbl_locationinfo";

/// Maintenance information: the maintainers (tbl_maintenanceinfo), of whom no two share name and department, and the
/// record of each device (tbl_locationinfo), which lists its maintainers' IDs with commas between them. The conventions
/// are those of `CDBManager`.
class CDBManagerMT : public CDBManager, public Singleton<CDBManagerMT> {
public:
    /// Stores the record under the ID after the highest one stored, and gives it that ID; a record that is not
    /// stored keeps its own.
    int createMTInfo(MaintainInfo_C& info, SAPooledConnection& conn) const;
    int deleteMTInfo(const std::set<int32_t>& ids, SAPooledConnection& conn) const;
    /// Rewrites all four texts.
    int modifyMTInfo(const MaintainInfo_C& info, SAPooledConnection& conn) const;
    /// 0 when there is no maintainer.
    int getMTInfoMaxID(SAPooledConnection& conn, int32_t& maxID) const;
    /// `rc::kMaintainerExists` when the name and department are taken; with `byAnother`, under a different ID.
    int isMTInfoExist(SAPooledConnection& conn, const MaintainInfo_C& info, bool byAnother) const;
    /// Adds those of `ids` that exist.
    int queryMTInfo(const std::vector<int32_t>& ids, SAPooledConnection& conn, std::set<int32_t>& existing) const;
    /// Whether every ID of the list exists; false after a database error too. The empty list is valid.
    bool checkMTInfo(const std::string& maintainers, SAPooledConnection& conn) const;

    /// Fills each empty `createtime` with the present time, in the caller's records as well.
    int addDevMTInfo(std::vector<DevMaintainInfo_C>& infos, SAPooledConnection& conn) const;
    int deleteDevMTInfo(const DNVec& dns, SAPooledConnection& conn) const;
    /// `rc::kDatabase` for a device without exactly one row, for one without changes, and for a name that is no column.
    int modifyDevMTInfo(const std::vector<ModifyInfo_C>& changes, SAPooledConnection& conn) const;
    /// These add the devices among `dns` that have a record.
    int queryDevMTInfo(const DNVec& dns, SAPooledConnection& conn, std::set<std::string>& existing) const;
    int queryDevMTInfo(const DNVec& dns, SAPooledConnection& conn, std::vector<DevMaintainInfo_C>& infos) const;
    /// Adds the maintainer list of every device; an entry already in the map stays.
    int queryMTInfoByDevDN(std::map<std::string, std::string>& maintainersByDN, SAPooledConnection& conn) const;

private:
    friend Singleton;
    CDBManagerMT() = default;
};

}  // namespace Oxelkiv
