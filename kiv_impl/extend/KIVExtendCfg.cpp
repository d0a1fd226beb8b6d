/*
 * Turns the XML declarations of a directory into a multimap of plug-ins keyed by load order.
 * getSyncExtendInfo lists and sorts the files, parses them one by one into m_configuration, and
 * copies that to the caller last. Both members are only appended to, so one object serves one
 * read. checkFiles stands apart and fills nothing, but shares isDeclaration with the listing, so
 * that both agree on what a declaration is.
 */
#include "kiv_impl/extend/KIVExtendCfg.h"

#include <algorithm>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/trace/Trace.h"
#include "platform/xml/ConfigAdapter.h"

namespace Oxelkiv {
namespace {

constexpr char kDeclarationSuffix[] = ".xml";

/// Whether the name ends in the lower-case suffix, in any case, or has no suffix at all.
bool isDeclaration(const std::filesystem::path& file, std::string_view suffix) {
    // Only the name is lowered, so the suffix must come in lower case. With ".xml", the names
    // "Plugin.XML" and "plugin" are accepted and "plugin.xml.bak" is not.
    const std::string name = lowerCase(file.filename().string());
    return name.ends_with(suffix) || name.find('.') == std::string::npos;
}

ExtendFuncCfg readOperation(const ConfigAdapter& xml, const ConfigAdapter::Group& group, const std::string& file) {
    // A missing flag is only noted in the trace and does not fail the file. Any number other than
    // 0 sets the flag.
    const auto flag = [&](const char* parameter, const char* missingText) {
        std::string value;
        if (xml.getSysParam(group.path, parameter, value) != 0) KIV_INFO(missingText, file, group.name);
        return toInt32(value) != 0;
    };
    return {group.name,
            flag("isSync", "KIVExtendCfg::initExtendCfgInfo>> file:%s,get %s isSync failed, maybe not need"),
            flag("isRollback", "KIVExtendCfg::initExtendCfgInfo>> file:%s, get %s isRollback failed, maybe not need")};
}

}  // namespace

std::filesystem::path KIVExtendCfg::defaultDirectory() {
    return oxelRoot().string() + "/platform/conf/kiv/kiv_extend";
}

int KIVExtendCfg::getSyncExtendInfo(ExtendConfiguration& configuration, std::filesystem::path directory) {
    try {
        if (directory.empty()) directory = defaultDirectory();
        if (initSyncExtendInfo(directory) != rc::kOk) return rc::kFailed;
        configuration = m_configuration;
        return rc::kOk;
    } catch (...) {
        KIV_ERROR("KIVExtendCfg::getSyncExtendInfo>> exception!");
        return rc::kException;
    }
}

void KIVExtendCfg::checkFiles() {
    std::error_code missing;
    // With the error code, a directory that cannot be opened gives an empty listing: nothing is
    // checked and nothing is thrown.
    for (const auto& entry : std::filesystem::directory_iterator(defaultDirectory(), missing)) {
        // is_directory follows links, so the second test keeps a link to a directory among the
        // entries to check.
        if (entry.is_directory() && !entry.is_symlink()) continue;
        if (isDeclaration(entry.path(), kDeclarationSuffix) || entry.path().extension() == ".so") {
            checkPrivateFile(entry.path());
        }
    }
}

int KIVExtendCfg::initSyncExtendInfo(const std::filesystem::path& directory) {
    if (getFilesBySuffix(directory, kDeclarationSuffix) != rc::kOk) {
        KIV_ERROR("KIVExtendCfg::initSyncExtendInfo>> get xml files failed!");
        return rc::kFailed;
    }
    for (const std::filesystem::path& file : m_files) {
        // A bad file does not end the loop, and the result is rc::kOk even when no file could be
        // read.
        if (initExtendCfgInfo(file) != rc::kOk) {
            KIV_ERROR("KIVExtendCfg::initSyncExtendInfo>> file:%s was not read to its end!", file.string());
        }
    }
    return rc::kOk;
}

int KIVExtendCfg::getFilesBySuffix(const std::filesystem::path& directory, const std::string& suffix) {
    std::error_code error;
    const std::filesystem::directory_iterator listing(directory, error);
    if (error) return rc::kFailed;
    for (const std::filesystem::directory_entry& entry : listing) {
        // Opening a pipe or a device could block for good; a broken link is listed, so that it is traced.
        if (entry.is_directory(error) || entry.is_other(error)) continue;
        if (isDeclaration(entry.path(), suffix)) m_files.push_back(entry.path());
    }
    // A directory is listed in no defined order. Sorting fixes the reading order, and with it the
    // order of plug-ins with equal load orders: with 5 in both a.xml and b.xml, the one from a.xml
    // comes first.
    std::ranges::sort(m_files);
    return rc::kOk;
}

int KIVExtendCfg::initExtendCfgInfo(const std::filesystem::path& file) {
    ConfigAdapter xml;
    if (xml.init(file) != 0) {
        KIV_ERROR("KIVExtendCfg::getExtendInfo>> init configAdapter failed!");
        return rc::kFailed;
    }
    std::vector<ConfigAdapter::Group> libraries;
    if (xml.getSysParamGroupsByTag("/sync", "DllName", libraries) != 0) {
        KIV_ERROR("KIVExtendCfg::initExtendCfgInfo>> get sync_DllName failed!");
        return rc::kFailed;
    }
    // An entry is stored only once all its operations are read. When the second of three libraries
    // lacks its load order, the first stays in m_configuration and the other two are left out.
    for (const ConfigAdapter::Group& library : libraries) {
        std::string loadOrder;
        if (xml.getSysParam(library.path, "loadOrder", loadOrder) != 0) {
            KIV_ERROR("KIVExtendCfg::initExtendCfgInfo>> get LoadOrder failed!");
            return rc::kFailed;
        }
        std::vector<ConfigAdapter::Group> operations;
        if (xml.getSysParamGroupsByTag(library.path, "FuncName", operations) != 0) {
            KIV_ERROR("KIVExtendCfg::initExtendCfgInfo>> get DllName TAG %s  failed!", library.name);
            return rc::kFailed;
        }
        ExtendDllCfg entry{toInt32(loadOrder), library.name, {}};
        for (const ConfigAdapter::Group& operation : operations) {
            entry.funcs.push_back(readOperation(xml, operation, file.string()));
        }
        m_configuration.emplace(entry.loadOrder, entry);
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
