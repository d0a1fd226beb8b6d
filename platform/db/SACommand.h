#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/db/SAConnection.h"
#include "platform/db/Sql.h"

namespace Oxelkiv {

/// One statement on one connection, which keeps it prepared for the next command with the same
/// text. Parameters are written ":1", ":2", ... Every operation throws `SAException` on failure.
///
///     SACommand query(conn, "select dn, type from tbl_ne where label = :1");
///     query.Execute(label);
///     while (query.FetchNext()) use(query.text(0), query.integer("type"));
///
///     SACommand insert(conn, "insert into tbl_negroup2ne(gdn, dn) values(:1, :2)");
///     for (const auto& dn : members) insert.AddRow(group, dn);
///     insert.ExecuteBatch();
class SACommand {
public:
    /// A column of the result: its position, counted from 0, or its name in any case.
    class ColumnRef {
    public:
        ColumnRef(int position) : m_position(position) {}
        ColumnRef(const char* name) : m_name(name) {}
        ColumnRef(std::string_view name) : m_name(name) {}

    private:
        friend SACommand;
        int m_position = -1;
        std::string_view m_name;
    };

    SACommand(SAConnection& conn, std::string sql);
    /// Takes the values of the parameters along with the text; `Execute` then needs no arguments.
    SACommand(SAConnection& conn, const Sql& sql);
    ~SACommand();

    /// Runs the statement, with `values` as its parameters when any are given, and returns the
    /// number of rows that an insert, update or delete matched. May be called again.
    template <typename... Values>
    int64_t Execute(Values&&... values) {
        if constexpr (sizeof...(values) > 0) {
            m_values = toValues(std::forward<Values>(values)...);
        }
        return run(false);
    }

    /// `Execute` for a statement whose outcome matters only as success or failure. Inside a transaction on
    /// PostgreSQL it is answered along with the next statement that is read, or with the commit: a failure then
    /// makes that step throw, and fails the transaction all the same.
    template <typename... Values>
    void Send(Values&&... values) {
        if constexpr (sizeof...(values) > 0) {
            m_values = toValues(std::forward<Values>(values)...);
        }
        sendOnce();
    }

    /// `Execute` for a query whose rows are fetched later. Inside a transaction on PostgreSQL it waits in the pipeline
    /// until its first row is fetched, and is then answered along with every statement sent before: queries that are
    /// all sent before the first of them is read take one round trip between them. SQLite reads the rows as they are
    /// fetched, so no statement that writes what the query reads may come between.
    template <typename... Values>
    void Query(Values&&... values) {
        if constexpr (sizeof...(values) > 0) {
            m_values = toValues(std::forward<Values>(values)...);
        }
        queryOnce();
    }

    /// `Execute` for a query too large to hold in memory. No other statement may run on the
    /// connection until the last row has been fetched or the command is gone.
    void ExecuteStreamed() { run(true); }

    /// Queues one execution for `ExecuteBatch`.
    template <typename... Values>
    void AddRow(Values&&... values) {
        AddRow(toValues(std::forward<Values>(values)...));
    }
    void AddRow(SqlValues&& values) { m_batch.push_back(std::move(values)); }

    /// Runs the queued executions in order, without a round trip for each, and returns the total of
    /// matched rows. Outside a transaction the batch is one of its own. An empty batch does nothing.
    int64_t ExecuteBatch();
    /// `ExecuteBatch` as `Send` runs a statement.
    void SendBatch();

    /// Moves to the next row of the result; false after the last.
    bool FetchNext();

    /// The number of columns in the current row.
    int columnCount() const;

    /// A column of the current row. NULL reads as "", 0 or no bytes.
    std::string text(ColumnRef column) const { return std::string(view(column)); }
    int32_t integer(ColumnRef column) const { return static_cast<int32_t>(integer64(column)); }
    int64_t integer64(ColumnRef column) const;
    Blob blob(ColumnRef column) const;
    /// `text` without the copy; valid until the next `FetchNext`.
    std::string_view view(ColumnRef column) const;

    /// A column as a text, a flag or any integer type.
    template <typename T>
    T get(ColumnRef column) const {
        if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(integer64(column));
        } else {
            return T(view(column));
        }
    }

    /// Reads the leading columns of the current row into `fields`, in order.
    template <typename... Fields>
    void read(Fields&... fields) const {
        int position = 0;
        ((fields = get<Fields>(position++)), ...);
    }

    const std::string& sql() const { return m_sql; }

private:
    template <typename... Values>
    static SqlValues toValues(Values&&... values) {
        SqlValues row;
        row.reserve(sizeof...(values));
        (row.emplace_back(std::forward<Values>(values)), ...);
        return row;
    }

    int64_t run(bool streamed);
    void sendOnce();
    void queryOnce();
    /// Runs the queued executions, in a transaction of their own when none is open.
    template <typename Run>
    void runBatch(Run&& run);
    int positionOf(ColumnRef column) const;

    SAConnection& m_conn;
    std::string m_sql;
    SqlValues m_values;
    std::vector<SqlValues> m_batch;
    std::unique_ptr<DbResult> m_result;
    bool m_onRow = false;
};

}  // namespace Oxelkiv
