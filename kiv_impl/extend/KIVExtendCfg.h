#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Oxelkiv {

/// One declared operation of a plug-in.
struct ExtendFuncCfg {
    std::string funcName;
    bool isSync = false;      ///< Called on the request's thread rather than on one of its own.
    bool isRollback = false;  ///< A synchronous call may refuse the change.

    bool operator==(const ExtendFuncCfg&) const = default;
};

/// One declared plug-in.
struct ExtendDllCfg {
    int32_t loadOrder = 0;
    std::string dllName;
    std::vector<ExtendFuncCfg> funcs;

    bool operator==(const ExtendDllCfg&) const = default;
};

/// By load order; equal orders stay as they were read.
using ExtendConfiguration = std::multimap<int32_t, ExtendDllCfg>;

/// Reads the XML files that declare the plug-ins; docs/extensions.md has their format. A value for one thread's use:
/// ExtendFactory makes one while it loads the plug-ins.
class KIVExtendCfg {
public:
    static std::filesystem::path defaultDirectory();

    /// Reads the files of `directory` (the default one when it is empty) in name order. A file that fails is traced
    /// and costs only its own entries from the fault onwards. When the directory cannot be listed the result is
    /// rc::kFailed and `configuration` is untouched.
    int getSyncExtendInfo(ExtendConfiguration& configuration, std::filesystem::path directory);

    /// For the start: throws `std::exception` with one line when a file of the default directory that would be read
    /// as a declaration or loaded as a library is one that another user could have planted (PrivateFiles.h).
    static void checkFiles();

private:
    int initSyncExtendInfo(const std::filesystem::path& directory);
    int initExtendCfgInfo(const std::filesystem::path& file);
    /// Lists the files whose names end in the lower-case suffix, in any case, or have no suffix at all.
    int getFilesBySuffix(const std::filesystem::path& directory, const std::string& suffix);

    ExtendConfiguration m_configuration;
    std::vector<std::filesystem::path> m_files;
};

}  // namespace Oxelkiv
