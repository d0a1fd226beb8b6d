#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/KeyLists.h"

namespace Oxelkiv {

/// Queries that are all sent before any of them is read. Inside a transaction on PostgreSQL they are answered in one
/// round trip, together with the statements sent before them, where each query read at once takes one of its own.
/// Each query's `onRow` is called for its rows in the order in which the queries were added, so that one may use what
/// those before it filled, by `read` at the latest; SQLite, which has no round trip to save, reads each query as it is
/// added. A query may be a deletion that gives back the rows that it removed. No other statement that writes may run
/// on the connection between the first `add` and `read`.
class QueryBatch {
public:
    using OnRow = std::function<void(const SACommand& row)>;

    /// `operation` is traced with a failure.
    QueryBatch(std::string_view operation, SAConnection& conn) : m_operation(operation), m_conn(conn) {}

    void add(const Sql& sql, OnRow onRow);

    /// `add` for "`head` in (keys) `tail`", once per slice of `keys`.
    template <typename Keys>
    void addByKeys(const Sql& head, const Keys& keys, std::string_view tail, const OnRow& onRow) {
        forEachSlice(keys, kMaxKeysPerList,
                     [&](const auto& slice) { add(Sql(head).add(" in ").bindList(slice).add(tail), onRow); });
    }

    /// rc::kOk, or rc::kDatabase when a query could not be sent or read.
    [[nodiscard]] int read();

private:
    void readAll();

    struct Query {
        std::unique_ptr<SACommand> command;
        OnRow onRow;
    };

    const std::string_view m_operation;
    SAConnection& m_conn;
    std::vector<Query> m_queries;
    /// The first failure to send a query.
    int m_result = rc::kOk;
};

}  // namespace Oxelkiv
