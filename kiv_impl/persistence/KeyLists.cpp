/*
 * Prepares lists of object IDs for use in SQL conditions.
 */
#include "kiv_impl/persistence/KeyLists.h"

namespace Oxelkiv {

std::vector<int32_t> sortedUnique(std::vector<int32_t> ids) {
    std::ranges::sort(ids);
    // Only neighbours are compared, hence the sort before: {5, 3, 5} becomes {3, 5}.
    ids.erase(std::ranges::unique(ids).begin(), ids.end());
    return ids;
}

Sql objIDCondition(const std::vector<int32_t>& ids, std::string_view idTable) {
    Sql condition("obj_id in ");
    // 119 IDs are still bound one by one; 120 use the table.
    if (ids.size() < kMaxKeysPerList) return condition.bindList(ids);
    return condition.add("(select obj_id from ").add(idTable).add(")");
}

}  // namespace Oxelkiv
