/*
 * Runs one statement through its connection and reads the rows that come back. Each way of running
 * drops the previous result and stores the new one, if there is one; FetchNext then steps through
 * it, and the column readers work only while it stands on a row. Batches are queued apart from the
 * single set of parameters, which stays in place for the next run without arguments.
 */
#include "platform/db/SACommand.h"

#include "platform/db/CTransGuard.h"
#include "platform/db/DbDriver.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

SACommand::SACommand(SAConnection& conn, std::string sql) : m_conn(conn), m_sql(std::move(sql)) {}

SACommand::SACommand(SAConnection& conn, const Sql& sql) : m_conn(conn), m_sql(sql.text()), m_values(sql.values()) {}

SACommand::~SACommand() = default;

int64_t SACommand::run(bool streamed) {
    m_onRow = false;
    // Released before the new statement runs, since a streamed result still being read would block
    // the connection.
    m_result.reset();
    m_result = m_conn.execute(m_sql, m_values, streamed);
    return m_result->matchedRows();
}

void SACommand::sendOnce() {
    m_onRow = false;
    m_result.reset();
    m_conn.send(m_sql, {&m_values, 1});
}

void SACommand::queryOnce() {
    m_onRow = false;
    m_result.reset();
    m_result = m_conn.query(m_sql, m_values);
}

int64_t SACommand::ExecuteBatch() {
    int64_t matched = 0;
    runBatch([&](std::span<const SqlValues> rows) { matched = m_conn.executeBatch(m_sql, rows); });
    return matched;
}

void SACommand::SendBatch() {
    runBatch([&](std::span<const SqlValues> rows) { m_conn.send(m_sql, rows); });
}

template <typename Run>
void SACommand::runBatch(Run&& run) {
    // The queue is emptied first, so a batch that throws leaves no rows behind to be run again by
    // the next one.
    const std::vector<SqlValues> rows = std::exchange(m_batch, {});
    if (rows.empty()) return;

    CTransGuard transaction(m_conn, CTransGuard::WriteLock::kOnDemand);
    transaction.begin_tran();
    run(rows);
    transaction.commit_tran();
}

bool SACommand::FetchNext() {
    m_onRow = false;
    try {
        m_onRow = m_result && m_result->next();
    } catch (const SAException&) {
        // Rows can fail after the statement was accepted, so the connection is told before the
        // caller sees the error.
        m_conn.doom();
        throw;
    }
    if (!m_onRow) m_result.reset();
    return m_onRow;
}

int64_t SACommand::integer64(ColumnRef column) const {
    // Looked up first because it throws when there is no current row, which keeps a null m_result
    // from being dereferenced.
    const int position = positionOf(column);
    return m_result->integer(position);
}

Blob SACommand::blob(ColumnRef column) const {
    const int position = positionOf(column);
    return m_result->blob(position);
}

std::string_view SACommand::view(ColumnRef column) const {
    const int position = positionOf(column);
    return m_result->text(position);
}

int SACommand::columnCount() const {
    if (!m_onRow) throw SAException("there is no current row");
    return m_result->columnCount();
}

int SACommand::positionOf(ColumnRef column) const {
    const int count = columnCount();
    // A name carries position -1 and falls through to the search, where the first of several equal
    // names wins.
    if (column.m_position >= 0 && column.m_position < count) return column.m_position;
    for (int position = 0; position < count; ++position) {
        if (equalsIgnoreCase(m_result->columnName(position), column.m_name)) return position;
    }
    throw SAException("the result has no column " +
                      (column.m_name.empty() ? std::to_string(column.m_position) : std::string(column.m_name)));
}

}  // namespace Oxelkiv
