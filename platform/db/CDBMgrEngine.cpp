/*
 * Opens the service's database from its settings and runs the housekeeping of temporary tables on
 * connections that callers supply. InitDB reads and checks the server record, prepares the folder
 * of a SQLite file, takes the database's lock and only then opens the pool; one mutex guards these
 * steps and the later checks of the lock. The static operations use none of that state. Most of
 * them run through attempt, which turns a database exception into a log entry and -1.
 */
#include "platform/db/CDBMgrEngine.h"

#include <array>
#include <map>

#include "platform/container/StartupFailure.h"
#include "platform/db/CTransGuard.h"
#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/settings/SysConfigure.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

constexpr int kFailure = -1;

PoolLimits readPoolLimits() {
    const auto read = [](const std::string& name, int& limit) {
        std::string value;
        // A limit whose setting cannot be read keeps the default from PoolLimits.
        if (Setting::instance()->getParamValue(CDBMgrEngine::kSettingsGroup + name, value) == 0) limit = toInt32(value);
    };
    PoolLimits limits;
    read("maxConn", limits.maxConn);
    read("initConn", limits.initConn);
    read("keepConn", limits.keepConn);
    return limits;
}

/// Throws `SAException` with the setting that is wrong.
DatabaseServer readServer() {
    const std::string nameKey = std::string(CDBMgrEngine::kSettingsGroup) + "dbname";
    std::string name;
    if (Setting::instance()->getParamValue(nameKey, name) != 0) throw SAException(nameKey + " is not set");

    std::map<std::string, std::string> record;
    // The record holds the password, so its values are wiped on every way out, including the
    // throws below. A returned server is built before the wipe runs.
    const ScopeExit wipeRecord([&] {
        for (auto& [key, value] : record) wipe(value);
    });
    const std::string place = "the server record \"" + name + "\" ";
    if (SysConfigure().getDBServerInfoByDBName(name, record) != 0) throw SAException(place + "is missing");
    // This must precede the first use of operator[], which adds an empty entry for a missing key
    // and so would raise the count.
    if (record.size() < SysConfigure::kServerRecordEntries) throw SAException(place + "must have all six entries");
    if (record["serviceName"].empty()) throw SAException(place + "has no serviceName");

    // Joining paths leaves an absolute name as it is: below a root of /opt/kiv, "data/k.db"
    // becomes /opt/kiv/data/k.db, while "/srv/k.db" stays /srv/k.db.
    if (record["type"] == "sqlite") return {SAClient_t::kSqlite, oxelRoot() / record["serviceName"]};
    if (record["type"] == "postgresql") {
        return {SAClient_t::kPostgreSql, record["serviceName"], record["user"], record["password"]};
    }
    throw SAException(place + "must have the type \"sqlite\" or \"postgresql\"");
}

/// The folder of a SQLite database is the installation's own, as data/ is: beneath the root it is made or checked with
/// each folder from the root down, elsewhere by itself.
void makeDatabaseFolder(const DatabaseServer& server) {
    if (server.clientType != SAClient_t::kSqlite) return;
    const std::filesystem::path root = std::filesystem::absolute(oxelRoot()).lexically_normal();
    const std::filesystem::path folder = std::filesystem::absolute(server.address).lexically_normal().parent_path();
    // With the root /opt/kiv, a folder /opt/kiv/data gives "data", and /srv/db gives
    // "../../srv/db", whose first part shows that it lies outside. Both paths are made absolute
    // and normal first, because the comparison is purely textual.
    const std::filesystem::path relative = folder.lexically_relative(root);
    try {
        if (relative.empty() || *relative.begin() == "..") {
            makePrivateFolder(folder);
        } else {
            makePrivateFolder(root, relative);
        }
    } catch (const std::exception& error) {
        // InitDB catches only SAException, so other errors are translated to reach its log and the
        // startup report.
        throw SAException(error.what());
    }
}

// Only SAException becomes -1; any other exception passes through to the caller.
template <typename Work>
int attempt(std::string_view operation, int module, Work&& work) {
    try {
        work();
        return 0;
    } catch (const SAException& exception) {
        CDBMgrEngine::PrintException(operation, exception, module);
        return kFailure;
    }
}

void replaceIDs(SAConnection& conn, const std::string& table, const std::vector<int32_t>& ids) {
    if (conn.clientType() == SAClient_t::kPostgreSql) {
        // Nothing vacuums a temporary table, so deleted rows would pile up in it.
        SACommand(conn, "truncate " + table).Execute();
        // The whole list travels as one array parameter, whatever its length: the ids 3 and 5 are
        // sent as "{3,5}", and an empty list as "{}", which inserts no rows.
        SACommand(conn, "insert into " + table + " select unnest(cast(:1 as integer[]))")
            .Execute("{" + join(ids, ",") + "}");
        return;
    }
    SACommand(conn, "delete from " + table).Execute();
    SACommand insert(conn, "insert into " + table + " values(:1)");
    for (const int32_t id : ids) insert.AddRow(id);
    insert.ExecuteBatch();
}

}  // namespace

// May be called again after a failure. The pool's client type doubles as the sign that it is open.
bool CDBMgrEngine::InitDB(int module) {
    const std::lock_guard lock(m_initMutex);
    if (m_pool.clientType()) return true;
    try {
        DatabaseServer server = readServer();
        const ScopeExit wipeServer([&] {
            wipe(server.address);
            wipe(server.password);
        });
        makeDatabaseFolder(server);
        // The lock is taken before the pool opens, so no pooled connection touches a database that
        // another service holds. It is kept if opening the pool then fails, and a retry goes on
        // with it instead of taking it twice.
        if (!m_databaseLock) m_databaseLock.emplace(server);
        m_pool.open(server, readPoolLimits());
        return true;
    } catch (const SAException& exception) {
        PrintException("CDBMgrEngine::InitDB", exception, module);
        StartupFailure::report(std::string("cannot open the database: ") + exception.what());
        return false;
    }
}

DatabaseLock::Hold CDBMgrEngine::keepDatabaseLock(int module) {
    const std::lock_guard lock(m_initMutex);
    if (!m_databaseLock) return DatabaseLock::Hold::kKept;
    const DatabaseLock::Hold hold = m_databaseLock->keep();
    // The exchange runs only when the lock is lost, so repeated checks trace one loss once;
    // retaking the lock arms the trace again.
    if (hold == DatabaseLock::Hold::kLost && !std::exchange(m_lossTraced, true)) {
        KIV_TRACE(kTraceError, module,
                  "CDBMgrEngine::keepDatabaseLock>>the connection that holds the database's lock is lost, and the lock "
                  "cannot be taken again: another kivd may use the database, so no change is served");
    }
    if (hold == DatabaseLock::Hold::kRetaken) {
        m_lossTraced = false;
        KIV_TRACE(kTraceWarning, module,
                  "CDBMgrEngine::keepDatabaseLock>>the connection that held the database's lock was lost; the lock is "
                  "taken again");
    }
    return hold;
}

// Answers kSqlite while the pool is not open yet.
SAClient_t CDBMgrEngine::getDBClientType() const {
    return m_pool.clientType().value_or(SAClient_t::kSqlite);
}

void CDBMgrEngine::PrintException(std::string_view operation, const SAException& exception, int module) {
    KIV_TRACE(kTraceError, module, "%s>>database error: %s", operation, exception.what());
}

int CDBMgrEngine::ExecuteSql(SAConnection& conn, const std::string& sql, int module) {
    return attempt("CDBMgrEngine::ExecuteSql", module, [&] { SACommand(conn, sql).Execute(); });
}

// The name becomes part of the SQL text, since an identifier cannot be bound as a parameter.
int CDBMgrEngine::DropTable(const std::string& table, SAConnection& conn, int module) {
    return attempt("CDBMgrEngine::DropTable", module,
                   [&] { SACommand(conn, "drop table if exists " + table).Execute(); });
}

bool CDBMgrEngine::IsTableExist(const std::string& table, SAConnection& conn) {
    SACommand query(conn, conn.clientType() == SAClient_t::kSqlite ? "select 1 from pragma_table_info(:1)"
                                                                   : "select 1 where to_regclass(:1) is not null");
    query.Execute(table);
    return query.FetchNext();
}

std::string CDBMgrEngine::appendTmpRealtblName(const std::string& baseName, int module, const SAConnection& conn) {
    // The base name "ids" with module 7 on connection 3 gives "ids_7_3".
    return formatText("%s_%d_%u", baseName, module, conn.id());
}

int CDBMgrEngine::BulkInsertIntToRealTbl(SAConnection& conn, const std::string& table, const std::string& column,
                                         const std::vector<int32_t>& ids, int module) {
    return attempt("CDBMgrEngine::BulkInsertIntToRealTbl", module, [&] {
        const std::array columns = {ColumnSchema{column, ColumnType::kInt32}};
        // Creating and refilling the table form one transaction, so a failure halfway brings the
        // former rows back. The guard is destroyed before attempt logs the error. If the caller
        // already had a transaction open, a failure dooms that one as well, although this method
        // merely returns -1.
        CTransGuard transaction(conn, CTransGuard::WriteLock::kOnDemand);
        transaction.begin_tran();
        SACommand(conn, temporaryTableDdl(table, columns, conn.clientType())).Execute();
        replaceIDs(conn, table, ids);
        transaction.commit_tran();
    });
}

int CDBMgrEngine::DropDBTempTable(SAConnection& conn, int module) {
    return attempt("CDBMgrEngine::DropDBTempTable", module, [&] {
        if (conn.clientType() == SAClient_t::kPostgreSql) {
            // Drops all temporary tables of the session in one statement.
            SACommand(conn, "discard temp").Execute();
            return;
        }
        // The names are collected first, because SQLite refuses to drop a table while a query is
        // still reading the schema.
        std::vector<std::string> tables;
        SACommand query(conn, "select name from sqlite_temp_master where type = 'table'");
        query.Execute();
        while (query.FetchNext()) tables.push_back(query.text(0));
        // The prefix keeps the drop away from a permanent table of the same name.
        for (const std::string& table : tables) SACommand(conn, "drop table temp." + table).Execute();
    });
}

}  // namespace Oxelkiv
