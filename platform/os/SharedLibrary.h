#pragma once

#include <filesystem>
#include <string>

#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

/// A shared library loaded from the file that was checked: the file is opened and checked as the installation's own
/// files are (PrivateFiles.h), and the loader opens that same descriptor, so that a file swapped in between is never
/// run. A bare name, without a folder, is left to the system's loader, which looks in the system's folders. The library
/// stays loaded, and its descriptor open, while the object lives; the descriptor stays open after it too if the library
/// does (see `descriptorPath`). Not thread-safe; the loader is.
class SharedLibrary {
public:
    /// Throws `std::exception` with one line: the refusal of the file, or the loader's reason after the file's name.
    explicit SharedLibrary(const std::filesystem::path& file);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// Null when the library has no such symbol.
    void* symbol(const char* name) const;

private:
    FileDescriptor m_file;
    void* m_handle;
};

}  // namespace Oxelkiv
