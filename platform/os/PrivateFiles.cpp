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

/// The installation's owner is the user who runs the service; root's files are trusted as the system's.
bool isTrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

void checkStatus(const struct stat& status, const fs::path& file) {
    if (!S_ISREG(status.st_mode)) refuse(file, "it is not a regular file");
    if (!isTrustedOwner(status.st_uid)) refuse(file, formatText("it belongs to user %d", status.st_uid));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) refuse(file, "its group or others may write it");
    // Another name of the file may stand in a folder that its owner had no say over, where a link of a file of root's
    // would otherwise pass.
    if (status.st_nlink != 1) refuse(file, formatText("it has %d hard links", status.st_nlink));
}

void checkOpenFile(const FileDescriptor& descriptor, const fs::path& file) {
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) fail("open", file);
    checkStatus(status, file);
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
    FileDescriptor descriptor(
        ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (descriptor.get() < 0 && errno == ELOOP) refuse(file, "it is a symbolic link");
    // A FIFO without a reader, or a device without its driver, cannot be opened for writing without blocking.
    if (descriptor.get() < 0 && (errno == ENXIO || errno == ENODEV)) refuse(file, "it is not a regular file");
    if (descriptor.get() < 0) fail("open", file);
    checkOpenFile(descriptor, file);
    return descriptor;
}

std::string readPrivateFile(const fs::path& file) {
    const FileDescriptor descriptor = openPrivateFile(file, O_RDONLY);
    std::string contents;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t read = ::read(descriptor.get(), buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) fail("read", file);
        if (read == 0) return contents;
        contents.append(buffer, read);
    }
}

void checkPrivateFile(const fs::path& file) {
    // By its status, without opening it: closing a descriptor of a file that SQLite holds open in this process would
    // release all the process's locks on that file.
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        fail("open", file);
    }
    if (S_ISLNK(status.st_mode)) refuse(file, "it is a symbolic link");
    checkStatus(status, file);
}

std::string descriptorPath(const FileDescriptor& descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor.get());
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

}  // namespace Oxelkiv
