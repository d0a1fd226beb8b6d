#include "kiv_impl/persistence/RowUpdater.h"

#include <map>

#include "platform/util/Text.h"

namespace Oxelkiv {

std::optional<SqlValue> toColumnValue(std::string_view operation, const ColumnSchema& column, const std::string& text,
                                      std::string_view outOfLimits) {
    if (!column.isNumeric()) return text;
    const int64_t number = toInt64(text);
    if (column.holds(number)) return number;
    KIV_ERROR(outOfLimits, operation, column.name, number);
    return std::nullopt;
}

RowUpdater::RowUpdater(std::string_view operation, SAConnection& conn, std::string_view table, RowCheck check)
    : m_operation(operation), m_conn(conn), m_table(*findTable(table)), m_check(check) {}

bool RowUpdater::add(const std::vector<ModifyAttr_C>& changes, const Sql& where) {
    std::map<std::string_view, SqlValue> assignments;
    for (const ModifyAttr_C& change : changes) {
        const ColumnSchema* column = m_table.findColumn(change.name);
        if (!column) {
            KIV_ERROR("%s>>attr %s is no column of %s!", m_operation, change.name, m_table.name);
            return false;
        }
        std::optional<SqlValue> value = toColumnValue(m_operation, *column, change.value);
        if (!value) return false;
        assignments.insert_or_assign(column->name, std::move(*value));
    }
    if (assignments.empty()) return true;

    Sql update("update ");
    update.add(m_table.name);
    const char* separator = " set ";
    for (auto& [column, value] : assignments) {
        update.add(std::exchange(separator, ", ")).add(column).add(" = ").bind(std::move(value));
    }
    update.add(" where ").add(where);

    if (!m_pending || m_pending->sql() != update.text()) {
        finish();
        KIV_DETAIL("%s>>SQL: %s", m_operation, update.text());
        m_pending.emplace(m_conn, update.text());
    }
    m_pending->AddRow(SqlValues(update.values()));
    return true;
}

int64_t RowUpdater::finish() {
    if (!m_pending) return m_matched;
    if (m_check == RowCheck::kCount) {
        m_matched += m_pending->ExecuteBatch();
    } else {
        m_pending->SendBatch();
    }
    return m_matched;
}

}  // namespace Oxelkiv
