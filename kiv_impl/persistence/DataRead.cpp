#include "kiv_impl/persistence/DataRead.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/Database.h"

namespace Oxelkiv {
namespace {

/// The commit beside which queries may go in.
struct Window {
    std::mutex mutex;
    std::condition_variable closed;
    std::optional<CommitMark> mark;
    /// How often it has opened, so that a query that waits knows when the one that it saw has closed.
    uint64_t openings = 0;
    /// Whether `mark` is set, to be read without the mutex.
    std::atomic<bool> open = false;
} g_window;

thread_local SAPooledConnection* t_snapshot = nullptr;
/// This thread's commit has let queries in.
thread_local bool t_admitted = false;

/// Opens and closes the way for queries around the slow commits of the thread that holds `g_dataMutex` for writing,
/// and of no other: a commit made outside that hold changes nothing that the caches hold. While a change waits for
/// its commit, the change next in line is woken, so that it is ready to go on when this one ends.
class SlowCommits final : public CommitWatch {
public:
    void waits() noexcept override {
        if (g_intfMutex.isHeldForWriting()) g_intfMutex.wakeNextWriterEarly();
    }

    void slow(const CommitMark& mark) noexcept override {
        if (!g_dataMutex.isHeldForWriting()) return;
        {
            const std::lock_guard lock(g_window.mutex);
            g_window.mark = mark;
            ++g_window.openings;
            g_window.open = true;
        }
        g_dataMutex.admitReaders();
        t_admitted = true;
    }

    void ended() noexcept override {
        if (!std::exchange(t_admitted, false)) return;
        g_dataMutex.excludeReaders();
        {
            const std::lock_guard lock(g_window.mutex);
            g_window.mark.reset();
            g_window.open = false;
        }
        g_window.closed.notify_all();
    }
};

SlowCommits g_slowCommits;

}  // namespace

DataRead::DataRead() : m_nested(g_dataMutex.isHeld()) {
    g_dataMutex.lock_shared();
    if (m_nested) return;
    for (;;) {
        std::optional<CommitMark> mark;
        uint64_t opening = 0;
        if (g_window.open) {
            const std::lock_guard lock(g_window.mutex);
            mark = g_window.mark;
            opening = g_window.openings;
        }
        if (!mark) return;
        bool before = false;
        try {
            before = readBefore(*mark);
        } catch (...) {
            g_dataMutex.unlock_shared();
            throw;
        }
        if (before) return;
        g_dataMutex.unlock_shared();
        {
            std::unique_lock lock(g_window.mutex);
            g_window.closed.wait(lock, [&] { return g_window.openings != opening || !g_window.mark; });
        }
        g_dataMutex.lock_shared();
    }
}

DataRead::~DataRead() {
    if (!m_nested) t_snapshot = nullptr;
    g_dataMutex.unlock_shared();
    if (!m_snapshot) return;
    // What the transaction did on temporary tables stays, as it would have outside it.
    try {
        m_snapshot->commit_tran();
    } catch (const SAException& exception) {
        CDBMgrEngine::PrintException("DataRead", exception, kKivModule);
    }
    m_snapshot.reset();
    m_loan.reset();
}

bool DataRead::readBefore(const CommitMark& mark) {
    constexpr char kOperation[] = "DataRead::readBefore";
    m_loan.emplace(CDBMgrEngine::Instance()->GetConnPool(kKivModule));
    if (SAPooledConnection* conn = takeConnection(kOperation, *m_loan)) {
        try {
            m_snapshot.emplace(*conn);
            if (!m_snapshot->begin_snapshot(mark)) {
                t_snapshot = conn;
                return true;
            }
            KIV_INFO("%s>>the commit beside which the query came has reached the database: it waits for the change",
                     kOperation);
        } catch (const SAException& exception) {
            CDBMgrEngine::PrintException(kOperation, exception, kKivModule);
        }
    }
    m_snapshot.reset();
    m_loan.reset();
    return false;
}

SAPooledConnection* readingSnapshot() {
    if (t_snapshot) return t_snapshot;
    if (!g_window.open || !g_dataMutex.isHeld() || g_dataMutex.isHeldForWriting()) return nullptr;
    throw std::logic_error("a hold of the caches alone reads the database beside a slow commit");
}

void letQueriesBesideSlowCommits() {
    watchCommits(&g_slowCommits);
}

}  // namespace Oxelkiv
