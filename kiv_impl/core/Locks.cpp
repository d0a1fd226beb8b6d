#include "kiv_impl/core/Locks.h"

#include <cstdio>
#include <cstdlib>

namespace Oxelkiv {
namespace {

thread_local int t_extensionCalls = 0;

[[noreturn]] void endForMissingHold(const char* hold, const std::source_location& where) {
    std::fprintf(stderr, "%s:%u: %s: the thread does not hold %s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(), hold);
    std::abort();
}

}  // namespace

std::mutex g_importMutex;
std::recursive_mutex g_deleteMutex;
RWMutex g_intfMutex;
RWMutex g_dataMutex;

void requireDataRead(std::source_location where) {
    if (!g_dataMutex.isHeld()) endForMissingHold("g_dataMutex", where);
}

void requireDataWrite(std::source_location where) {
    if (!g_dataMutex.isHeldForWriting()) endForMissingHold("g_dataMutex for writing", where);
}

void requireCacheRead(std::source_location where) {
    if (!g_dataMutex.isHeld() && !g_intfMutex.isHeld()) endForMissingHold("g_dataMutex or g_intfMutex", where);
}

void requireCacheChange(std::source_location where) {
    if (!g_intfMutex.isHeldForWriting()) endForMissingHold("g_intfMutex for writing", where);
    requireDataWrite(where);
}

ExtensionCallScope::ExtensionCallScope() {
    ++t_extensionCalls;
}

ExtensionCallScope::~ExtensionCallScope() {
    --t_extensionCalls;
}

bool ExtensionCallScope::isActive() {
    return t_extensionCalls > 0;
}

}  // namespace Oxelkiv
