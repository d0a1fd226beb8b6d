#pragma once

#include <atomic>

namespace Oxelkiv {

/// Set by the container when the process is to end, before it waits for the running requests.
inline std::atomic<bool> g_exitFlag{false};

/// Long-running work polls this and gives up.
inline bool OxelIsExit() {
    return g_exitFlag;
}

}  // namespace Oxelkiv
