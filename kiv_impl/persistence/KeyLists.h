#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/Database.h"

// Statements over many keys, which never put more than a short list into one statement. Like the frames of
// Database.h they answer a database error with `rc::kDatabase`.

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
[[nodiscard]] int queryByKeys(std::string_view operation, SAConnection& conn, const Sql& head, const Keys& keys,
                              std::string_view tail, OnRow&& onRow) {
    int result = rc::kOk;
    forEachSlice(keys, kMaxKeysPerList, [&](const auto& slice) {
        if (result == rc::kOk)
            result = queryRows(operation, conn, Sql(head).add(" in ").bindList(slice).add(tail), onRow);
    });
    return result;
}

/// Runs the update or delete "`head` in (keys)" once per slice of `keys`.
template <typename Keys>
[[nodiscard]] int executeByKeys(std::string_view operation, SAConnection& conn, const Sql& head, const Keys& keys) {
    int result = rc::kOk;
    forEachSlice(keys, kMaxKeysPerList, [&](const auto& slice) {
        if (result == rc::kOk) result = executeStatement(operation, conn, Sql(head).add(" in ").bindList(slice));
    });
    return result;
}

/// Runs "`head` value `middle` in (keys)" for each entry of a map from a value to its keys.
template <typename KeysByValue>
[[nodiscard]] int executeByKeyLists(std::string_view operation, SAConnection& conn, std::string_view head,
                                    std::string_view middle, const KeysByValue& keysByValue) {
    for (const auto& [value, keys] : keysByValue) {
        const int result = executeByKeys(operation, conn, Sql().add(head).bind(value).add(middle), keys);
        if (result != rc::kOk) return result;
    }
    return rc::kOk;
}

/// `ids` in ascending order without repeats, so that slices read in order give one ordered answer.
std::vector<int32_t> sortedUnique(std::vector<int32_t> ids);

/// "obj_id in (...)": the IDs themselves when they are few, otherwise a sub-select on `idTable`,
/// which the caller has filled with them through `CDBManager::BulkInsertIntToTbl`.
Sql objIDCondition(const std::vector<int32_t>& ids, std::string_view idTable);

}  // namespace Oxelkiv
