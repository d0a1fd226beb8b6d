#pragma once

#include <memory>
#include <optional>

#include "platform/db/DatabaseServer.h"
#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

class SAConnection;

/// Keeps a second service from using the same tables while this one lives: two would hand out the same object IDs and
/// labels. For SQLite it is a lock on the file "<database>.lock" beside the database; for PostgreSQL an advisory lock
/// of the schema in which the tables lie, held by a connection of its own. Either ends with this object, or with the
/// process however that ends; the server lets go of the lock of a process that ended a moment later, so a start waits
/// a little for a lock that another holds. On PostgreSQL the lock goes with its connection, so `keep` takes it again
/// when that was lost. Not thread-safe; `CDBMgrEngine` holds one for the life of its pool.
class DatabaseLock {
public:
    enum class Hold {
        kKept,
        /// The connection was lost and the lock is held again; another service may have used the tables meanwhile.
        kRetaken,
        /// The connection was lost and the server cannot be reached to take the lock again: nobody can use the tables
        /// meanwhile, and what asks the server fails as it does while the server is away.
        kAway,
        /// The connection was lost and the lock cannot be taken again, as another holds it.
        kLost,
    };

    /// Throws `SAException` with one line, "another kivd uses <the database>", when another process holds it (on
    /// PostgreSQL, still after `kSchemaLockAttempts` tries `kSchemaLockPause` apart).
    explicit DatabaseLock(const DatabaseServer& server);
    DatabaseLock(DatabaseLock&&) noexcept;
    DatabaseLock& operator=(DatabaseLock&&) noexcept;
    ~DatabaseLock();

    /// Whether the lock is still held, taking it again on a new connection, in one try, when its connection is lost;
    /// while the server is away, it tries again at the next call.
    Hold keep();

    static constexpr int kSchemaLockAttempts = 40;
    static constexpr char kSchemaLockPause[] = "0.05";  // seconds

private:
    /// Lets go of the schema's lock before its connection closes, so that a start that follows at once finds it free.
    struct Unlock {
        void operator()(SAConnection* connection) const;
    };

    FileDescriptor m_file;
    /// For PostgreSQL, to take the lock again.
    std::optional<DatabaseServer> m_server;
    std::unique_ptr<SAConnection, Unlock> m_connection;
};

}  // namespace Oxelkiv
