#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionPool.h"
#include "platform/db/DatabaseLock.h"
#include "platform/db/SAConnection.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The service's database: its connection pool, and the handling of temporary tables.
///
/// `module` is the trace module under which a failure is logged. The operations that return an
/// `int` give 0 on success and -1, after logging the reason, on failure; none of them throws.
///
/// Safe to use from any thread: the pool takes its own lock, and the static operations work on the caller's
/// connection.
class CDBMgrEngine : public Singleton<CDBMgrEngine> {
public:
    /// The settings that name the database ("dbname") and size the pool ("maxConn", "initConn", "keepConn").
    static constexpr char kSettingsGroup[] = "/oxel/kiv/databaseparam/kiv_dbase/";

    /// Opens the pool on the database that the settings name, and holds its `DatabaseLock` from then on; true when it
    /// is open, also from an earlier call. The reason of a failure, such as another service that holds the lock, goes
    /// to `StartupFailure`.
    bool InitDB(int module);
    /// Whether this service still holds the database's lock, taken again when its connection was lost; traces the loss
    /// and the retaking under `module`. Before `InitDB`, kept.
    DatabaseLock::Hold keepDatabaseLock(int module);
    /// Lends nothing before `InitDB`.
    ConnectionPool& GetConnPool(int /*module*/) { return m_pool; }
    SAClient_t getDBClientType() const;

    static void PrintException(std::string_view operation, const SAException& exception, int module);

    static int ExecuteSql(SAConnection& conn, const std::string& sql, int module);
    /// A table that does not exist counts as dropped.
    static int DropTable(const std::string& table, SAConnection& conn, int module);
    /// Throws `SAException` when the database cannot tell.
    static bool IsTableExist(const std::string& table, SAConnection& conn);

    /// A table name that belongs to this connection alone.
    static std::string appendTmpRealtblName(const std::string& baseName, int module, const SAConnection& conn);
    /// Leaves `table`, a one-column temporary table of the connection, holding exactly `ids`.
    /// On failure it keeps what it held.
    static int BulkInsertIntToRealTbl(SAConnection& conn, const std::string& table, const std::string& column,
                                      const std::vector<int32_t>& ids, int module);
    /// Drops the temporary tables of `conn`; those of other connections end with them.
    static int DropDBTempTable(SAConnection& conn, int module);

private:
    friend Singleton;
    CDBMgrEngine() = default;

    std::mutex m_initMutex;
    std::optional<DatabaseLock> m_databaseLock;
    /// Whether the loss of the lock has been traced since it was last held.
    bool m_lossTraced = false;
    ConnectionPool m_pool;
};

}  // namespace Oxelkiv
