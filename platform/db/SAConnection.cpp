#include "platform/db/SAConnection.h"

#include <atomic>

#include "platform/db/DatabaseHook.h"
#include "platform/db/DbDriver.h"

namespace Oxelkiv {
namespace {

std::atomic<unsigned> g_lastConnectionID;

}  // namespace

SAConnection::SAConnection(const DatabaseServer& server, std::chrono::milliseconds outcomeWait)
    : m_clientType(server.clientType),
      m_id(++g_lastConnectionID),
      m_driver(server.clientType == SAClient_t::kSqlite ? connectSqlite(server)
                                                        : connectPostgreSql(server, outcomeWait)) {}

SAConnection::~SAConnection() = default;

bool SAConnection::isConnected() const {
    return m_driver->isConnected();
}

template <typename Call>
auto SAConnection::call(const std::string& sql, Call&& driverCall) {
    if (m_transaction == Transaction::kDoomed) throw SAException("an earlier step of the transaction has failed");
    try {
        runDatabaseHook(sql);
        return driverCall();
    } catch (...) {
        doom();
        throw;
    }
}

std::unique_ptr<DbResult> SAConnection::execute(const std::string& sql, const SqlValues& values, bool streamed) {
    return call(sql, [&] { return m_driver->execute(sql, values, streamed); });
}

std::unique_ptr<DbResult> SAConnection::query(const std::string& sql, const SqlValues& values) {
    return call(sql, [&] { return m_driver->query(sql, values); });
}

int64_t SAConnection::executeBatch(const std::string& sql, std::span<const SqlValues> rows) {
    return call(sql, [&] { return m_driver->executeBatch(sql, rows); });
}

void SAConnection::send(const std::string& sql, std::span<const SqlValues> rows) {
    call(sql, [&] { m_driver->send(sql, rows); });
}

void SAConnection::begin(bool takeWriteLock) {
    call("begin", [&] { m_driver->begin(takeWriteLock); });
    m_transaction = Transaction::kOpen;
}

bool SAConnection::beginSnapshot(const CommitMark& mark) {
    const bool seen = call("begin", [&] { return m_driver->beginSnapshot(mark); });
    m_transaction = Transaction::kOpen;
    return seen;
}

void SAConnection::commit() {
    try {
        call("commit", [&] { m_driver->commit(); });
    } catch (...) {
        rollback();
        throw;
    }
    m_transaction = Transaction::kNone;
}

void SAConnection::rollback() noexcept {
    m_driver->rollback();
    m_transaction = Transaction::kNone;
}

void SAConnection::doom() noexcept {
    if (inTransaction()) m_transaction = Transaction::kDoomed;
}

}  // namespace Oxelkiv
