#include "kiv_impl/extend/ExtendFactory.h"

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/os/SharedLibrary.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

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
    for (std::unique_ptr<SharedLibrary>& library : m_libraries) library.reset();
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
    std::unique_ptr<SharedLibrary> opened = loadDll(plugin.dllName);
    if (!opened) {
        KIV_INFO("ExtendFactory::buildExtend>>load extend %s dll fail,continue next", plugin.dllName);
        return;
    }
    SharedLibrary& library = *m_libraries.emplace_back(std::move(opened));
    fileExtension<BaseNEExtend>(library, "create_extendNE", plugin);
    fileExtension<BaseSNExtend>(library, "create_extendSN", plugin);
    fileExtension<BaseLinkExtend>(library, "create_extendLink", plugin);
    fileExtension<BaseNEGroupExtend>(library, "create_extendNEGroup", plugin);
}

template <class Extend>
void ExtendFactory::fileExtension(SharedLibrary& library, const char* factoryName, const ExtendDllCfg& plugin) {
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

std::unique_ptr<SharedLibrary> ExtendFactory::loadDll(const std::string& fileName) {
    const std::filesystem::path besideXml = KIVExtendCfg::defaultDirectory() / fileName;
    std::error_code ignored;
    const bool isBeside = std::filesystem::exists(std::filesystem::symlink_status(besideXml, ignored));
    KIV_INFO("ExtendFactory::loadDll>>load extend dll:%s", fileName);
    try {
        return std::make_unique<SharedLibrary>(isBeside ? besideXml : std::filesystem::path(fileName));
    } catch (const std::exception& error) {
        KIV_ERROR("ExtendFactory::loadDll>> failed to open: %s", fileName);
        KIV_ERROR("Dll Error:%s ", error.what());
        return nullptr;
    }
}

}  // namespace Oxelkiv
