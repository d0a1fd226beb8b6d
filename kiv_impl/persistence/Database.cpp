/*
 * Keeps two process-wide flags, one doubting the caches and one the object IDs, and supplies the
 * lock check before a change and the borrowing of a connection. A lock that was taken again raises
 * both flags. `holdsDatabase` settles the IDs itself through `IDMgr`, while the doubt about the
 * caches stays until `clearCachesInDoubt` is called.
 */
#include "kiv_impl/persistence/Database.h"

#include <atomic>

#include "kiv_impl/persistence/IDMgr.h"
#include "platform/db/KivTimeCounter.h"

namespace Oxelkiv {
namespace {

constexpr int kSlowWaitSeconds = 3;

std::atomic<bool> g_cachesInDoubt;
/// The lock was taken again, and the IDs are still to be resumed from the database.
std::atomic<bool> g_idsInDoubt;

}  // namespace

bool cachesInDoubt() noexcept {
    return g_cachesInDoubt;
}

void markCachesInDoubt() noexcept {
    g_cachesInDoubt = true;
}

void clearCachesInDoubt() noexcept {
    g_cachesInDoubt = false;
}

bool holdsDatabase() {
    const DatabaseLock::Hold hold = CDBMgrEngine::Instance()->keepDatabaseLock(kKivModule);
    if (hold == DatabaseLock::Hold::kLost) return false;
    if (hold == DatabaseLock::Hold::kRetaken) {
        markCachesInDoubt();
        g_idsInDoubt = true;
    }
    // Tested apart from the retaken case: when resuming fails the flag stays set, so the next call
    // that holds the lock tries again.
    if (g_idsInDoubt) {
        IDMgr* ids = IDMgr::instance();
        if (!ids || ids->resumeFromDatabase() != rc::kOk) return false;
        g_idsInDoubt = false;
    }
    return true;
}

SAPooledConnection* takeConnection(std::string_view operation, OxelAutoTransaction& loan) {
    const KivTimeCounter timer("OxelAutoTransaction::getConn", kKivModule, true, kSlowWaitSeconds);
    try {
        SAPooledConnection* conn = loan.getConnPtr();
        if (conn && conn->isConnected()) return conn;
        KIV_ERROR("%s: get database connection fail!", operation);
    } catch (const SAException& exception) {
        CDBMgrEngine::PrintException(operation, exception, kKivModule);
    }
    return nullptr;
}

}  // namespace Oxelkiv
