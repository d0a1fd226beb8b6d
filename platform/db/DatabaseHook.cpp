/*
 * Runs one process-wide hook under a mutex and counts round trips per thread.
 */
#include "platform/db/DatabaseHook.h"

#include <atomic>
#include <mutex>

namespace Oxelkiv {
namespace {

std::mutex g_hookMutex;
DatabaseHook g_hook;
std::atomic<bool> g_hookIsSet;
thread_local uint64_t t_roundTrips = 0;

}  // namespace

void setDatabaseHook(DatabaseHook hook) {
    const std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hookIsSet = g_hook != nullptr;
}

void runDatabaseHook(std::string_view call) {
    // Skips the mutex when no hook is set. The hook runs with it held, so it must not replace
    // itself.
    if (!g_hookIsSet) return;
    const std::lock_guard lock(g_hookMutex);
    if (g_hook) g_hook(call);
}

uint64_t roundTripsOfThisThread() {
    return t_roundTrips;
}

void countRoundTrip() {
    ++t_roundTrips;
}

}  // namespace Oxelkiv
