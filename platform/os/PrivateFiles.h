#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/FileDescriptor.h"

// The files and folders of an installation are its user's own. Nothing below the root is reached through a symbolic
// link, so that a link planted there cannot steer a write to another file, and what the service makes is private:
// files 0600, folders 0700. A file that the service reads, loads or appends to must be one that nobody else could have
// planted or changed: a regular file of the user who runs the service (the installation's owner) or of root, which
// neither its group nor others may write, and which has no other name (one hard link). Each function throws
// `std::exception` with one line for the operator, such as "refusing <file>: it belongs to user 65534".
//
// The folders that `makePrivateFolder` checks are kept open, and every file beneath one is reached from that
// descriptor, never again by the folder's name: a folder on the way that is loosened, renamed or replaced later steers
// nothing. Files elsewhere are reached by their names. Safe to use from any thread.

namespace Oxelkiv {

/// Makes `root / relative` and every missing folder on the way, and checks `root` and each folder below it up to
/// `root / relative`, each from the one before. A symbolic link, a file that is no folder or a folder of another user
/// is refused; one that its group or others may write is tightened by taking those rights away. An empty `relative`
/// checks the root alone. The way to a root that was not checked before is walked from "/", each step from the one
/// before, and must be such that only root or the owner can change it: each folder belongs to one of them and is not
/// writable by its group or others, unless it is sticky as /tmp is, and so does each symbolic link on the way, which is
/// followed. A root checked before is reached by the descriptor kept then, its way never walked again. Each other
/// checked folder is kept open, replacing an earlier check's.
void makePrivateFolder(const std::filesystem::path& root, const std::filesystem::path& relative = {});

/// The folder opened for reading, reached as `openPrivateFile` reaches files; a checked folder is opened again from
/// its kept descriptor.
FileDescriptor openPrivateFolder(const std::filesystem::path& folder);

/// The status of a folder that `makePrivateFolder` checked, from its kept descriptor. Throws `std::logic_error` for a
/// folder that it did not check.
struct stat privateFolderStatus(const std::filesystem::path& folder);

/// The names in a folder reached as `openPrivateFolder` reaches it, in order; none when it is missing.
std::vector<std::string> privateFolderNames(const std::filesystem::path& folder);

/// Opens a file with the flags of open(2) without following a symbolic link at its name, and closes it on exec. A file
/// that `O_CREAT` makes has mode 0600. The open file is checked as the header says before anything is read or written;
/// it is opened without blocking, so that a FIFO or a device at the name is refused rather than waited on.
FileDescriptor openPrivateFile(const std::filesystem::path& file, int flags);

/// The whole of a file opened for reading by `openPrivateFile`.
std::string readPrivateFile(const std::filesystem::path& file);

/// Checks a file that another library opens by its name, as `openPrivateFile` would, by its status alone: closing a
/// descriptor of it would release the locks that this process holds on it, such as SQLite's. A missing file passes.
void checkPrivateFile(const std::filesystem::path& file);

/// Checks a file as `checkPrivateFile` does, and leaves it only its owner's rights, by its status too. A missing file
/// passes.
void tightenPrivateFile(const std::filesystem::path& file);

/// The name under which the file behind the descriptor is opened again, "/proc/self/fd/<n>": what a loader opens by it
/// is what was checked. A library loaded by it keeps the descriptor open while it is loaded: the loader knows a library
/// by the name it was opened under, and would take a later file of the same number for it.
std::string descriptorPath(const FileDescriptor& descriptor);

/// Writes all of `bytes` to the open file, or throws naming it.
void writeAll(const FileDescriptor& descriptor, std::string_view bytes, const std::filesystem::path& file);

/// Replaces the file with one of these contents, mode 0600, in one step: a crash leaves the old file or the new one.
/// The draft beside it, "<file>.new", is made anew, so that a link there is replaced and not followed.
void replacePrivateFile(const std::filesystem::path& file, std::string_view contents);

/// rename(2) and unlink(2) of the installation's files, reached as `openPrivateFile` reaches them. False with errno
/// set when they fail.
bool renamePrivateFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool removePrivateFile(const std::filesystem::path& file);

/// mkdir(2), which makes a folder of mode 0700, and rmdir(2), reached in the same way. False with errno set when they
/// fail.
bool makeNewPrivateFolder(const std::filesystem::path& folder);
bool removePrivateFolder(const std::filesystem::path& folder);

/// The system calls by which a library that opens files by their names, as SQLite does, reaches them as
/// `openPrivateFile` does. Each gives what the call that it stands for gives, -1 with errno included; a regular file
/// that `open` opens must pass the checks above, else it fails with EPERM.
namespace beneath {
int open(const char* file, int flags, int mode) noexcept;
int stat(const char* file, struct stat* status) noexcept;
int lstat(const char* file, struct stat* status) noexcept;
int access(const char* file, int mode) noexcept;
int unlink(const char* file) noexcept;
}  // namespace beneath

}  // namespace Oxelkiv
