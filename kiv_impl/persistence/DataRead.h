#pragma once

#include <optional>

#include "platform/db/CTransGuard.h"
#include "platform/db/ConnectionPool.h"

namespace Oxelkiv {

// Queries beside a slow commit. A change holds `g_dataMutex` for writing from its checks to the update of the caches,
// which follows its commit. When the answer to that commit is slow, or its connection was lost and the server is being
// asked what became of it, the change lets queries in beside it: the caches still hold what they held before the
// commit, and a query reads the database through one transaction that sees it as it was before the commit too, or else
// waits for the change to end. Only a PostgreSQL commit can be seen from another session in this way; one on SQLite
// keeps the queries waiting.

/// Holds `g_dataMutex` for reading, for a query of the caches and of the database. Beside a slow commit it takes a
/// pooled connection and begins a transaction on it that sees the database as it is then, and every `withConnection`
/// of this thread uses that one while the hold lasts. When the commit has reached the database already, or the
/// database cannot be read, it lets go and takes the lock again once the change has ended. A hold taken while this
/// thread holds the lock already adds nothing.
class DataRead {
public:
    DataRead();
    ~DataRead();
    DataRead(const DataRead&) = delete;
    DataRead& operator=(const DataRead&) = delete;

private:
    /// Whether the transaction sees the database without the commit that `mark` names.
    bool readBefore(const CommitMark& mark);

    const bool m_nested;
    std::optional<OxelAutoTransaction> m_loan;
    std::optional<CTransGuard> m_snapshot;
};

/// The connection of this thread's `DataRead` beside a slow commit, or null. A hold of `g_dataMutex` for reading that
/// is no `DataRead` reads the caches alone: beside a slow commit a read of the database under it could see what the
/// caches do not hold yet, so that throws `std::logic_error`.
SAPooledConnection* readingSnapshot();

/// Lets the commits of a change that are slow open the way for queries, from now on.
void letQueriesBesideSlowCommits();

}  // namespace Oxelkiv
