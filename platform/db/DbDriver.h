#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/CommitWatch.h"
#include "platform/db/DatabaseServer.h"
#include "platform/db/SAException.h"
#include "platform/db/Sql.h"
#include "platform/os/Clock.h"

// What a database must offer to stand behind `SAConnection` and `SACommand`; nothing outside this
// folder uses it. Every failure is an `SAException`.

namespace Oxelkiv {

/// The outcome of one statement. It must end before its driver does.
class DbResult {
public:
    virtual ~DbResult() = default;

    virtual int64_t matchedRows() const = 0;
    /// Moves to the first or the next row; false after the last.
    virtual bool next() = 0;

    // These need a current row.
    virtual int columnCount() const = 0;
    virtual std::string_view columnName(int column) const = 0;
    virtual std::string_view text(int column) const = 0;
    virtual int64_t integer(int column) const = 0;
    virtual Blob blob(int column) const = 0;
};

/// One connection of one kind of database, owned by the `SAConnection` that it stands behind and used on that
/// connection's thread only.
class DbDriver {
public:
    /// How many prepared statements a connection keeps; one more starts the collection afresh.
    static constexpr size_t kMaxPrepared = 512;

    virtual ~DbDriver() = default;

    virtual bool isConnected() = 0;
    virtual std::unique_ptr<DbResult> execute(const std::string& sql, const SqlValues& values, bool streamed) = 0;
    /// `execute` for a query, not streamed. Inside a transaction a driver may send it and read its answer only when its
    /// rows are first wanted, along with the answers to the statements sent before then.
    virtual std::unique_ptr<DbResult> query(const std::string& sql, const SqlValues& values) {
        return execute(sql, values, false);
    }
    /// Returns the total of matched rows.
    virtual int64_t executeBatch(const std::string& sql, std::span<const SqlValues> rows) = 0;
    /// `executeBatch` for the effect alone. Inside a transaction a driver may read the answers along with those of a
    /// later statement, or with the commit, which then throws the first failure.
    virtual void send(const std::string& sql, std::span<const SqlValues> rows) { executeBatch(sql, rows); }

    virtual void begin(bool takeWriteLock) = 0;
    /// Throws `SAException` when the changes were not stored, and `SACommitInDoubt` when that cannot be known.
    virtual void commit() = 0;
    /// Begins a transaction that reads the database as it is now, and gives whether the commit of `mark`, made by
    /// another session, is in what it sees.
    virtual bool beginSnapshot(const CommitMark& /*mark*/) {
        throw SAException("this database cannot tell another session's commit");
    }
    /// A driver that cannot roll back reports itself as no longer connected.
    virtual void rollback() noexcept = 0;
};

std::unique_ptr<DbDriver> connectSqlite(const DatabaseServer& server);
/// `outcomeWait` bounds how long a commit whose answer is lost asks the server whether it committed.
std::unique_ptr<DbDriver> connectPostgreSql(const DatabaseServer& server, Clock::Duration outcomeWait);

}  // namespace Oxelkiv
