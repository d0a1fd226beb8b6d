#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "kiv_impl/persistence/CDBManager.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/db/Schema.h"

namespace Oxelkiv {

/// The trace of a number that its column cannot hold, with the operation, the attribute's name and the number.
inline constexpr char kOutOfLimits[] = "%s>>attr %s value:%ld out of limits!";

/// What `column` is to hold for the text of a change: the text itself, or its leading decimal
/// number. A number that the column cannot hold is traced with `outOfLimits` and gives nothing.
std::optional<SqlValue> toColumnValue(std::string_view operation, const ColumnSchema& column, const std::string& text,
                                      std::string_view outOfLimits = kOutOfLimits);

/// Writes attribute changes into the rows of one table, one update per row. Consecutive updates of
/// the same columns travel as one batch. Throws `SAException`; use it inside a frame of Database.h.
class RowUpdater {
public:
    RowUpdater(std::string_view operation, SAConnection& conn, std::string_view table,
               RowCheck check = RowCheck::kCount);

    /// Queues the update of the rows that meet the condition `where`. Names are matched in any case;
    /// a column named twice takes the last value; no changes queue nothing. False, traced and with
    /// nothing queued, for a name that is no column or a number that its column cannot hold.
    bool add(const std::vector<ModifyAttr_C>& changes, const Sql& where);

    /// Runs what is still queued and returns the number of rows that all updates matched; 0 with
    /// `RowCheck::kSent`.
    int64_t finish();

private:
    std::string_view m_operation;
    SAConnection& m_conn;
    const TableSchema& m_table;
    const RowCheck m_check;
    std::optional<SACommand> m_pending;
    int64_t m_matched = 0;
};

/// Applies `items`, pairs of a key and its changes, each of which must hit exactly one row of
/// `table`. `rc::kDatabase` when one does not, has no changes or is refused by `RowUpdater`; the
/// items before it may have been written. `noun` names the rows in the trace.
template <typename Items>
int modifyEachRow(std::string_view operation, std::string_view noun, SAConnection& conn, std::string_view table,
                  std::string_view keyColumn, const Items& items, RowCheck check = RowCheck::kCount) {
    return guardDatabase(operation, [&] {
        RowUpdater updater(operation, conn, table, check);
        for (const auto& [key, changes] : items) {
            if (changes.empty()) {
                KIV_ERROR("%s>>modify tags is null!", operation);
                break;
            }
            if (!updater.add(changes, Sql().add(keyColumn).add(" = ").bind(key))) {
                updater.finish();
                return rc::kDatabase;
            }
        }
        const int64_t matched = updater.finish();
        if (check == RowCheck::kCount && matched != std::ssize(items)) {
            KIV_ERROR("%s>>some modification fail,modify %s count:%ld .", operation, noun, matched);
            return rc::kDatabase;
        }
        return rc::kOk;
    });
}

}  // namespace Oxelkiv
