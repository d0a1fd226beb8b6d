/*
 * Keeps maintainers in one table and the maintenance record of each device in another, with the
 * two joined only by the ID list in a device's maintainer text. Creating or modifying a maintainer
 * first runs checks through the query methods of the same class and writes only when they pass.
 * checkMTInfo tests an ID list against the stored maintainers, but addDevMTInfo and
 * modifyDevMTInfo do not call it, so a caller that wants the list checked has to do so itself.
 * Device rows are written and read through one shared column mapping.
 */
#include "kiv_impl/persistence/CDBManagerMT.h"

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/persistence/RecordTable.h"
#include "kiv_impl/persistence/RowUpdater.h"

namespace Oxelkiv {
namespace {

const RecordTable<DevMaintainInfo_C>& locations() {
    // Maps a column to a text inside the nested mtInfo; dn is the only column here that lies in
    // the outer record.
    const auto text = [](std::string_view column, std::string DevBaseMTInfo_C::*member) {
        return field(column, &DevMaintainInfo_C::mtInfo, member);
    };
    using Info = DevBaseMTInfo_C;
    // Built once, on the first call, and shared by addDevMTInfo and the query for whole records,
    // so a column added here is both written and read.
    static const RecordTable<DevMaintainInfo_C> table(
        kLocationTable,
        {field("dn", &DevMaintainInfo_C::dn), text("country", &Info::country), text("province", &Info::province),
         text("city", &Info::city), text("office", &Info::office), text("vendor", &Info::vendor),
         text("vendorphone", &Info::vendorphone), text("address", &Info::address),
         text("maintainer", &Info::maintainer), text("createtime", &Info::createtime)});
    return table;
}

/// Calls `onRow` for each row of the devices, with the columns of `select`.
int queryDevices(Sql select, const DNVec& dns, SAPooledConnection& conn, const auto& found, const auto& onRow) {
    constexpr std::string_view kOperation = "CDBManagerMT::queryDevMTInfo";
    // `found` is the container that `onRow` fills. Its size is logged after the query and
    // therefore includes entries that the caller had put there before.
    const int result = queryByKeys(kOperation, conn, select.add(" where dn"), dns, " order by rowid", onRow);
    KIV_DETAIL("CDBManagerMT::queryDevMTInfo>>dnVec_size:%ld, result_count: %ld", dns.size(), found.size());
    return result;
}

}  // namespace

int CDBManagerMT::createMTInfo(MaintainInfo_C& info, SAPooledConnection& conn) const {
    // The record has no stored ID yet, so any row with the same name and department counts as a
    // clash, whatever ID `info` carries.
    if (const int result = isMTInfoExist(conn, info, false); result != rc::kOk) {
        KIV_ERROR("CDBManagerMT::createMTInfo>>isMTInfoExist, errorcode:%ld.", result);
        return result;
    }
    int32_t maxID = 0;
    if (const int result = getMTInfoMaxID(conn, maxID); result != rc::kOk) {
        KIV_ERROR("CDBManagerMT::createMTInfo>> getMTInfoMaxID error!");
        return result;
    }
    // With 7 as the highest ID the new record gets 8; in an empty table it gets 1. Deleting the
    // maintainer with the highest ID makes that number available again, so a device list that
    // still names it would then point to the new one.
    const int32_t id = maxID + 1;
    const int result = guardDatabase("CDBManagerMT::createMTInfo", [&] {
        SACommand(conn, "insert into tbl_maintenanceinfo (id, name, dept, phoneno, email) values(:1, :2, :3, :4, :5)")
            .Execute(id, info.name, info.dept, info.phoneno, info.email);
    });
    // Assigned only after the insert succeeded, which keeps the caller's record unchanged on
    // failure.
    if (result == rc::kOk) info.id = id;
    return result;
}

int CDBManagerMT::deleteMTInfo(const std::set<int32_t>& ids, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerMT::deleteMTInfo";
    // An empty set is logged but does not return early; the outcome is whatever executeByKeys
    // gives for no keys.
    if (ids.empty()) KIV_ERROR("CDBManagerMT::deleteMTInfo>>all id is not exist!");
    return executeByKeys(kOperation, conn, Sql("delete from tbl_maintenanceinfo where id"), ids);
}

int CDBManagerMT::modifyMTInfo(const MaintainInfo_C& info, SAPooledConnection& conn) const {
    std::set<int32_t> existing;
    // An update that matches no row is not an error in SQL, so a missing ID has to be found by
    // this query beforehand.
    if (const int result = queryMTInfo({info.id}, conn, existing); result != rc::kOk) {
        KIV_ERROR("CDBManagerMT::modifyMTInfo>>queryMTInfo error! errorcode:%ld.", result);
        return result;
    }
    if (existing.empty()) {
        KIV_WARN("CDBManagerMT::modifyMTInfo>> id:%ld not exist! errorcode:%ld", info.id, rc::kNoSuchMaintainer);
        return rc::kNoSuchMaintainer;
    }
    // Passing true leaves the record itself out of the comparison; otherwise changing only the
    // phone number would clash with the record's own name and department.
    if (const int result = isMTInfoExist(conn, info, true); result != rc::kOk) {
        KIV_ERROR("CDBManagerMT::modifyMTInfo>>isMTInfoExist, errorcode:%ld.", result);
        return result;
    }
    return guardDatabase("CDBManagerMT::modifyMTInfo", [&] {
        SACommand update(conn, "update tbl_maintenanceinfo set name=:1, dept=:2, phoneno=:3, email=:4 where id=:5");
        KIV_DETAIL("CDBManagerMT::modifyMTInfo>>SQL: %s", update.sql());
        update.Execute(info.name, info.dept, info.phoneno, info.email, info.id);
        KIV_DETAIL("CDBManagerMT::modifyMTInfo>>update OK !");
    });
}

int CDBManagerMT::getMTInfoMaxID(SAPooledConnection& conn, int32_t& maxID) const {
    return guardDatabase("CDBManagerMT::getMTInfoMaxID", [&] {
        SACommand query(conn, "select max(id) from tbl_maintenanceinfo");
        query.Execute();
        // An aggregate without grouping yields a row even for an empty table, with null as its
        // value. createMTInfo passes in a variable that starts at 0.
        if (query.FetchNext()) query.read(maxID);
        KIV_DETAIL("CDBManagerMT::getMTInfoMaxID>>maxID:%ld", maxID);
    });
}

int CDBManagerMT::isMTInfoExist(SAPooledConnection& conn, const MaintainInfo_C& info, bool byAnother) const {
    return guardDatabase("CDBManagerMT::isMTInfoExist", [&] {
        Sql sql("select id from tbl_maintenanceinfo where name=");
        sql.bind(info.name).add(" and dept=").bind(info.dept);
        // Without this condition the query also matches the row of `info` itself, which suits a
        // record that is about to be created.
        if (byAnother) sql.add(" and id<>").bind(info.id);
        SACommand query(conn, sql);
        query.Execute();
        // One matching row is enough to decide, so the rest of the result is not read.
        if (!query.FetchNext()) return rc::kOk;
        KIV_WARN("CDBManagerMT::isMTInfoExist>> record exist! id:%d", query.integer(0));
        return rc::kMaintainerExists;
    });
}

int CDBManagerMT::queryMTInfo(const std::vector<int32_t>& ids, SAPooledConnection& conn,
                              std::set<int32_t>& existing) const {
    constexpr std::string_view kOperation = "CDBManagerMT::queryMTInfo";
    // IDs are added to what `existing` already holds. Callers that ask whether an ID exists, such
    // as modifyMTInfo, therefore start with an empty set.
    const int result = queryByKeys(kOperation, conn, Sql("select id from tbl_maintenanceinfo where id"), ids, "",
                                   [&](const SACommand& row) { existing.insert(row.integer(0)); });
    KIV_DETAIL("CDBManagerMT::queryMTInfo>>idVec_size:%ld, result_count: %ld", ids.size(), existing.size());
    return result;
}

bool CDBManagerMT::checkMTInfo(const std::string& maintainers, SAPooledConnection& conn) const {
    std::vector<std::string> parts;
    KIVUtils::strSplit(maintainers, parts, ',');
    // Sized in advance because transform writes through the iterator and does not grow the vector.
    std::vector<int32_t> ids(parts.size());
    std::ranges::transform(parts, ids.begin(), toInt32);

    std::set<int32_t> existing;
    if (queryMTInfo(ids, conn, existing) != rc::kOk) {
        KIV_ERROR("CDBManagerMT::checkMTInfo>> queryMTInfo fail!");
        return false;
    }
    // For "3,7,9" with 3 and 9 stored, the search stops at 7 and the check fails. Only the first
    // missing ID is logged. A repeated ID passes, since each entry is looked up on its own.
    const auto missing = std::ranges::find_if(ids, [&](int32_t id) { return !existing.contains(id); });
    if (missing != ids.end()) KIV_ERROR("CDBManagerMT::checkMTInfo>> maintainer id not exist, ID:%ld.", *missing);
    return missing == ids.end();
}

int CDBManagerMT::addDevMTInfo(std::vector<DevMaintainInfo_C>& infos, SAPooledConnection& conn) const {
    if (infos.empty()) {
        KIV_WARN("CDBManagerMT::addDevMTInfo>>no devInfo need to insert.");
        return rc::kOk;
    }
    // Taken once before the loop, so all records of one call that lack a time get the same one.
    // The times are filled in before the insert and stay in the caller's records even if it fails.
    std::string now;
    KIVUtils::getCurrentGMTime(now, kCreateTimeFormat);
    for (DevMaintainInfo_C& info : infos) {
        if (info.mtInfo.createtime.empty()) info.mtInfo.createtime = now;
    }
    return guardDatabase("CDBManagerMT::addDevMTInfo", [&] { locations().send(conn, infos); });
}

int CDBManagerMT::deleteDevMTInfo(const DNVec& dns, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerMT::deleteDevMTInfo";
    if (dns.empty()) KIV_WARN("CDBManagerMT::deleteDevMTInfo>>No devInfo need to delete.");
    return executeByKeys(kOperation, conn, Sql("delete from tbl_locationinfo where dn"), dns);
}

int CDBManagerMT::modifyDevMTInfo(const std::vector<ModifyInfo_C>& changes, SAPooledConnection& conn) const {
    if (changes.empty()) KIV_WARN("CDBManagerMT::modifyDevMTInfo>>No devInfo need to modify.");
    return modifyEachRow("CDBManagerMT::modifyDevMTInfo", "devMT", conn, kLocationTable, "dn", changes);
}

int CDBManagerMT::queryDevMTInfo(const DNVec& dns, SAPooledConnection& conn, std::set<std::string>& existing) const {
    return queryDevices(Sql("select dn from tbl_locationinfo"), dns, conn, existing,
                        [&](const SACommand& row) { existing.insert(row.text(0)); });
}

int CDBManagerMT::queryDevMTInfo(const DNVec& dns, SAPooledConnection& conn,
                                 std::vector<DevMaintainInfo_C>& infos) const {
    const auto& table = locations();
    // The same column list serves the select and the fill, which keeps the columns read in step
    // with those requested.
    return queryDevices(table.selectFrom(table.all()), dns, conn, infos,
                        [&](const SACommand& row) { table.fill(infos.emplace_back(), table.all(), row); });
}

int CDBManagerMT::queryMTInfoByDevDN(std::map<std::string, std::string>& maintainersByDN,
                                     SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerMT::queryMTInfoByDevDN", [&] {
        // The order matters when a device has several rows: emplace keeps the first entry for a
        // key, so the row with the lowest rowid wins.
        SACommand query(conn, "select dn, maintainer from tbl_locationinfo order by rowid");
        query.Execute();
        while (query.FetchNext()) maintainersByDN.emplace(query.text(0), query.text(1));
    });
}

}  // namespace Oxelkiv
