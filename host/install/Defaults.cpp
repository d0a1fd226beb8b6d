#include "host/install/Defaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"

namespace Oxelkiv {
namespace {

namespace fs = std::filesystem;

/// The folders that the service writes to or loads code from, besides those of etc/ that the defaults name.
constexpr const char* kFolders[] = {"data", "log", "etc/keys", "platform/conf/kiv/kiv_extend"};

/// Whether a file of the installation is there, looked for beneath the checked folders.
bool isThere(const fs::path& file) {
    struct stat status {};
    if (beneath::stat(file.c_str(), &status) == 0) return true;
    if (errno == ENOENT) return false;
    throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
}

}  // namespace

void installDefaults() {
    const fs::path root = oxelRoot();
    for (const char* folder : kFolders) makePrivateFolder(root, folder);
    for (const auto& entry : fs::recursive_directory_iterator(KIV_DEFAULTS_DIR)) {
        const fs::path relative = "etc" / entry.path().lexically_relative(KIV_DEFAULTS_DIR);
        if (entry.is_directory()) makePrivateFolder(root, relative);
        // Only the owner may read the copy: the settings can hold the database password.
        if (entry.is_regular_file() && !isThere(root / relative)) {
            replacePrivateFile(root / relative, readPrivateFile(entry.path()));
        }
    }
}

}  // namespace Oxelkiv
