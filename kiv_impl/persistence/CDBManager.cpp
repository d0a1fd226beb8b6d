/*
 * Builds and runs the SQL that the object managers share: storing and reading types, filtering
 * object IDs, and deleting rows by ID. A type is spread over several rows, one per feature, and
 * addTypeRow puts the rows together again. Lists of IDs go into the statement while they are short
 * and through a temporary table once they reach kMaxKeysPerList; BulkInsertIntToTbl and
 * ScopedIDTable keep to the same limit. Everything runs on the connection passed in and commits
 * nothing, so after a failure the earlier statements are left to the caller.
 */
#include "kiv_impl/persistence/CDBManager.h"

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/Filter.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "kiv_impl/persistence/KeyLists.h"

namespace Oxelkiv {
namespace {

// The order matters: the insert binds its six values, and addTypeRow reads its six fields, by
// position in this list.
constexpr char kTypeColumns[] = "type_id, type_name, featurename, featurevalue, data_type, parent_typeid";

/// Adds a row of `kTypeColumns` to the last of `types`, or starts the next type with it.
void addTypeRow(const SACommand& row, std::vector<TypeInfo_C>& types) {
    TypeInfo_C type;
    FeatureInfo_C feature;
    row.read(type.type_id, type.type_name, feature.featurename, feature.featurevalue, feature.data_type,
             type.parent_typeid);
    // Compares with the last type only, so the rows must arrive sorted by type ID. Rows of the
    // types 1, 1, 2 give two types, the first with two features; in the order 1, 2, 1 they would
    // give three. Name and parent come from a type's first row.
    if (types.empty() || types.back().type_id != type.type_id) types.push_back(std::move(type));
    types.back().features.push_back(std::move(feature));
}

}  // namespace

int CDBManager::createObjectType(const std::vector<TypeInfo_C>& types, std::string_view table,
                                 SAPooledConnection& conn) const {
    if (types.empty()) {
        KIV_WARN("CDBManager::createObjectType>>No objectType need to insert.");
        return rc::kOk;
    }
    return guardDatabase("CDBManager::createObjectType", [&] {
        SACommand insert(conn, formatText("insert into %s(%s) values(:1, :2, :3, :4, :5, :6)", table, kTypeColumns));
        for (const TypeInfo_C& type : types) {
            for (const FeatureInfo_C& feature : type.features) {
                insert.AddRow(type.type_id, type.type_name, feature.featurename, feature.featurevalue,
                              feature.data_type, type.parent_typeid);
            }
        }
        insert.ExecuteBatch();
    });
}

int CDBManager::createObjectType(const TypeInfo_C& type, std::string_view table, SAPooledConnection& conn) const {
    return createObjectType(std::vector{type}, table, conn);
}

int CDBManager::deleteObjectType(const std::vector<TypeInfo_C>& types, std::string_view table,
                                 SAPooledConnection& conn) const {
    constexpr char kOperation[] = "CDBManager::deleteObjectType";
    if (types.empty()) {
        KIV_WARN("CDBManager::deleteObjectType>>No objectType need to delete.");
        return rc::kOk;
    }
    // The text stops at the column name because executeByKeys completes the condition with the
    // keys.
    return executeByKeys(kOperation, conn, Sql("delete from ").add(table).add(" where type_id"), typeIDsOf(types));
}

int CDBManager::queryObjectType(const std::vector<int32_t>& typeIDs, std::string_view table, SAPooledConnection& conn,
                                std::vector<TypeInfo_C>& types) const {
    constexpr char kOperation[] = "CDBManager::queryObjectType";
    // addTypeRow depends on the sorting by type_id; rowid then keeps the features of a type in the
    // order of their insertion.
    constexpr char kOrder[] = " order by type_id, rowid";
    types.clear();
    Sql select(formatText("select %s from %s", kTypeColumns, table));
    const auto addRow = [&](const SACommand& row) { addTypeRow(row, types); };
    // No IDs means all types here, whereas deleteObjectType does nothing for an empty list.
    if (typeIDs.empty()) return queryRows(kOperation, conn, select.add(kOrder), addRow);
    return queryByKeys(kOperation, conn, select.add(" where type_id"), sortedUnique(typeIDs), kOrder, addRow);
}

int CDBManager::queryObjectType(std::string_view table, SAPooledConnection& conn,
                                std::vector<TypeInfo_C>& types) const {
    return queryObjectType({}, table, conn, types);
}

int CDBManager::queryObjID(const std::vector<int32_t>& objIDs, std::string_view filter, std::string_view table,
                           std::vector<int32_t>& matches, SAPooledConnection& conn, std::string_view ownFilter) const {
    // `matches` is emptied before `objIDs` is read, so the two must not be the same vector.
    matches.clear();
    // The IDs go back just as they came, with their order and duplicates: {5, 2, 2} stays {5, 2,
    // 2}, even if the table has no such rows. With neither IDs nor filters the query below returns
    // every ID.
    if (!objIDs.empty() && filter.empty() && ownFilter.empty()) {
        KIV_DEBUG("CDBManager::queryObjID>>IDVec.size:%ld, filter:%s", objIDs.size(), filter);
        matches = objIDs;
        return rc::kOk;
    }

    Sql select = Sql("select obj_id from ").add(table);
    // Holds the word that the next condition needs. The first condition takes " where " and leaves
    // " and " for those after it, including the ID condition below; with no condition at all,
    // neither word enters the statement.
    const char* joint = " where ";
    for (const std::string_view text : {filter, ownFilter}) {
        // No value means that the text was refused, while an empty condition means that there is
        // nothing to add. Both texts are parsed before the ID table is filled, so a refusal leaves
        // nothing behind in the database.
        const std::optional<Sql> condition = parseFilter(text, table);
        if (!condition) {
            KIV_WARN("CDBManager::queryObjID>>the filter is no condition on %s.", table);
            return rc::kInvalid;
        }
        if (!condition->empty()) select.add(std::exchange(joint, " and ")).add(*condition);
    }

    // Must live until the query has run, as the statement may read from it. The destructor drops
    // the table on every way out, after the return value has been computed.
    ScopedIDTable idTable("queryObjID_int", conn);
    if (const int result = idTable.fill(objIDs); result != rc::kOk) {
        KIV_ERROR("CDBManager::queryObjID>>NE BulkInsertIntToTbl failed! ErrorCode is %ld.", result);
        return result;
    }
    if (!objIDs.empty()) select.add(joint).add(objIDCondition(objIDs, idTable.name()));
    return queryRows("CDBManager::queryObjID", conn, select.add(" order by obj_id"),
                     [&](const SACommand& row) { matches.push_back(row.integer(0)); });
}

int CDBManager::clearTableData(SAPooledConnection& conn, std::string_view table) const {
    return executeStatement("CDBManager::clearTableData", conn, Sql("delete from ").add(table));
}

int CDBManager::deleteNode(SAPooledConnection& conn, std::string_view table, const std::vector<int32_t>& objIDs,
                           std::string_view idTable) const {
    if (objIDs.empty()) {
        KIV_WARN("CDBManager::deleteNode>>No Node(s) need to delete.");
        return rc::kOk;
    }
    return executeStatement("CDBManager::deleteNode", conn,
                            Sql("delete from ").add(table).add(" where ").add(objIDCondition(objIDs, idTable)));
}

int CDBManager::BulkInsertIntToTbl(const std::vector<int32_t>& objIDs, SAPooledConnection& conn,
                                   std::string_view idTable, bool onlyWhenMany) const {
    if (idTable.empty()) {
        KIV_ERROR("CDBManager::BulkInsertIntToTbl>>table name invalid, tblName is %s.", idTable);
        return rc::kDatabase;
    }
    // 119 IDs still fit into a statement and need no table; 120 fill one. The limit has to match
    // the one in ScopedIDTable::fill and in the condition that reads the table.
    if (onlyWhenMany && objIDs.size() < kMaxKeysPerList) return rc::kOk;
    if (CDBMgrEngine::BulkInsertIntToRealTbl(conn, std::string(idTable), "obj_id", objIDs, kKivModule) != 0) {
        KIV_ERROR("CDBManager::BulkInsertIntToTbl>>createTempTable fail, table name is %s.", idTable);
        return rc::kDatabase;
    }
    return rc::kOk;
}

int CDBManager::clearTables(std::string_view operation, SAPooledConnection& conn,
                            std::initializer_list<std::string_view> tables) const {
    // Tables emptied before the failing one stay empty until the caller rolls back.
    for (const std::string_view table : tables) {
        if (const int result = clearTableData(conn, table); result != rc::kOk) {
            KIV_ERROR("%s>> clear %s fail", operation, table);
            return result;
        }
    }
    return rc::kOk;
}

int CDBManager::storeTypes(std::string_view operation, const std::vector<TypeInfo_C>& types, std::string_view table,
                           SAPooledConnection& conn, bool clearFirst) const {
    // When the clearing fails, nothing is inserted. Clearing with an empty list of types succeeds
    // and leaves the table empty.
    if (const int result = clearFirst ? clearTableData(conn, table) : rc::kOk; result != rc::kOk) {
        KIV_ERROR("%s>> clear %s fail(%d)", operation, table, result);
        return result;
    }
    return createObjectType(types, table, conn);
}

std::vector<int32_t> CDBManager::typeIDsOf(const std::vector<TypeInfo_C>& types) {
    std::vector<int32_t> typeIDs;
    for (const TypeInfo_C& type : types) typeIDs.push_back(type.type_id);
    return typeIDs;
}

int CDBManager::takeObjIDs(std::string_view operation, int count, std::vector<int32_t>& objIDs) {
    IDMgr* allocator = IDMgr::instance();
    if (!allocator) {
        KIV_ERROR("%s>>IDMgr::instance() is NULL!", operation);
        return rc::kDatabase;
    }
    if (allocator->getObjID(objIDs, count, kIDResourceName) != rc::kOk) {
        KIV_ERROR("%s>>getObjID fail!", operation);
        return rc::kDatabase;
    }
    return rc::kOk;
}

ScopedIDTable::ScopedIDTable(const std::string& baseName, SAPooledConnection& conn)
    : m_conn(conn), m_name(CDBMgrEngine::appendTmpRealtblName(baseName, kKivModule, conn)) {}

ScopedIDTable::~ScopedIDTable() {
    // A short list never created a table, so there is nothing to drop.
    if (m_exists) CDBMgrEngine::DropTable(m_name, m_conn, kKivModule);
}

int ScopedIDTable::fill(const std::vector<int32_t>& objIDs) {
    const int result = CDBManager().BulkInsertIntToTbl(objIDs, m_conn, m_name, true);
    // The size is tested as well, because a short list also returns rc::kOk without a table. The
    // |= keeps the flag when a long list is followed by a short one, so the earlier table is still
    // dropped.
    m_exists |= result == rc::kOk && objIDs.size() >= kMaxKeysPerList;
    return result;
}

}  // namespace Oxelkiv
