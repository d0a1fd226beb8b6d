#pragma once

#include <cstdint>

namespace Oxelkiv {

/// The service's requests to other services of the platform, over the message bus.
class KIVRequestImpl {
public:
    KIVRequestImpl() = delete;

    /// Asks security management, anew each time. Anything but a readable yes is a no.
    static bool isInAdminGroups(int32_t userID);
};

}  // namespace Oxelkiv
