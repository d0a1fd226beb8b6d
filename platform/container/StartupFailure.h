#pragma once

#include <string>

namespace Oxelkiv {

/// Why the service could not start, in words for the operator. The service itself answers only a code, so the layer
/// that knows the cause leaves it here for the container to print. Thread-safe.
class StartupFailure {
public:
    /// The first report stays, being closest to the cause. The text must hold no secret.
    static void report(const std::string& reason);

    /// Gives the reason, or "" when there is none, and forgets it.
    static std::string take();
};

}  // namespace Oxelkiv
