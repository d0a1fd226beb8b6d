#include "kiv_impl/persistence/QueryBatch.h"

namespace Oxelkiv {

void QueryBatch::add(const Sql& sql, OnRow onRow) {
    if (m_result != rc::kOk) return;
    KIV_DETAIL("%s>>SQL: %s", m_operation, sql.text());
    m_result = guardDatabase(m_operation, [&] {
        auto command = std::make_unique<SACommand>(m_conn, sql);
        command->Query();
        m_queries.push_back({std::move(command), std::move(onRow)});
    });
}

int QueryBatch::read() {
    if (m_result != rc::kOk) return m_result;
    return guardDatabase(m_operation, [&] {
        for (Query& query : std::exchange(m_queries, {})) {
            while (query.command->FetchNext()) query.onRow(*query.command);
        }
    });
}

}  // namespace Oxelkiv
