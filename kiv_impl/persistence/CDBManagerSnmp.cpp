/*
 * Reads and writes the SNMP parameters of devices and the default profiles, turning texts into
 * their stored form on the way in and back on the way out. Which form applies depends on whether
 * the row is SNMPv3, so inserts and reads take the version from the record, while changes must be
 * told it. Column maps built once per record type drive inserts and full reads; changes go through
 * a RowUpdater, and filters on object IDs go through temporary tables filled on the same
 * connection just before the query. Database work runs inside guardDatabase, which turns
 * exceptions into result codes.
 */
#include "kiv_impl/persistence/CDBManagerSnmp.h"

#include <algorithm>
#include <optional>

#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/persistence/RecordTable.h"
#include "kiv_impl/persistence/RowUpdater.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

constexpr char kPageIDTable[] = "tbl_tmpSNMPNeObjidDS";
// Object IDs and type IDs need separate tables because queryObjID can refer to both in one
// statement. Both are read through a column named obj_id, even where the values are types.
constexpr char kObjIDTable[] = "tbl_tmpinttblds";
constexpr char kTypeIDTable[] = "tbl_tmptypeIDds";
// Ends inside the where clause, so callers append further conditions with " and ". The join drops
// NEs that have no SNMP row.
constexpr char kDevicesWithNEs[] = " from tbl_ne a, tbl_devsnmppara b where a.dn = b.dn";
constexpr char kProfileOrder[] = " order by szProfileName, iVersion";
/// The version of a profile that stands for every version.
constexpr int32_t kAnyVersion = -1;

/// The fields of a record's own followed by those of its `snmpPara`. The version is read before the texts whose
/// stored form depends on it.
template <typename Record>
std::vector<Field<Record>> withParameters(std::vector<Field<Record>> fields, std::span<const SnmpColumn> columns) {
    // The accessors below keep a reference to the column, so the column list must live as long as
    // the table built from it, which here is static. A column without a number member must have a
    // text member.
    for (const SnmpColumn& column : columns) {
        if (column.number) {
            fields.push_back(field(column.name, &Record::snmpPara, column.number));
            continue;
        }
        const auto get = [&column](const Record& record) {
            return SqlValue(column.toStored(record.snmpPara.*column.text, record.snmpPara.iVersion == kSnmpV3));
        };
        // Runs while a row is being filled and decides by the version already in the record. A
        // text column listed ahead of iVersion would be converted according to the default version
        // instead of the stored one.
        const auto set = [&column](Record& record, const SACommand& row, int position) {
            record.snmpPara.*column.text = column.fromStored(row.text(position), record.snmpPara.iVersion == kSnmpV3);
        };
        fields.push_back({column.name, get, set});
    }
    return fields;
}

template <typename Record>
const RecordTable<Record>& deviceTable() {
    // Each record type gets its own static table, built on first use, so the plain device record
    // and the one with address and label share the column list but not the accessors.
    static const RecordTable<Record> table(kDevSnmpTable,
                                           withParameters<Record>({field("dn", &Record::dn)}, deviceSnmpColumns()));
    return table;
}

const RecordTable<DefaultSnmpPara_C>& profileTable() {
    using Profile = DefaultSnmpPara_C;
    static const RecordTable<Profile> table(
        kDftSnmpTable,
        withParameters<Profile>({field("szProfileName", &Profile::szProfileName), field("iUserID", &Profile::iUserID)},
                                profileSnmpColumns()));
    return table;
}

/// The new values as `table` holds them: texts in their stored form, and 16-bit numbers cut as an insert cuts them.
std::vector<ModifyAttr_C> storedChanges(std::vector<ModifyAttr_C> attrs, std::string_view table, bool isV3) {
    // The attributes were taken by value, so the caller's changes keep their plain form. The flag
    // must describe the version the row is to be read with later, because reading picks the
    // reverse conversion from the stored version.
    keepStoredNumbers(attrs, table);
    for (ModifyAttr_C& attr : attrs) attr.value = storedSnmpText(attr, isV3);
    return attrs;
}

// Name and version together are the key of a profile, so this condition selects one profile and
// not all versions of a name.
Sql profileCondition(const std::string& name, int32_t version) {
    return Sql("szProfileName = ").bind(name).add(" and iVersion = ").bind(version);
}

/// Throws `SAException`.
std::optional<int32_t> readOwner(const DefaultSnmpParaKey_C& key, SAPooledConnection& conn) {
    SACommand query(
        conn, Sql("select iUserID from tbl_dftsnmppara where ").add(profileCondition(key.szProfileName, key.iVersion)));
    query.Execute();
    // An empty optional means that no such profile exists. It must stay distinct from 0, which is
    // a real owner: the profiles of user 0 are offered to every user.
    return query.FetchNext() ? std::optional(query.integer(0)) : std::nullopt;
}

/// Runs a query of one column and hands each value to `use`. Throws `SAException`.
template <typename Value, typename Use>
void forEachValue(std::string_view operation, SAPooledConnection& conn, const Sql& sql, Use use) {
    SACommand query(conn, sql);
    KIV_DETAIL("%s>>SQL: %s", operation, query.sql());
    query.Execute();
    while (query.FetchNext()) use(query.get<Value>(0));
}

// Removes duplicates and sorts, so {3, 1, 3} gives "iVersion in (1,3)". The list must not be
// empty, since "in ()" is not valid SQL; both callers test that first. Joining the values as text
// is possible because they are integers and need no quoting.
std::string versionCondition(const std::vector<int32_t>& versions) {
    return "iVersion in (" + join(sortedUnique(versions), ",") + ")";
}

}  // namespace

int CDBManagerSnmp::addDevSnmp(const std::vector<DevSnmpPara_C>& devices, SAPooledConnection& conn) const {
    if (devices.empty()) {
        KIV_WARN("CDBManagerSnmp::AddDevSnmp>> no devsnmp need to add!");
        return rc::kOk;
    }
    // This loop only logs. A version 3 device without an engine ID is stored like the others, and
    // queryDevSnmpEngines later leaves it out.
    for (const DevSnmpPara_C& device : devices) {
        if (device.snmpPara.iVersion == kSnmpV3 && device.snmpPara.szEngineID.empty()) {
            KIV_INFO("CDBManagerSnmp::addDevSnmp>> devID: %s version3 ,szEngineID is empty!", device.dn);
        }
    }
    // The rows are sent rather than inserted at once, so a failure may show up only at the next
    // statement that is read or at the commit. A result of kOk here does not yet prove that they
    // are stored.
    return guardDatabase("CDBManagerSnmp::AddDevSnmp", [&] { deviceTable<DevSnmpPara_C>().send(conn, devices); });
}

int CDBManagerSnmp::deleteDevSnmp(const std::vector<std::string>& dns, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::deleteDevSnmp";
    if (dns.empty()) {
        KIV_WARN("CDBManagerSnmp::deleteDevSnmp>> no devsnmp need to delete!");
        return rc::kOk;
    }
    // The statement ends at the column name; executeByKeys supplies the condition on the keys.
    return executeByKeys(kOperation, conn, Sql("delete from tbl_devsnmppara where dn"), dns);
}

int CDBManagerSnmp::modifyDevSnmp(const std::vector<ModifyInfo_C>& changes, const std::set<std::string>& v3DNs,
                                  SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::modifyDevSnmp";
    if (changes.empty()) {
        KIV_WARN("CDBManagerSnmp::modifyDevSnmp>> no devsnmp need to modify!");
        return rc::kOk;
    }
    return guardDatabase(kOperation, [&] {
        // One updater takes all the changes, and finish must follow the last add.
        RowUpdater updater(kOperation, conn, kDevSnmpTable);
        for (const auto& [dn, attrs] : changes) {
            // A refused change returns at once without finish, and earlier changes may already
            // have been written. The caller should therefore not commit after kDatabase. The
            // conversion follows the version after the change, so a device being switched to
            // version 3 has to be in v3DNs even when the same change sets its texts.
            if (!updater.add(storedChanges(attrs, kDevSnmpTable, v3DNs.contains(dn)), Sql("dn = ").bind(dn))) {
                return rc::kDatabase;
            }
        }
        updater.finish();
        return rc::kOk;
    });
}

int32_t CDBManagerSnmp::getSNMPVersion(const std::vector<ModifyAttr_C>& attrs) {
    // The comparison is case-sensitive and the first match wins; with "iVersion" given twice, the
    // second value is ignored.
    const auto found = std::ranges::find(attrs, "iVersion", &ModifyAttr_C::name);
    return found == attrs.end() ? kVersionUnchanged : toInt32(found->value);
}

int CDBManagerSnmp::queryDevSnmp(const std::vector<std::string>& dns, SAPooledConnection& conn,
                                 std::vector<DevSnmpPara_C>& rows) const {
    QueryBatch batch("CDBManagerSnmp::queryDevSnmp", conn);
    // The set removes repeated DNs, so each row is read once. This call only queues the query;
    // rows is filled when the batch is read in the next line.
    queryDevSnmp(std::set(dns.begin(), dns.end()), batch, rows);
    return batch.read();
}

void CDBManagerSnmp::queryDevSnmp(const std::set<std::string>& dns, QueryBatch& batch,
                                  std::vector<DevSnmpPara_C>& rows) const {
    // Clearing happens when the query is queued, not when it is read. The row handler keeps a
    // reference to rows, so the vector must outlive the reading of the batch and must not be used
    // for another query in between.
    rows.clear();
    const auto& table = deviceTable<DevSnmpPara_C>();
    batch.addByKeys(table.selectFrom(table.all()).add(" where dn"), dns, " order by dn",
                    [&table, &rows](const SACommand& row) { table.fill(rows.emplace_back(), table.all(), row); });
}

void CDBManagerSnmp::queryDevSnmpEngines(const std::set<std::string>& dns, QueryBatch& batch,
                                         std::vector<DevSnmpPara_C>& rows) const {
    rows.clear();
    const auto& table = deviceTable<DevSnmpPara_C>();
    // The engine ID is stored in a form of its own, so only the version is left to the database.
    batch.addByKeys(table.selectFrom(table.all()).add(" where iVersion = ").bind(kSnmpV3).add(" and dn"), dns,
                    " order by dn", [&table, &rows](const SACommand& row) {
                        table.fill(rows.emplace_back(), table.all(), row);
                        // The test comes after the row is filled because only then is the engine
                        // ID in its plain form. Of three version 3 rows with the IDs "80ab", ""
                        // and "80cd", the second is added and removed again, leaving two.
                        if (rows.back().snmpPara.szEngineID.empty()) rows.pop_back();
                    });
}

int CDBManagerSnmp::queryDevSnmp(const std::vector<int32_t>& objIDs, SAPooledConnection& conn,
                                 std::vector<DevSnmpParaDS_C>& rows) const {
    // Rows are appended by this overload, so an empty request leaves whatever the vector already
    // held.
    if (objIDs.empty()) {
        KIV_WARN("CDBManagerSnmp::queryDevSnmp>>the objIDVec length is 0.");
        return rc::kOk;
    }
    // The IDs must be in the temporary table before the query below runs, since its condition may
    // refer to that table.
    if (const int code = BulkInsertIntToTbl(objIDs, conn, kPageIDTable, true); code != rc::kOk) {
        KIV_WARN("CDBManagerSnmp::queryDevSnmp>>create tbl_tmpSNMPNeObjidDS failed(%d).", code);
        return code;
    }
    const auto& table = deviceTable<DevSnmpParaDS_C>();
    // The prefix is needed because both joined tables have a dn. The mapped columns come first, as
    // fill reads them by position; address and label follow and are fetched by name.
    Sql sql("select " + table.columnList(table.all(), "b.") + ", a.ipaddr, a.label" + kDevicesWithNEs + " and ");
    sql.add(objIDCondition(objIDs, kPageIDTable)).add(" order by a.obj_id");
    return guardDatabase("CDBManagerSnmp::queryDevSnmpDS", [&] {
        SACommand query(conn, sql);
        query.Execute();
        while (query.FetchNext()) {
            // Each row is added before it is filled, so a database error midway leaves the rows
            // read so far in the vector. Callers should ignore it unless the result is kOk.
            DevSnmpParaDS_C& row = rows.emplace_back();
            table.fill(row, table.all(), query);
            row.ipaddr = query.text("ipaddr");
            row.label = query.text("label");
        }
    });
}

int CDBManagerSnmp::isSnmpEngineIDExist(const std::string& engineID, std::set<std::string>& dns,
                                        SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::isSnmpEngineIDExist";
    if (engineID.empty()) return 0;
    dns.clear();
    Sql sql("select dn from tbl_devsnmppara where szEngineID = ");
    // The ID is encoded once and compared with the stored text, which saves reading and converting
    // every row. The version condition leaves out devices that are not SNMPv3 but still carry an
    // engine ID.
    sql.bind(KIVUtility::EncodeString(engineID)).add(" and iVersion = ").bind(kSnmpV3);
    const int code = guardDatabase(kOperation, [&] {
        forEachValue<std::string>(kOperation, conn, sql, [&](std::string dn) { dns.insert(std::move(dn)); });
    });
    // The return value is a count and not a result code: 0 means that nobody holds the ID, 2 that
    // two devices do. A failed query needs the negative value, since 0 would look like a free ID.
    return code == rc::kOk ? static_cast<int>(dns.size()) : kLookupFailed;
}

int CDBManagerSnmp::lowerEngineIDs(int64_t& lowered, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerSnmp::lowerEngineIDs", [&] {
        // The condition limits the update to rows that really change, so the row count is the
        // number of corrected IDs and a repeated run has nothing left to do. If the statement
        // fails, lowered keeps its old value.
        lowered = SACommand(conn,
                            "update tbl_devsnmppara set szEngineID = lower(szEngineID) "
                            "where szEngineID <> lower(szEngineID)")
                      .Execute();
    });
}

int CDBManagerSnmp::LoadSnmpVersionDN(const std::vector<int32_t>& versions, std::vector<std::string>& dns,
                                      SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::LoadSnmpVersionDN";
    Sql sql("select dn from tbl_devsnmppara");
    // Without versions no condition is added and every device is returned. With {3, 1} the query
    // becomes "select dn from tbl_devsnmppara where iVersion in (1,3) order by dn".
    if (!versions.empty()) sql.add(" where ").add(versionCondition(versions));
    sql.add(" order by dn");
    return guardDatabase(kOperation, [&] {
        forEachValue<std::string>(kOperation, conn, sql, [&](std::string dn) { dns.push_back(std::move(dn)); });
    });
}

int CDBManagerSnmp::queryObjID(const std::vector<int32_t>& objIDs, const std::vector<int32_t>& excludedTypes,
                               const std::vector<int32_t>& versions, std::vector<int32_t>& matches,
                               SAPooledConnection& conn, int32_t& count, bool countOnly) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::queryObjID";
    // With object IDs as the only filter the list is copied without a query, so its order and
    // duplicates survive: {7, 3, 7} comes back as {7, 3, 7}. The path through the database returns
    // ascending IDs and drops NEs without an SNMP row.
    if (!objIDs.empty() && excludedTypes.empty() && versions.empty() && !countOnly) {
        matches = objIDs;
        return rc::kOk;
    }
    matches.clear();
    Sql sql(std::string(countOnly ? "select count(a.obj_id)" : "select a.obj_id") + kDevicesWithNEs);
    // Adds one filter and fills the temporary table it refers to; an empty list adds nothing. The
    // condition is appended before the table is filled, which does no harm because a failure ends
    // the method before the statement runs. With objIDs {5, 6} the text gains " and a.obj_id in
    // (select obj_id from tbl_tmpinttblds)".
    const auto restrict = [&](const char* kind, const char* test, const std::vector<int32_t>& ids, const char* table) {
        if (ids.empty()) return rc::kOk;
        sql.add(" and ").add(test).add(" (select obj_id from ").add(table).add(")");
        const int code = BulkInsertIntToTbl(ids, conn, table, false);
        if (code != rc::kOk) KIV_ERROR("%s>>create %s temptable failed! ErrorCode is %ld.", kOperation, kind, code);
        return code;
    };
    if (const int code = restrict("objid", "a.obj_id in", objIDs, kObjIDTable); code != rc::kOk) return code;
    if (const int code = restrict("typeid", "a.type not in", excludedTypes, kTypeIDTable); code != rc::kOk) return code;
    if (!versions.empty()) sql.add(" and ").add(versionCondition(versions));

    return guardDatabase(kOperation, [&] {
        // Counting yields a single row, so count is set once and matches stays empty. The ordering
        // is added only for the list, because a plain count cannot be sorted by a column outside
        // the aggregate.
        if (countOnly) {
            forEachValue<int32_t>(kOperation, conn, sql, [&](int32_t number) { count = number; });
        } else {
            sql.add(" order by a.obj_id");
            forEachValue<int32_t>(kOperation, conn, sql, [&](int32_t objID) { matches.push_back(objID); });
        }
    });
}

int CDBManagerSnmp::addDftSnmp(const std::vector<DefaultSnmpPara_C>& profiles, SAPooledConnection& conn) const {
    if (profiles.empty()) {
        KIV_WARN("CDBManagerSnmp::addDftSnmp>> no Dftsnmp need to add!");
        return rc::kOk;
    }
    return guardDatabase("CDBManagerSnmp::AddDftSnmp", [&] { profileTable().insert(conn, profiles); });
}

int CDBManagerSnmp::createDftSnmpInfo(const std::vector<DefaultSnmpPara_C>& profiles, SAPooledConnection& conn) const {
    // Clearing and inserting are two steps on the caller's connection, and nothing here restores
    // the old profiles if the second fails. An empty list is accepted and leaves the table empty
    // with kOk.
    if (const int code = clearTableData(conn, kDftSnmpTable); code != rc::kOk) {
        KIV_ERROR("CDBManagerSnmp::createDftSnmpInfo>> clear %s fail(%d)", kDftSnmpTable, code);
        return code;
    }
    return addDftSnmp(profiles, conn);
}

int CDBManagerSnmp::deleteDftSnmp(const std::vector<DefaultSnmpParaKey_C>& keys, SAPooledConnection& conn) const {
    if (keys.empty()) {
        KIV_WARN("CDBManagerSnmp::deleteDftSnmp>> no Dftsnmp need to delete!");
        return rc::kOk;
    }
    return guardDatabase("CDBManagerSnmp::deleteDftSnmp", [&] {
        // One statement is reused for all keys, which are collected as rows and executed together.
        // The version must match exactly, so a key with version 1 does not remove a profile stored
        // with -1, although GetDftSNMPPara would return that profile for it.
        SACommand remove(conn, "delete from tbl_dftsnmppara where szProfileName = :1 and iVersion = :2");
        for (const auto& [name, version] : keys) remove.AddRow(name, version);
        remove.ExecuteBatch();
    });
}

int CDBManagerSnmp::modifyDftSnmp(const std::vector<ModifyDefaultSnmp_C>& changes, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::modifyDftSnmp";
    if (changes.empty()) {
        KIV_WARN("CDBManagerSnmp::modifyDftSnmp>> no Dftsnmp need to modify!");
        return rc::kOk;
    }
    return guardDatabase(kOperation, [&] {
        RowUpdater updater(kOperation, conn, kDftSnmpTable);
        for (const auto& [name, version, attrs] : changes) {
            // A change without attributes is logged and skipped, so it neither reaches the updater
            // nor fails the changes around it.
            if (attrs.empty()) {
                KIV_INFO("CDBManagerSnmp::modifyDftSnmp>>profileName:%s, version:%ld, no attr to modify!", name,
                         version);
            } else if (!updater.add(storedChanges(attrs, kDftSnmpTable, version == kSnmpV3),
                                    profileCondition(name, version))) {
                return rc::kDatabase;
            }
        }
        updater.finish();
        return rc::kOk;
    });
}

int CDBManagerSnmp::queryDftSNMPPara(int32_t userID, bool everyProfile, std::vector<DefaultSnmpPara_C>& profiles,
                                     SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::queryDftSNMPPara";
    // Holds everything after the column list and the table name, so each part starts with a blank.
    // For user 7 it reads " where iUserID = 7 or iUserID = 0" followed by the ordering; for every
    // profile only the ordering remains.
    Sql rest;
    if (!everyProfile) rest.add(" where iUserID = ").bind(userID).add(" or iUserID = 0");
    rest.add(kProfileOrder);
    return guardDatabase(kOperation,
                         [&] { profileTable().read(kOperation, conn, profileTable().all(), rest, profiles); });
}

int CDBManagerSnmp::GetDftSNMPPara(const std::vector<DefaultSnmpParaKey_C>& keys,
                                   std::vector<DefaultSnmpPara_C>& profiles, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerSnmp::GetDftSNMPPara";
    // All profiles are read and then filtered in memory, because a stored version of -1 has to
    // match any version in a key.
    std::vector<DefaultSnmpPara_C> stored;
    const int code = guardDatabase(
        kOperation, [&] { profileTable().read(kOperation, conn, profileTable().all(), Sql(kProfileOrder), stored); });
    // Walking the stored profiles rather than the keys keeps the order of the query and adds a
    // profile once even if two keys match it. With ("a", -1), ("a", 3) and ("b", 1) stored, the
    // key ("a", 1) selects only the first. The copy also runs after a failed read, so the caller
    // must look at the returned code.
    std::ranges::copy_if(stored, std::back_inserter(profiles), [&](const DefaultSnmpPara_C& profile) {
        const int32_t version = profile.snmpPara.iVersion;
        return std::ranges::any_of(keys, [&](const DefaultSnmpParaKey_C& key) {
            return key.szProfileName == profile.szProfileName && (version == kAnyVersion || version == key.iVersion);
        });
    });
    return code;
}

bool CDBManagerSnmp::isDftSnmpExist(const DefaultSnmpParaKey_C& key, SAPooledConnection& conn) const {
    // This starting value is the answer when the query throws, since the assignment below is then
    // never reached and the result code is not used.
    bool exists = true;
    guardDatabase("CDBManagerSnmp::isDftSnmpExist", [&] { exists = readOwner(key, conn).has_value(); });
    return exists;
}

int CDBManagerSnmp::getDftSnmpParaUserID(const DefaultSnmpParaKey_C& key, SAPooledConnection& conn,
                                         int32_t& owner) const {
    std::optional<int32_t> found;
    guardDatabase("CDBManagerSnmp::getDftSnmpParaUserID", [&] { found = readOwner(key, conn); });
    // Missing profile and database error both leave found empty, so owner keeps its value. The
    // next line tests presence and not the number, so a profile owned by user 0 still gives kOk.
    owner = found.value_or(owner);
    return found ? rc::kOk : rc::kFailed;
}

}  // namespace Oxelkiv
