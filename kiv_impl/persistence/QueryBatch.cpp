#include "kiv_impl/persistence/QueryBatch.h"

namespace Oxelkiv {

void QueryBatch::add(const Sql& sql, OnRow onRow) {
    if (m_result != rc::kOk) return;
    KIV_DETAIL("%s>>SQL: %s", m_operation, sql.text());
    m_result = guardDatabase(m_operation, [&] {
        auto command = std::make_unique<SACommand>(m_conn, sql);
        command->Query();
        m_queries.push_back({std::move(command), std::move(onRow)});
        // Each query read at once can use the statement of the one before.
        if (m_conn.clientType() == SAClient_t::kSqlite) readAll();
    });
}

void QueryBatch::readAll() {
    for (Query& query : std::exchange(m_queries, {})) {
        while (query.command->FetchNext()) query.onRow(*query.command);
        // Its rows, which may have come with those of the others, go as soon as they are read.
        query.command.reset();
    }
}

int QueryBatch::read() {
    if (m_result != rc::kOk) return m_result;
    return guardDatabase(m_operation, [&] { readAll(); });
}

}  // namespace Oxelkiv
