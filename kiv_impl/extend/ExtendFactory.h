#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kiv_impl/extend/KIVExtendCfg.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

class SharedLibrary;

class BaseNEExtend;
class BaseSNExtend;
class BaseLinkExtend;
class BaseNEGroupExtend;

/// One loaded extension.
template <class Extend>
struct ExtendItem {
    std::string dllName;  ///< The library's file name.
    Extend* extend;       ///< Never null, and never deleted.
    std::vector<ExtendFuncCfg> funcs;
};

/// The extensions of one kind by load order; equal orders stay as they were declared.
template <class Extend>
using ExtendList = std::multimap<int32_t, ExtendItem<Extend>>;

/// Loads the declared plug-ins once, when the first request needs them. Whatever cannot be loaded, or is refused as a
/// file that another user could have planted, is traced and left out, so instance() always succeeds. The lists never
/// change afterwards and are read without a lock; destroy() closes the libraries.
class ExtendFactory : public Singleton<ExtendFactory> {
public:
    template <class Extend>
    const ExtendList<Extend>& extensions() const {
        return std::get<ExtendList<Extend>>(m_lists);
    }

    /// Copies of the lists, kept for the library's users.
    void getNEExtendList(ExtendList<BaseNEExtend>& list) const { list = extensions<BaseNEExtend>(); }
    void getSNExtendList(ExtendList<BaseSNExtend>& list) const { list = extensions<BaseSNExtend>(); }
    void getLinkExtendList(ExtendList<BaseLinkExtend>& list) const { list = extensions<BaseLinkExtend>(); }
    void getNEGroupExtendList(ExtendList<BaseNEGroupExtend>& list) const { list = extensions<BaseNEGroupExtend>(); }

private:
    friend Singleton;
    ExtendFactory();
    ~ExtendFactory();

    /// The declared plug-ins under their file names; none when the configuration cannot be read.
    static ExtendConfiguration getExtendDll();
    void buildExtend(const ExtendDllCfg& plugin);
    /// Looks beside the XML files first, then where the system's loader looks. Null, and traced, when the library is
    /// refused or cannot be opened.
    static std::unique_ptr<SharedLibrary> loadDll(const std::string& fileName);
    template <class Extend>
    void fileExtension(SharedLibrary& library, const char* factoryName, const ExtendDllCfg& plugin);

    std::tuple<ExtendList<BaseNEExtend>, ExtendList<BaseSNExtend>, ExtendList<BaseLinkExtend>,
               ExtendList<BaseNEGroupExtend>>
        m_lists;
    std::vector<std::unique_ptr<SharedLibrary>> m_libraries;
};

}  // namespace Oxelkiv
