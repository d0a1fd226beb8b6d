#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/db/DatabaseServer.h"
#include "platform/db/SAConnection.h"

namespace Oxelkiv {

struct PoolLimits {
    /// Raised to 2 when lower: some operations take a second connection while they hold one.
    int maxConn = 5;
    /// Opened at once; at least one, so that a wrong setting shows at start.
    int initConn = 1;
    /// Kept open however long they are idle; the others are closed after a minute without work.
    int keepConn = 1;
    /// How long a taker waits when every connection is on loan, and how long a connection that lost the answer to a
    /// commit asks the server for its outcome.
    std::chrono::milliseconds wait = std::chrono::seconds(30);
};

/// The connections to one database, lent through `OxelAutoTransaction`. Thread-safe; it must
/// outlive its loans.
class ConnectionPool {
public:
    ~ConnectionPool();

    /// Until this has succeeded, once, the pool lends nothing. Throws `SAException` when the database
    /// cannot be reached.
    void open(const DatabaseServer& server, PoolLimits limits);
    /// Empty before `open`.
    std::optional<SAClient_t> clientType() const;

private:
    friend class OxelAutoTransaction;

    struct Idle {
        std::unique_ptr<SAConnection> connection;
        std::chrono::steady_clock::time_point since;
    };

    std::unique_ptr<SAConnection> take();
    /// Ends a loan; null says that its connection is lost.
    void giveBack(std::unique_ptr<SAConnection> connection);

    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::optional<DatabaseServer> m_server;
    PoolLimits m_limits;
    /// The most recently used comes last and is lent first, since its caches are warm.
    std::deque<Idle> m_idle;
    int m_lent = 0;
};

/// The loan of one pooled connection, which goes back when this object ends.
/// Despite its name it begins no transaction; that is `CTransGuard`'s part.
class OxelAutoTransaction {
public:
    explicit OxelAutoTransaction(ConnectionPool& pool) : m_pool(pool) {}
    ~OxelAutoTransaction();

    /// Takes the connection at the first call. Null when the pool is not open or stayed exhausted;
    /// throws `SAException` when a new connection is needed and cannot be made.
    SAPooledConnection* getConnPtr();

private:
    ConnectionPool& m_pool;
    std::unique_ptr<SAConnection> m_connection;
};

}  // namespace Oxelkiv
