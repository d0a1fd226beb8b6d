#pragma once

#include <cstdint>

namespace Oxelkiv {

/// The service's requests to other services of the platform, over the message bus. They take no lock; a change of
/// profiles waits for the answer under `SnmpMgrIntfImpl::g_dftSnmpMutex`.
class KIVRequestImpl {
public:
    KIVRequestImpl() = delete;

    /// Asks security management, anew each time. Anything but a readable yes is a no.
    static bool isInAdminGroups(int32_t userID);
};

}  // namespace Oxelkiv
