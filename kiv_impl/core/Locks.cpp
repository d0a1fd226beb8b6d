#include "kiv_impl/core/Locks.h"

namespace Oxelkiv {
namespace {

thread_local int t_extensionCalls = 0;

}  // namespace

std::mutex g_importMutex;
std::recursive_mutex g_deleteMutex;
RWMutex g_intfMutex;
RWMutex g_dataMutex;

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
