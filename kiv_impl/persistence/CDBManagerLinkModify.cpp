/*
 * Changes stored links either in bulk through a staging table or row by row through modifyEachRow.
 * The bulk way needs its calls in order on one connection: CreateTmpLinkTbl writes a row per link,
 * getOldAttrVal reads what tbl_link still holds, and modifyLink then copies the staged values
 * over. The bitinfo number ties the steps together. It is computed from the changes when a row is
 * staged and again when it is applied, so both calls must get the same map.
 */
#include <array>
#include <set>

#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/RowUpdater.h"
#include "platform/db/DBDiffer.h"

namespace Oxelkiv {
namespace {

constexpr char kStageOperation[] = "CDBManagerLink::CreateTmpLinkTbl";
constexpr char kModifyOperation[] = "CDBManagerLink::modifyLink";

/// The columns that can be staged. Bit n of a staged row's bitinfo says that the n-th is to change.
constexpr std::array<std::string_view, 5> kStagedColumns = {"label", "parent_lk", "paras", "memo", "direction"};

/// The position of a column among kStagedColumns; their number for any other name.
size_t stagedPosition(const std::string& name) {
    // An unknown name makes find return the end iterator, so the difference is 5, which the
    // callers test for. Case is ignored: "Parent_LK" gives 1.
    return std::ranges::find(kStagedColumns, lowerCase(name)) - kStagedColumns.begin();
}

/// The bitinfo of a staged row.
int32_t stagedBits(const std::vector<ModifyAttr_C>& changes) {
    int32_t bitinfo = 0;
    // Changes of label and memo, at positions 0 and 3, give 1 | 8 = 9. The result must equal the
    // bitinfo that stagedRow stores for the same changes, or the statements of modifyLink would
    // miss the row.
    for (const ModifyAttr_C& change : changes) {
        if (const size_t position = stagedPosition(change.name); position < kStagedColumns.size())
            bitinfo |= 1 << position;
    }
    return bitinfo;
}

/// The row of the staging table for one link; nothing when its direction is out of range.
std::optional<SqlValues> stagedRow(int32_t objID, const std::vector<ModifyAttr_C>& changes) {
    static const TableSchema& table = *findTable(kLinkTable);
    // One placeholder per staged column, in the order of kStagedColumns. A column that keeps its
    // placeholder has its bit clear, so modifyLink does not copy the placeholder into tbl_link.
    SqlValues row = {"", "", "", "", 0};
    int32_t bitinfo = 0;
    for (const ModifyAttr_C& change : changes) {
        const size_t position = stagedPosition(change.name);
        // Names outside the five columns must drop out here, because the lookup below dereferences
        // what it finds.
        if (position == kStagedColumns.size()) continue;
        std::optional<SqlValue> value = toColumnValue(kStageOperation, *table.findColumn(change.name), change.value,
                                                      "%s>>attr:%s, value:%ld out of limits!");
        if (!value) return std::nullopt;
        row[position] = std::move(*value);
        bitinfo |= 1 << position;
    }
    // The ID and the bitinfo become the values :6 and :7. The insert names no columns, so this
    // order has to be that of the staging table.
    row.insert(row.end(), {objID, bitinfo});
    return row;
}

/// Inside a transaction the statements travel with the next one that is read, or with the commit.
int recreateStagingTable(const std::string& table, SAPooledConnection& conn) {
    if (executeStatement(kStageOperation, conn, Sql("drop table if exists " + table)) != rc::kOk) {
        KIV_ERROR("%s>>Drop table fail, table name is %s.", kStageOperation, table);
        return rc::kDatabase;
    }
    if (executeStatement(kStageOperation, conn, Sql(DBDiffer::Instance()->createLinkStagingTable(table))) != rc::kOk) {
        KIV_ERROR("%s>>create table fail, table name is %s.", kStageOperation, table);
        return rc::kDatabase;
    }
    return rc::kOk;
}

}  // namespace

int CDBManagerLink::CreateTmpLinkTbl(const ChangesByObjID& changes, SAPooledConnection& conn,
                                     std::string_view stagingTable) const {
    return guardDatabase(kStageOperation, [&] {
        CTransGuard transaction(conn, CTransGuard::WriteLock::kOnDemand);
        transaction.begin_tran();
        if (const int result = recreateStagingTable(std::string(stagingTable), conn); result != rc::kOk) return result;

        SACommand insert(conn, formatText("insert into %s values(:1, :2, :3, :4, :5, :6, :7)", stagingTable));
        for (const auto& [objID, attrs] : changes) {
            std::optional<SqlValues> row = stagedRow(objID, attrs);
            if (!row) {
                transaction.commit_tran();  // An empty table is safer than the previous batch.
                return rc::kDatabase;
            }
            insert.AddRow(std::move(*row));
        }
        insert.SendBatch();
        transaction.commit_tran();
        return rc::kOk;
    });
}

int CDBManagerLink::getOldAttrVal(SAPooledConnection& conn, const ChangesByObjID& changes,
                                  std::string_view stagingTable, std::vector<ModifyInfo_C>& oldValues) const {
    const FuncTrace trace("CDBManagerLink::getOldAttrVal");
    // Reads all five columns for every staged link; the callback then keeps only those that the
    // link is to change. It has to run before modifyLink, which overwrites these values.
    const Sql select(
        formatText("select obj_id, dn, %s from tbl_link where obj_id in (select obj_id from %s) order by obj_id",
                   join(kStagedColumns, ", "), stagingTable));
    return queryRows("CDBManagerLink::getOldAttrVal", conn, select, [&](const SACommand& row) {
        const auto link = changes.find(row.integer("obj_id"));
        if (link == changes.end()) return;
        ModifyInfo_C old{row.text("dn")};
        for (const std::string_view column : kStagedColumns) {
            // Ignores case as stagedPosition does, so a change that was staged under "Label" also
            // finds its old value here.
            const auto names = [&](const ModifyAttr_C& change) { return equalsIgnoreCase(change.name, column); };
            if (std::ranges::any_of(link->second, names)) old.attrs.push_back({std::string(column), row.text(column)});
        }
        oldValues.push_back(std::move(old));
    });
}

int CDBManagerLink::modifyLink(std::string_view stagingTable, const ChangesByObjID& changes,
                               SAPooledConnection& conn) const {
    const FuncTrace trace(kModifyOperation);
    std::set<int32_t> bitinfos;
    // Links that change the same columns share a bitinfo and so a statement: a thousand links that
    // change just the label need one. Five columns allow at most 31 different updates.
    for (const auto& [objID, attrs] : changes) bitinfos.insert(stagedBits(attrs));
    for (const int32_t bitinfo : bitinfos) {
        std::vector<std::string> assignments;
        for (size_t position = 0; position < kStagedColumns.size(); ++position) {
            if (bitinfo & (1 << position))
                assignments.push_back(formatText("%s = B.%s", kStagedColumns[position], kStagedColumns[position]));
        }
        // A bitinfo of 0 comes from links without a stageable change; an update with an empty set
        // list would be invalid SQL.
        if (assignments.empty()) continue;
        // For bitinfo 17 this sets label and direction (1 + 16) in the links whose staged row
        // carries exactly 17. Testing for equality rather than for single bits keeps placeholders
        // of rows with fewer changes out of tbl_link.
        const Sql update(
            formatText("update tbl_link set %s from %s B where tbl_link.obj_id = B.obj_id and B.bitinfo = %d",
                       join(assignments, ", "), stagingTable, bitinfo));
        // The first failure ends the loop. Statements already executed are not undone here, so
        // that is up to the caller's transaction.
        if (const int result = executeStatement(kModifyOperation, conn, update); result != rc::kOk) return result;
    }
    return rc::kOk;
}

int CDBManagerLink::modifyLink(const ChangesByObjID& changes, SAPooledConnection& conn) const {
    return modifyEachRow(kModifyOperation, "link", conn, kLinkTable, "obj_id", changes);
}

}  // namespace Oxelkiv
