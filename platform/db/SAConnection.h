#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "platform/db/CommitWatch.h"
#include "platform/db/DatabaseServer.h"
#include "platform/db/SAException.h"
#include "platform/db/Sql.h"

namespace Oxelkiv {

class DbDriver;
class DbResult;

/// One open connection to SQLite or PostgreSQL, used by one thread at a time. Statements run
/// through `SACommand` and commit one by one unless a `CTransGuard` holds a transaction open.
///
/// On both databases a statement that fails dooms the transaction around it: every later
/// statement throws, and so does the commit.
class SAConnection {
public:
    /// Throws `SAException` when the database cannot be reached. When the answer to a commit is lost, the connection
    /// asks the server for the outcome for up to `outcomeWait`, at least once.
    explicit SAConnection(const DatabaseServer& server, std::chrono::milliseconds outcomeWait = {});
    ~SAConnection();

    /// False once the server is known to be gone. Costs no round trip.
    bool isConnected() const;
    bool inTransaction() const { return m_transaction != Transaction::kNone; }
    SAClient_t clientType() const { return m_clientType; }
    /// A number that no other connection of this process has.
    unsigned id() const { return m_id; }

private:
    friend class CTransGuard;
    friend class SACommand;

    enum class Transaction { kNone, kOpen, kDoomed };

    std::unique_ptr<DbResult> execute(const std::string& sql, const SqlValues& values, bool streamed);
    std::unique_ptr<DbResult> query(const std::string& sql, const SqlValues& values);
    int64_t executeBatch(const std::string& sql, std::span<const SqlValues> rows);
    void send(const std::string& sql, std::span<const SqlValues> rows);
    void begin(bool takeWriteLock);
    bool beginSnapshot(const CommitMark& mark);
    void commit();
    void rollback() noexcept;
    void doom() noexcept;

    template <typename Call>
    auto call(const std::string& sql, Call&& driverCall);

    const SAClient_t m_clientType;
    const unsigned m_id;
    const std::unique_ptr<DbDriver> m_driver;
    Transaction m_transaction = Transaction::kNone;
};

/// A connection on loan from the pool; see `OxelAutoTransaction`.
using SAPooledConnection = SAConnection;

}  // namespace Oxelkiv
