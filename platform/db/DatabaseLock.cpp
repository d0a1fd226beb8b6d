#include "platform/db/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/db/SACommand.h"
#include "platform/db/SAConnection.h"
#include "platform/db/SAException.h"
#include "platform/os/PrivateFiles.h"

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

std::unique_ptr<SAConnection> lockSchema(const DatabaseServer& server) {
    auto connection = std::make_unique<SAConnection>(server);
    SACommand query(*connection, kTakeAdvisoryLock);
    query.Execute();
    query.FetchNext();
    if (query.integer(0) != 1) refuse("the schema \"" + query.text(2) + "\" of the database \"" + query.text(1) + '"');
    return connection;
}

}  // namespace

DatabaseLock::DatabaseLock(const DatabaseServer& server) {
    if (server.clientType == SAClient_t::kSqlite) {
        m_file = lockFile(server.address);
    } else {
        m_connection = lockSchema(server);
    }
}

DatabaseLock::DatabaseLock(DatabaseLock&&) noexcept = default;
DatabaseLock& DatabaseLock::operator=(DatabaseLock&&) noexcept = default;
DatabaseLock::~DatabaseLock() = default;

}  // namespace Oxelkiv
