#include "kiv_impl/core/ProductLibManager.h"

#include <cerrno>
#include <new>

#include "kiv_impl/core/ProductTopoManager.h"
#include "platform/os/SharedLibrary.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

constexpr int kPluginModule = 23;

}  // namespace

template <class Plugin>
ProductLibManager<Plugin>::ProductLibManager() = default;

template <class Plugin>
ProductLibManager<Plugin>::~ProductLibManager() {
    ProductLibManager::close();
}

template <class Plugin>
int ProductLibManager<Plugin>::open(const std::string& fileName, const std::string& entryName, int startArgument) {
    KIV_TRACE(kTraceWarning, kPluginModule, "lib Name = %s", fileName);
    if (fileName.empty()) {
        return kNoName;
    }
    if (const int result = close(); result != 0) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::open, close fail, code=%d", result);
        return result;
    }
    int result = kException;
    try {
        result = load(fileName, entryName, startArgument);
    } catch (...) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::open, catch exception");
    }
    // Only after the handler: the exception's own code may lie in the library.
    if (result != 0) {
        release();
    }
    return result;
}

template <class Plugin>
int ProductLibManager<Plugin>::load(const std::string& fileName, const std::string& entryName, int startArgument) {
    try {
        m_library = std::make_unique<SharedLibrary>(fileName);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return kNoMemory;
    } catch (const std::exception& error) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::open, open dll fail: %s", error.what());
        return kNotLoaded;
    }
    const auto create = reinterpret_cast<Plugin* (*)()>(m_library->symbol(entryName.c_str()));
    if (create == nullptr) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::open, get func symbol fail");
        return kNoObject;
    }
    m_plugin.reset(create());
    if (!m_plugin) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::open, get func fail");
        return kNoObject;
    }
    m_plugin->init(startArgument);
    return 0;
}

template <class Plugin>
int ProductLibManager<Plugin>::close() {
    int result = 0;
    try {
        if (m_plugin) {
            m_plugin->fini();
        }
    } catch (...) {
        KIV_TRACE(kTraceError, kPluginModule, "ProductLibManager::close, catch exception!");
        result = kException;
    }
    release();
    return result;
}

template <class Plugin>
void ProductLibManager<Plugin>::release() {
    m_plugin.reset();
    m_library.reset();
}

template class ProductLibManager<ProductTopoManager>;

}  // namespace Oxelkiv
