#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <string_view>
#include <vector>

#include "platform/db/SACommand.h"
#include "platform/trace/Trace.h"

/// Statements over many keys, which never put more than a short list into one statement. All of
/// them throw `SAException`; run them inside a frame of Database.h.

namespace Oxelkiv {

/// The most keys in one IN list, and the number of object IDs from which an ID table takes over.
inline constexpr size_t kMaxKeysPerList = 120;

/// Calls `use(slice)` for consecutive slices of `keys` with at most `limit` keys each.
template <typename Keys, typename Use>
void forEachSlice(const Keys& keys, size_t limit, Use&& use) {
    for (auto first = keys.begin(); first != keys.end();) {
        auto last = first;
        for (size_t taken = 0; taken < limit && last != keys.end(); ++taken) {
            ++last;
        }
        use(std::ranges::subrange(first, last));
        first = last;
    }
}

/// Runs "`head` in (keys) `tail`" once per slice of `keys` and calls `onRow(command)` for each row.
template <typename Keys, typename OnRow>
void queryByKeys(std::string_view operation, SAConnection& conn, const Sql& head, const Keys& keys,
                 std::string_view tail, OnRow&& onRow) {
    forEachSlice(keys, kMaxKeysPerList, [&](const auto& slice) {
        SACommand command(conn, Sql(head).add(" in ").bindList(slice).add(tail));
        KIV_DETAIL("%s>>SQL: %s", operation, command.sql());
        command.Execute();
        while (command.FetchNext()) {
            onRow(command);
        }
    });
}

/// Runs the update or delete "`head` in (keys)" once per slice of `keys`.
template <typename Keys>
void executeByKeys(std::string_view operation, SAConnection& conn, const Sql& head, const Keys& keys) {
    queryByKeys(operation, conn, head, keys, "", [](const SACommand&) {});
}

/// `ids` in ascending order without repeats, so that slices read in order give one ordered answer.
std::vector<int32_t> sortedUnique(std::vector<int32_t> ids);

/// "obj_id in (...)": the IDs themselves when they are few, otherwise a sub-select on `idTable`,
/// which the caller has filled with them through `CDBManager::BulkInsertIntToTbl`.
Sql objIDCondition(const std::vector<int32_t>& ids, std::string_view idTable);

}  // namespace Oxelkiv
