#include "platform/os/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& path, std::string_view reason) {
    throw std::runtime_error(formatText("refusing %s: %s", path.string(), reason));
}

[[noreturn]] void fail(std::string_view action, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), formatText("cannot %s %s", action, path.string()));
}

/// O_NONBLOCK keeps a planted FIFO from holding the start up.
void checkFolder(const fs::path& folder) {
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0 && errno == ELOOP) refuse(folder, "it is a symbolic link");
    struct stat status {};
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0) fail("open", folder);
    if (!S_ISDIR(status.st_mode)) refuse(folder, "it is not a folder");
    if (status.st_uid != ::geteuid()) refuse(folder, formatText("it belongs to user %d", status.st_uid));
    const mode_t loose = status.st_mode & (S_IWGRP | S_IWOTH);
    if (loose != 0 && ::fchmod(descriptor.get(), status.st_mode & ~S_IFMT & ~loose) != 0) fail("tighten", folder);
}

void makeOrCheckFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), S_IRWXU) == 0) return;
    if (errno != EEXIST) fail("create", folder);
    checkFolder(folder);
}

}  // namespace

void makePrivateFolder(const fs::path& root, const fs::path& relative) {
    fs::path folder = fs::absolute(root).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    makeOrCheckFolder(folder);
    for (const fs::path& name : relative.lexically_normal()) {
        if (name.empty() || name == ".") continue;
        makeOrCheckFolder(folder /= name);
    }
}

FileDescriptor openPrivateFile(const fs::path& file, int flags) {
    FileDescriptor descriptor(::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (descriptor.get() < 0 && errno == ELOOP) refuse(file, "it is a symbolic link");
    if (descriptor.get() < 0) fail("open", file);
    return descriptor;
}

void writeAll(const FileDescriptor& descriptor, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("write", file);
        bytes.remove_prefix(written);
    }
}

void replacePrivateFile(const fs::path& file, std::string_view contents) {
    const fs::path draft = file.string() + ".new";
    if (::unlink(draft.c_str()) != 0 && errno != ENOENT) fail("replace", draft);
    const FileDescriptor descriptor = openPrivateFile(draft, O_WRONLY | O_CREAT | O_EXCL);
    writeAll(descriptor, contents, draft);
    if (::fsync(descriptor.get()) != 0) fail("write", draft);
    if (std::rename(draft.c_str(), file.c_str()) != 0) fail("replace", file);
}

void refuseLink(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) refuse(file, "it is a symbolic link");
}

}  // namespace Oxelkiv
