#include "bench/Floor.h"

#include <chrono>

#include "platform/db/CTransGuard.h"
#include "platform/util/Text.h"

namespace Oxelkiv::bench {
namespace {

constexpr const char* kTables[] = {"tbl_ne", "tbl_locationinfo", "tbl_devsnmppara", "tbl_sync"};

std::string columnList(const TableSchema& table) {
    std::vector<std::string> names;
    for (const ColumnSchema& column : table.columns) names.emplace_back(column.name);
    return join(names, ", ");
}

SqlValue valueOf(const SACommand& query, int position, const ColumnSchema& column) {
    if (column.isNumeric()) return query.integer64(position);
    if (column.type == ColumnType::kBlob) return query.blob(position);
    return query.text(position);
}

}  // namespace

Floor::Floor(SAConnection& source, const std::string& model, const DatabaseServer& target) : m_conn(target) {
    createSchema(m_conn);
    for (const char* name : kTables) {
        Table table{findTable(name)};
        SACommand query(source, formatText("select %s from %s where dn = :1", columnList(*table.schema), name));
        query.Execute(model);
        while (query.FetchNext()) {
            SqlValues row;
            for (int at = 0; at < std::ssize(table.schema->columns); ++at) {
                row.push_back(valueOf(query, at, table.schema->columns[at]));
            }
            table.rows.push_back(std::move(row));
        }
        std::vector<std::string> parameters;
        for (size_t at = 1; at <= table.schema->columns.size(); ++at) parameters.push_back(":" + std::to_string(at));
        table.insert = std::make_unique<SACommand>(
            m_conn,
            formatText("insert into %s(%s) values(%s)", name, columnList(*table.schema), join(parameters, ", ")));
        m_tables.push_back(std::move(table));
    }
}

SqlValues Floor::rowFor(const Table& table, const SqlValues& model, int64_t number) const {
    SqlValues row = model;
    for (size_t at = 0; at < row.size(); ++at) {
        const std::string_view column = table.schema->columns[at].name;
        if (column == "dn") row[at] = "NE=f" + std::to_string(number);
        if (column == "label") row[at] = "f" + std::to_string(number);
        if (column == "obj_id" || column == "timer") row[at] = number;
    }
    return row;
}

double Floor::fillTo(size_t total, size_t batch) {
    if (total <= m_stored) return 0;
    const size_t added = total - m_stored;
    const auto started = std::chrono::steady_clock::now();
    while (m_stored < total) {
        CTransGuard transaction(m_conn);
        transaction.begin_tran();
        const size_t end = std::min(total, m_stored + batch);
        for (Table& table : m_tables) {
            for (size_t number = m_stored; number < end; ++number) {
                for (const SqlValues& model : table.rows) table.insert->AddRow(rowFor(table, model, number + 1));
            }
            table.insert->ExecuteBatch();
        }
        transaction.commit_tran();
        m_stored = end;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    return spent.count() / added;
}

std::string Floor::describe() const {
    std::vector<std::string> counts;
    for (const Table& table : m_tables) counts.push_back(formatText("%s %d", table.schema->name, table.rows.size()));
    return join(counts, ", ");
}

}  // namespace Oxelkiv::bench
