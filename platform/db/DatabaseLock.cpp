#include "platform/db/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/db/SACommand.h"
#include "platform/db/SAConnection.h"
#include "platform/db/SAException.h"
#include "platform/os/PrivateFiles.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

/// The schema's name is in the key, so that services on other schemas of one database do not exclude each other.
constexpr char kTakeAdvisoryLock[] =
    "select case when pg_try_advisory_lock(hashtextextended('kivd ' || coalesce(current_schema(), ''), 0)) then 1 "
    "else 0 end, current_database(), coalesce(current_schema(), '')";

[[noreturn]] void refuse(const std::string& database) {
    throw SAException("another kivd uses " + database);
}

FileDescriptor lockFile(const std::string& database) {
    const std::string file = database + ".lock";
    try {
        FileDescriptor lock = openPrivateFile(file, O_RDWR | O_CREAT);
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno == EWOULDBLOCK) refuse(database);
        throw std::system_error(errno, std::generic_category(), "cannot lock " + file);
    } catch (const SAException&) {
        throw;
    } catch (const std::exception& error) {
        throw SAException(error.what());
    }
}

/// The connection that holds the lock. Its session is kept from ending for idleness, as the lock would end with it.
std::unique_ptr<SAConnection> lockConnection(const DatabaseServer& server) {
    auto connection = std::make_unique<SAConnection>(server);
    SACommand(*connection, "set idle_session_timeout = 0").Execute();
    return connection;
}

/// The lock of a process that has just ended is let go by the server a moment later, so a start tries again a little
/// while before it gives up.
void lockSchema(SAConnection& connection, int attempts) {
    for (int attempt = 1;; ++attempt) {
        SACommand query(connection, kTakeAdvisoryLock);
        query.Execute();
        query.FetchNext();
        if (query.integer(0) == 1) return;
        if (attempt >= attempts) {
            refuse("the schema \"" + query.text(2) + "\" of the database \"" + query.text(1) + '"');
        }
        SACommand(connection, std::string("select pg_sleep(") + DatabaseLock::kSchemaLockPause + ")").Execute();
    }
}

}  // namespace

DatabaseLock::DatabaseLock(const DatabaseServer& server) {
    if (server.clientType == SAClient_t::kSqlite) {
        m_file = lockFile(server.address);
    } else {
        std::unique_ptr<SAConnection> connection = lockConnection(server);
        lockSchema(*connection, kSchemaLockAttempts);
        m_connection.reset(connection.release());
        m_server = server;
    }
}

DatabaseLock::DatabaseLock(DatabaseLock&&) noexcept = default;
DatabaseLock& DatabaseLock::operator=(DatabaseLock&&) noexcept = default;

DatabaseLock::~DatabaseLock() {
    if (!m_server) return;
    wipe(m_server->address);
    wipe(m_server->password);
}

DatabaseLock::Hold DatabaseLock::keep() {
    if (!m_server || (m_connection && m_connection->isConnected())) return Hold::kKept;
    m_connection.reset();
    std::unique_ptr<SAConnection> connection;
    try {
        connection = lockConnection(*m_server);
    } catch (const SAException&) {
        return Hold::kAway;
    }
    try {
        lockSchema(*connection, 1);
    } catch (const SAException&) {
        return Hold::kLost;
    }
    m_connection.reset(connection.release());
    return Hold::kRetaken;
}

void DatabaseLock::Unlock::operator()(SAConnection* connection) const {
    try {
        SACommand(*connection, "select pg_advisory_unlock_all()").Execute();
    } catch (const SAException&) {
        // The connection is gone, and its lock with it.
    }
    delete connection;
}

}  // namespace Oxelkiv
