#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/Root.h"

namespace Oxelkiv {

/// The file helpers of the platform utility library. Stateless; safe to use from any thread.
class OxelCommonUtils {
public:
    /// Hands a file to the owner of the installation's root, so that a run as the superuser leaves nothing behind that
    /// the usual user cannot write. Does not follow a symbolic link. Returns 0 or an errno value.
    static int Oxelchown(const std::string& path) {
        struct stat root {};
        return stat(oxelRoot().c_str(), &root) == 0 && lchown(path.c_str(), root.st_uid, root.st_gid) == 0 ? 0 : errno;
    }
};

}  // namespace Oxelkiv
