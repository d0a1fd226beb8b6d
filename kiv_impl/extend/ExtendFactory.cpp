#include "kiv_impl/extend/ExtendFactory.h"

#include <ace/DLL.h>
#include <dlfcn.h>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

/// ACE tries several spellings of a name and keeps only the last failure, so the loader is asked once more.
void traceWhyUnloadable(const std::string& fileName, const std::string& location) {
    if (void* handle = dlopen(location.c_str(), RTLD_LAZY)) {
        dlclose(handle);
        return;
    }
    const std::string reason = dlerror();
    KIV_ERROR("ExtendFactory::loadDll>> kernel open failed to open: %s", fileName);
    KIV_ERROR("Dll Error:%s ", reason);
}

}  // namespace

ExtendFactory::ExtendFactory() {
    const ExtensionCallScope scope;
    for (const auto& [loadOrder, plugin] : getExtendDll()) {
        try {
            buildExtend(plugin);
        } catch (...) {
            KIV_ERROR("ExtendFactory::buildExtend>> catch exception!");
        }
    }
}

ExtendFactory::~ExtendFactory() {
    for (std::unique_ptr<ACE_DLL>& library : m_libraries) library.reset();
}

ExtendConfiguration ExtendFactory::getExtendDll() {
    ExtendConfiguration configuration;
    if (const int result = KIVExtendCfg().getSyncExtendInfo(configuration, {}); result != rc::kOk) {
        KIV_INFO("ExtendFactory::getExtendDll>> get getSyncExtendInfo fail: recode=%ld", result);
    }
    for (auto& [loadOrder, plugin] : configuration) plugin.dllName += ".so";
    return configuration;
}

void ExtendFactory::buildExtend(const ExtendDllCfg& plugin) {
    std::unique_ptr<ACE_DLL> opened = loadDll(plugin.dllName);
    if (!opened) {
        KIV_INFO("ExtendFactory::buildExtend>>load extend %s dll fail,continue next", plugin.dllName);
        return;
    }
    ACE_DLL& library = *m_libraries.emplace_back(std::move(opened));
    fileExtension<BaseNEExtend>(library, "create_extendNE", plugin);
    fileExtension<BaseSNExtend>(library, "create_extendSN", plugin);
    fileExtension<BaseLinkExtend>(library, "create_extendLink", plugin);
    fileExtension<BaseNEGroupExtend>(library, "create_extendNEGroup", plugin);
}

template <class Extend>
void ExtendFactory::fileExtension(ACE_DLL& library, const char* factoryName, const ExtendDllCfg& plugin) {
    const auto create = reinterpret_cast<Extend* (*)()>(library.symbol(factoryName));
    if (!create) {
        KIV_WARN("ExtendFactory::buildExtend>>not found function:%s in liborder:%ld", factoryName, plugin.loadOrder);
    } else if (Extend* extend = create()) {
        std::get<ExtendList<Extend>>(m_lists).emplace(plugin.loadOrder,
                                                      ExtendItem<Extend>{plugin.dllName, extend, plugin.funcs});
    } else {
        KIV_ERROR("ExtendFactory::buildExtend>>%s of %s gave no object!", factoryName, plugin.dllName);
    }
}

std::unique_ptr<ACE_DLL> ExtendFactory::loadDll(const std::string& fileName) {
    const std::filesystem::path besideXml = KIVExtendCfg::defaultDirectory() / fileName;
    std::error_code ignored;
    const std::string location = std::filesystem::exists(besideXml, ignored) ? besideXml.string() : fileName;

    auto library = std::make_unique<ACE_DLL>();
    const bool isOpen = library->open(location.c_str()) == 0;
    KIV_INFO("ExtendFactory::loadDll>>load extend dll:%s", fileName);
    if (isOpen) return library;
    KIV_ERROR("ExtendFactory::loadDll>> failed to open: %s", fileName);
    traceWhyUnloadable(fileName, location);
    return nullptr;
}

}  // namespace Oxelkiv
