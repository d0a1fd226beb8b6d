#include "host/install/Defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/FileDescriptor.h"
#include "platform/os/Root.h"

namespace Oxelkiv {
namespace {

namespace fs = std::filesystem;

/// Only the owner may read the copy: the settings can hold the database password.
void copyWhole(const fs::path& from, const fs::path& to) {
    const fs::path draft = to.string() + ".new";
    fs::create_directories(to.parent_path());
    fs::copy_file(from, draft, fs::copy_options::overwrite_existing);
    fs::permissions(draft, fs::perms::owner_read | fs::perms::owner_write);
    if (::fsync(FileDescriptor(::open(draft.c_str(), O_RDONLY | O_CLOEXEC)).get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + draft.string());
    }
    fs::rename(draft, to);
}

}  // namespace

void installDefaults() {
    const fs::path root = oxelRoot();
    for (const char* folder : {"data", "log", "platform/conf/kiv/kiv_extend"}) fs::create_directories(root / folder);
    for (const auto& entry : fs::recursive_directory_iterator(KIV_DEFAULTS_DIR)) {
        const fs::path copy = root / "etc" / entry.path().lexically_relative(KIV_DEFAULTS_DIR);
        if (entry.is_regular_file() && !fs::exists(copy)) copyWhole(entry.path(), copy);
    }
}

}  // namespace Oxelkiv
