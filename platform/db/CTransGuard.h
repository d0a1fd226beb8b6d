#pragma once

#include "platform/db/SAConnection.h"

namespace Oxelkiv {

/// One transaction on a connection. A guard that ends without `commit_tran` rolls back.
///
/// A guard begun inside another transaction joins it: its commit leaves the decision to the outer
/// guard, and ending without one dooms the whole.
class CTransGuard {
public:
    /// When SQLite's one write lock is taken. Work that may touch only temporary tables takes it
    /// on demand, so that it neither waits for a writer nor holds one up.
    enum class WriteLock { kAtBegin, kOnDemand };

    explicit CTransGuard(SAConnection& conn, WriteLock lock = WriteLock::kAtBegin) : m_conn(conn), m_lock(lock) {}
    ~CTransGuard();

    CTransGuard(const CTransGuard&) = delete;
    CTransGuard& operator=(const CTransGuard&) = delete;

    /// Throws `SAException` on failure.
    void begin_tran();
    /// Begins a transaction that reads the database as it is at this moment, for all its statements, and gives whether
    /// the commit that `mark` names, of another session, is in it. Only on PostgreSQL, on a connection outside any
    /// transaction; throws `SAException` on failure.
    bool begin_snapshot(const CommitMark& mark);
    /// Throws `SAException` when the changes were not stored, and `SACommitInDoubt` when the server was lost before it
    /// could say; the transaction is over either way.
    void commit_tran();

private:
    enum class Role { kIdle, kOwner, kGuest };

    SAConnection& m_conn;
    const WriteLock m_lock;
    Role m_role = Role::kIdle;
};

}  // namespace Oxelkiv
