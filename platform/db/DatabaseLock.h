#pragma once

#include <memory>

#include "platform/db/DatabaseServer.h"
#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

class SAConnection;

/// Keeps a second service from using the same tables while this one lives: two would hand out the same object IDs and
/// labels. For SQLite it is a lock on the file "<database>.lock" beside the database; for PostgreSQL an advisory lock
/// of the schema in which the tables lie, held by a connection of its own. Either ends with this object, or with the
/// process however that ends. Not thread-safe; `CDBMgrEngine` holds one for the life of its connection pool.
class DatabaseLock {
public:
    /// Throws `SAException` with one line, "another kivd uses <the database>", when another process holds it.
    explicit DatabaseLock(const DatabaseServer& server);
    DatabaseLock(DatabaseLock&&) noexcept;
    DatabaseLock& operator=(DatabaseLock&&) noexcept;
    ~DatabaseLock();

private:
    FileDescriptor m_file;
    std::unique_ptr<SAConnection> m_connection;
};

}  // namespace Oxelkiv
