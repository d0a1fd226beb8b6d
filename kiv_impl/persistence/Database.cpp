#include "kiv_impl/persistence/Database.h"

#include <atomic>

#include "platform/db/KivTimeCounter.h"

namespace Oxelkiv {
namespace {

constexpr int kSlowWaitSeconds = 3;

std::atomic<bool> g_cachesInDoubt;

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
