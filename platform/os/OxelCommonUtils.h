#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"

namespace Oxelkiv {

/// The file helpers of the platform utility library. Stateless; safe to use from any thread.
class OxelCommonUtils {
public:
    /// Hands a file to the owner of the installation's root, so that a run as the superuser leaves nothing behind that
    /// the usual user cannot write. The root's owner is read from the folder that the start checked, whatever its name
    /// leads to now. The file is reached and checked as `openPrivateFile` does, so no symbolic link is followed and no
    /// file of another owner or with another name is handed over. Returns 0 or an errno value.
    static int Oxelchown(const std::string& path) {
        try {
            const struct stat root = privateFolderStatus(oxelRoot());
            const FileDescriptor file = openPrivateFile(path, O_RDONLY);
            return fchown(file.get(), root.st_uid, root.st_gid) == 0 ? 0 : errno;
        } catch (const std::system_error& error) {
            return error.code().value();
        } catch (const std::exception&) {
            return EPERM;
        }
    }
};

}  // namespace Oxelkiv
