#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/persistence/RecordTable.h"

// What the tables of NEs, links and subnets have in common.

namespace Oxelkiv {

template <typename Record>
std::vector<const Record*> pointersTo(const std::vector<Record>& records) {
    std::vector<const Record*> pointers;
    pointers.reserve(records.size());
    for (const Record& record : records) pointers.push_back(&record);
    return pointers;
}

/// Replaces `records` with the rows of `objIDs` in ascending order, filling obj_id and the columns
/// in `attrs`. A name that is neither a column nor one of `otherNames` gives `rc::kUnknownAttribute`.
template <typename Record>
int queryByObjID(std::string_view operation, const RecordTable<Record>& table, const std::vector<int32_t>& objIDs,
                 std::string_view idTable, const std::set<std::string>& attrs, std::vector<Record>& records,
                 SAPooledConnection& conn, std::initializer_list<std::string_view> otherNames = {"OBJ_ID"}) {
    records.clear();
    if (objIDs.empty()) {
        KIV_WARN("%s>>the objIDVec length is 0.", operation);
        return rc::kOk;
    }
    const auto selection = table.select("obj_id", attrs, otherNames);
    if (!selection) return rc::kUnknownAttribute;

    records.reserve(objIDs.size());
    const Sql rest = Sql(" where ").add(objIDCondition(objIDs, idTable)).add(" order by obj_id");
    return guardDatabase(operation, [&] { table.read(operation, conn, *selection, rest, records); });
}

/// Calls `onRow(command)` for every row of a query over a whole table, which is never in memory at once.
template <typename OnRow>
int streamRows(std::string_view operation, SAPooledConnection& conn, std::string sql, OnRow&& onRow) {
    return guardDatabase(operation, [&] {
        SACommand query(conn, std::move(sql));
        query.ExecuteStreamed();
        while (query.FetchNext()) onRow(query);
    });
}

}  // namespace Oxelkiv
