#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <stdexcept>

#include "platform/os/PrivateFiles.h"

namespace Oxelkiv {
namespace {

/// The loader's reason without the name under which it opened the file, which says nothing to the operator.
std::string loaderError(const std::string& openedAs) {
    std::string reason = dlerror();
    if (reason.starts_with(openedAs + ": ")) reason.erase(0, openedAs.size() + 2);
    return reason;
}

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    if (file.has_parent_path()) m_file = openPrivateFile(file, O_RDONLY);
    const std::string openedAs = file.has_parent_path() ? descriptorPath(m_file) : file.string();
    // RTLD_GLOBAL as the libraries were loaded before, so that the objects that they make share their types.
    m_handle = dlopen(openedAs.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!m_handle) throw std::runtime_error(file.string() + ": " + loaderError(openedAs));
}

SharedLibrary::~SharedLibrary() {
    dlclose(m_handle);
    if (m_file.get() < 0) return;
    // A library that stays loaded (another holder has it, or it cannot be unloaded) keeps its number taken.
    const std::string openedAs = descriptorPath(m_file);
    if (void* stillLoaded = dlopen(openedAs.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(stillLoaded);
        m_file.release();
    }
}

void* SharedLibrary::symbol(const char* name) const {
    return dlsym(m_handle, name);
}

}  // namespace Oxelkiv
