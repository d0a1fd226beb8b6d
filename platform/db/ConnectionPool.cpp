/*
 * Lends database connections up to a limit and takes them back. A loan is counted before its
 * connection is found or made, and its end lowers the count and wakes one waiter. The mutex guards
 * the idle queue and the count, while connecting happens outside it.
 */
#include "platform/db/ConnectionPool.h"

#include <algorithm>

#include "platform/container/StartupFailure.h"
#include "platform/db/DatabaseHook.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr int kFewestConnections = 2;
constexpr std::chrono::minutes kIdleLifetime(1);

}  // namespace

ConnectionPool::~ConnectionPool() {
    if (!m_server) return;
    wipe(m_server->address);
    wipe(m_server->password);
}

void ConnectionPool::open(const DatabaseServer& server, PoolLimits limits) {
    limits.maxConn = std::max(limits.maxConn, kFewestConnections);
    std::deque<Idle> opened;
    // Opened before the pool's own state changes, so a failed connect leaves it closed. With
    // maxConn 5, an initConn of 0 opens one and 9 opens five.
    while (std::ssize(opened) < std::clamp(limits.initConn, 1, limits.maxConn)) {
        opened.push_back({std::make_unique<SAConnection>(server, limits.wait), std::chrono::steady_clock::now()});
    }
    const std::lock_guard lock(m_mutex);
    m_server = server;
    m_limits = limits;
    m_idle = std::move(opened);
}

std::optional<SAClient_t> ConnectionPool::clientType() const {
    const std::lock_guard lock(m_mutex);
    return m_server ? std::optional(m_server->clientType) : std::nullopt;
}

std::unique_ptr<SAConnection> ConnectionPool::take() {
    runDatabaseHook(kTakeConnectionCall);
    std::unique_lock lock(m_mutex);
    if (!m_server || !m_returned.wait_for(lock, m_limits.wait, [&] { return m_lent < m_limits.maxConn; })) {
        return nullptr;
    }
    // Counted now, so that the limit still holds while the lock is released to connect.
    ++m_lent;
    while (!m_idle.empty()) {
        std::unique_ptr<SAConnection> connection = std::move(m_idle.back().connection);
        m_idle.pop_back();
        if (connection->isConnected()) return connection;
    }
    lock.unlock();
    try {
        return std::make_unique<SAConnection>(*m_server, m_limits.wait);
    } catch (const SAException& exception) {
        // At start, the cause of the failure that follows, such as a server that allows fewer connections.
        StartupFailure::report(std::string("cannot connect to the database: ") + exception.what());
        // Undoes the count taken above and wakes a waiter; otherwise the place would stay lost.
        giveBack(nullptr);
        throw;
    } catch (...) {
        giveBack(nullptr);
        throw;
    }
}

void ConnectionPool::giveBack(std::unique_ptr<SAConnection> connection) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Idle> retired;  // Closed once the lock is released.
    const std::lock_guard lock(m_mutex);
    --m_lent;
    if (connection) m_idle.push_back({std::move(connection), now});
    // The front has been idle longest. With keepConn 1 and idle times of 90, 70 and 0 seconds, the
    // first two are retired.
    while (std::ssize(m_idle) > std::max(m_limits.keepConn, 1) && now - m_idle.front().since > kIdleLifetime) {
        retired.push_back(std::move(m_idle.front()));
        m_idle.pop_front();
    }
    m_returned.notify_one();
}

OxelAutoTransaction::~OxelAutoTransaction() {
    if (m_connection) m_pool.giveBack(std::move(m_connection));
}

SAPooledConnection* OxelAutoTransaction::getConnPtr() {
    // A null result is not remembered, so a later call tries the pool again.
    if (!m_connection) m_connection = m_pool.take();
    return m_connection.get();
}

}  // namespace Oxelkiv
