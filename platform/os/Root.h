#pragma once

#include <cstdlib>
#include <filesystem>

namespace Oxelkiv {

/// The folder of the installation: `$OXEL_ROOT`, or empty when that is not set.
inline std::filesystem::path oxelRoot() {
    const char* root = std::getenv("OXEL_ROOT");
    return root ? root : "";
}

}  // namespace Oxelkiv
