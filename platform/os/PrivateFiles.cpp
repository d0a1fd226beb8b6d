#include "platform/os/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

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

/// Opens `path` beneath the folder, refusing a symbolic link anywhere on the way and a way out by "..".
int openBeneath(int folder, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}

/// The folders that `makePrivateFolder` checked, each with the descriptor that it took then. What lies beneath one is
/// reached from that descriptor, so that a folder on the way that is renamed, replaced or loosened later steers
/// nothing. A folder checked again replaces its descriptor. Safe to use from any thread.
class CheckedFolders {
public:
    void keep(const fs::path& folder, FileDescriptor descriptor) {
        const std::unique_lock lock(m_mutex);
        m_folders[folder] = std::make_shared<const FileDescriptor>(std::move(descriptor));
    }

    /// Opens the folder with the flags of open(2), as a path descriptor unless they say otherwise, beneath the nearest
    /// checked folder that holds it, or by its name where none does. -1 with errno on failure.
    int open(const fs::path& folder, int flags = O_PATH) const {
        flags |= O_DIRECTORY | O_CLOEXEC;
        const std::shared_lock lock(m_mutex);
        for (fs::path holder = folder;; holder = holder.parent_path()) {
            if (const auto found = m_folders.find(holder); found != m_folders.end()) {
                const fs::path below = folder.lexically_relative(holder);
                return openBeneath(found->second->get(), below.c_str(), flags, 0);
            }
            if (!holder.has_relative_path()) break;
        }
        return ::open(folder.c_str(), flags);
    }

    /// A descriptor of the same open folder as the one kept for `folder`; none when it was not checked.
    FileDescriptor duplicate(const fs::path& folder) const {
        const std::shared_lock lock(m_mutex);
        const auto found = m_folders.find(folder);
        return FileDescriptor(found == m_folders.end() ? -1 : ::fcntl(found->second->get(), F_DUPFD_CLOEXEC, 0));
    }

    /// The status of a checked folder itself, to which its name may no longer lead. False for any other path.
    bool status(const fs::path& folder, struct stat& status) const {
        const std::shared_lock lock(m_mutex);
        const auto found = m_folders.find(folder);
        return found != m_folders.end() && ::fstat(found->second->get(), &status) == 0;
    }

private:
    mutable std::shared_mutex m_mutex;
    std::map<fs::path, std::shared_ptr<const FileDescriptor>> m_folders;
};

CheckedFolders g_checkedFolders;

/// The folder that holds a file, opened as `CheckedFolders` does, and the file's name in it.
struct Place {
    FileDescriptor folder;
    std::string name;
    int error;  ///< errno of the folder's opening, when `folder` is -1

    /// Throws unless the folder is open: a symbolic link on the way is refused.
    int requireFolder(const fs::path& file) const {
        if (folder.get() >= 0) return folder.get();
        errno = error;
        if (error == ELOOP) refuse(file, "a symbolic link stands on its way");
        fail("open", file);
    }
};

Place placeOf(const fs::path& file) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    FileDescriptor folder(g_checkedFolders.open(absolute.parent_path()));
    const int error = errno;
    return {std::move(folder), absolute.filename(), error};
}

/// A folder of the installation may be tightened but not taken over: it must be the owner's own.
void checkOwnFolder(const FileDescriptor& descriptor, const fs::path& folder) {
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) fail("open", folder);
    if (!S_ISDIR(status.st_mode)) refuse(folder, "it is not a folder");
    if (status.st_uid != ::geteuid()) refuse(folder, formatText("it belongs to user %d", status.st_uid));
    const mode_t loose = status.st_mode & (S_IWGRP | S_IWOTH);
    if (loose != 0 && ::fchmod(descriptor.get(), status.st_mode & ~S_IFMT & ~loose) != 0) fail("tighten", folder);
}

/// Opens and checks a folder of the installation, which may be no link. O_NONBLOCK keeps a planted FIFO from holding
/// the start up.
FileDescriptor checkFolder(int parent, const char* name, const fs::path& folder) {
    FileDescriptor descriptor(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0 && errno == ELOOP) refuse(folder, "it is a symbolic link");
    if (descriptor.get() < 0) fail("open", folder);
    checkOwnFolder(descriptor, folder);
    return descriptor;
}

FileDescriptor makeOrCheckFolder(int parent, const char* name, const fs::path& folder) {
    if (::mkdirat(parent, name, S_IRWXU) != 0 && errno != EEXIST) fail("create", folder);
    return checkFolder(parent, name, folder);
}

/// A folder or a symbolic link above the root must be one that only root or the installation's owner can change:
/// owned by one of them, and a folder not writable by its group or others unless it is sticky (as /tmp is), where
/// others cannot rename what is not theirs. A link cannot be changed, only replaced by whoever may write the folder
/// that holds it, which was checked before it.
void checkParent(const struct stat& status, const fs::path& folder) {
    if (!isTrustedOwner(status.st_uid)) refuse(folder, formatText("it belongs to user %d", status.st_uid));
    if (S_ISLNK(status.st_mode)) return;
    if (!S_ISDIR(status.st_mode)) refuse(folder, "it is not a folder");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        refuse(folder, "its group or others may write it");
    }
}

/// As many as the kernel follows on one way.
constexpr int kMostLinksOnTheWay = 40;

/// The target of the symbolic link behind the path descriptor.
fs::path targetOf(const FileDescriptor& link, const fs::path& name) {
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link.get(), "", target.data(), target.size());
    if (size < 0) fail("read", name);
    target.resize(size);
    return target;
}

/// Walks from "/" to the folder as it is written, opening each step from the one before and checking it by
/// `checkParent` as it is then, and gives the folder's descriptor. A symbolic link on the way is checked, and its
/// target is walked in the same way from the folder that holds the link, or from "/". What the walk checked is what
/// the descriptor reaches: no name on the way is looked up twice.
FileDescriptor openWay(const fs::path& folder) {
    std::vector<fs::path> names;  // what is left of the way, the next step last
    const auto add = [&](const fs::path& way) {
        const fs::path relative = way.relative_path();
        names.insert(names.end(), std::make_reverse_iterator(relative.end()),
                     std::make_reverse_iterator(relative.begin()));
    };
    fs::path reached;
    FileDescriptor current;
    const auto startAtTheTop = [&] {
        reached = "/";
        current = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (current.get() < 0 || ::fstat(current.get(), &status) != 0) fail("open", reached);
        checkParent(status, reached);
    };
    startAtTheTop();
    add(folder);
    int links = 0;
    while (!names.empty()) {
        const fs::path name = std::move(names.back());
        names.pop_back();
        if (name.empty() || name == ".") continue;
        const fs::path next = name == ".." ? reached.parent_path() : reached / name;
        FileDescriptor step(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (step.get() < 0 || ::fstat(step.get(), &status) != 0) fail("open", next);
        checkParent(status, next);
        if (!S_ISLNK(status.st_mode)) {
            current = std::move(step);
            reached = next;
            continue;
        }
        if (++links > kMostLinksOnTheWay) {
            errno = ELOOP;
            fail("open", next);
        }
        const fs::path target = targetOf(step, next);
        if (target.is_absolute()) startAtTheTop();
        add(target);
    }
    return current;
}

}  // namespace

void makePrivateFolder(const fs::path& root, const fs::path& relative) {
    fs::path folder = fs::absolute(root).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    // The way to a folder checked before is not walked again: its name may lead elsewhere by now.
    FileDescriptor current = g_checkedFolders.duplicate(folder);
    if (current.get() >= 0) {
        checkOwnFolder(current, folder);
    } else {
        const FileDescriptor above = openWay(folder.parent_path());
        current = makeOrCheckFolder(above.get(), folder.filename().c_str(), folder);
    }
    for (const fs::path& name : relative.lexically_normal()) {
        if (name.empty() || name == ".") continue;
        if (name == "..") refuse(root / relative, "it is not beneath the root");
        FileDescriptor next = makeOrCheckFolder(current.get(), name.c_str(), folder / name);
        g_checkedFolders.keep(folder, std::move(current));
        folder /= name;
        current = std::move(next);
    }
    g_checkedFolders.keep(folder, std::move(current));
}

namespace {

/// The folder opened for reading as `openPrivateFolder` opens it; -1 with errno ENOENT when it is missing.
FileDescriptor openFolderIfThere(const fs::path& folder) {
    FileDescriptor descriptor(g_checkedFolders.open(fs::absolute(folder).lexically_normal(), O_RDONLY));
    if (descriptor.get() < 0 && errno == ELOOP) refuse(folder, "a symbolic link stands on its way");
    if (descriptor.get() < 0 && errno != ENOENT) fail("open", folder);
    return descriptor;
}

}  // namespace

FileDescriptor openPrivateFolder(const fs::path& folder) {
    FileDescriptor descriptor = openFolderIfThere(folder);
    if (descriptor.get() < 0) fail("open", folder);
    return descriptor;
}

struct stat privateFolderStatus(const fs::path& folder) {
    struct stat status {};
    if (!g_checkedFolders.status(fs::absolute(folder).lexically_normal(), status)) {
        throw std::logic_error(folder.string() + " was not checked");
    }
    return status;
}

std::vector<std::string> privateFolderNames(const fs::path& folder) {
    FileDescriptor descriptor = openFolderIfThere(folder);
    if (descriptor.get() < 0) return {};
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor.get()), ::closedir);
    if (!listing) fail("read", folder);
    descriptor.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::ranges::sort(names);
    return names;
}

FileDescriptor openPrivateFile(const fs::path& file, int flags) {
    const Place place = placeOf(file);
    FileDescriptor descriptor(::openat(place.requireFolder(file), place.name.c_str(),
                                       flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR));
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
    const Place place = placeOf(file);
    if (place.folder.get() < 0 && place.error == ENOENT) return;
    struct stat status {};
    if (::fstatat(place.requireFolder(file), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail("open", file);
    }
    if (S_ISLNK(status.st_mode)) refuse(file, "it is a symbolic link");
    checkStatus(status, file);
}

void tightenPrivateFile(const fs::path& file) {
    // A path descriptor holds no lock, so closing it releases none of SQLite's.
    const Place place = placeOf(file);
    if (place.folder.get() < 0 && place.error == ENOENT) return;
    const FileDescriptor descriptor(
        ::openat(place.requireFolder(file), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0 && errno == ENOENT) return;
    struct stat status {};
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0) fail("open", file);
    if (S_ISLNK(status.st_mode)) refuse(file, "it is a symbolic link");
    checkStatus(status, file);
    const mode_t mode = status.st_mode & S_IRWXU;
    if ((status.st_mode & ~S_IFMT) != mode && ::chmod(descriptorPath(descriptor).c_str(), mode) != 0) {
        fail("tighten", file);
    }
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
    const Place place = placeOf(draft);
    if (::unlinkat(place.requireFolder(draft), place.name.c_str(), 0) != 0 && errno != ENOENT) fail("replace", draft);
    const FileDescriptor descriptor = openPrivateFile(draft, O_WRONLY | O_CREAT | O_EXCL);
    writeAll(descriptor, contents, draft);
    if (::fsync(descriptor.get()) != 0) fail("write", draft);
    if (!renamePrivateFile(draft, file)) fail("replace", file);
}

bool renamePrivateFile(const fs::path& from, const fs::path& to) {
    const Place source = placeOf(from);
    const Place target = placeOf(to);
    if (source.folder.get() < 0 || target.folder.get() < 0) {
        errno = source.folder.get() < 0 ? source.error : target.error;
        return false;
    }
    return ::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) == 0;
}

bool removePrivateFile(const fs::path& file) {
    const Place place = placeOf(file);
    if (place.folder.get() < 0) errno = place.error;
    return place.folder.get() >= 0 && ::unlinkat(place.folder.get(), place.name.c_str(), 0) == 0;
}

bool makeNewPrivateFolder(const fs::path& folder) {
    const Place place = placeOf(folder);
    if (place.folder.get() < 0) errno = place.error;
    return place.folder.get() >= 0 && ::mkdirat(place.folder.get(), place.name.c_str(), S_IRWXU) == 0;
}

bool removePrivateFolder(const fs::path& folder) {
    const Place place = placeOf(folder);
    if (place.folder.get() < 0) errno = place.error;
    return place.folder.get() >= 0 && ::unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR) == 0;
}

namespace beneath {
namespace {

/// A system call's failure: -1, with errno set from the exception.
int failure(const std::exception& error) noexcept {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    errno = system && system->code().category() == std::generic_category() ? system->code().value() : EPERM;
    return -1;
}

int status(const char* file, struct stat* status, int flags) noexcept {
    try {
        if (g_checkedFolders.status(fs::absolute(file).lexically_normal(), *status)) return 0;
        const Place place = placeOf(file);
        return ::fstatat(place.requireFolder(file), place.name.c_str(), status, flags);
    } catch (const std::exception& error) {
        return failure(error);
    }
}

}  // namespace

int open(const char* file, int flags, int mode) noexcept {
    try {
        const Place place = placeOf(file);
        FileDescriptor descriptor(::openat(place.requireFolder(file), place.name.c_str(),
                                           flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
        struct stat status {};
        if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0) return -1;
        if (!S_ISDIR(status.st_mode)) checkStatus(status, file);
        return descriptor.release();
    } catch (const std::exception& error) {
        return failure(error);
    }
}

int stat(const char* file, struct stat* status) noexcept {
    return beneath::status(file, status, 0);
}

int lstat(const char* file, struct stat* status) noexcept {
    return beneath::status(file, status, AT_SYMLINK_NOFOLLOW);
}

int access(const char* file, int mode) noexcept {
    try {
        const Place place = placeOf(file);
        return ::faccessat(place.requireFolder(file), place.name.c_str(), mode, 0);
    } catch (const std::exception& error) {
        return failure(error);
    }
}

int unlink(const char* file) noexcept {
    try {
        return removePrivateFile(file) ? 0 : -1;
    } catch (const std::exception& error) {
        return failure(error);
    }
}

}  // namespace beneath

}  // namespace Oxelkiv
