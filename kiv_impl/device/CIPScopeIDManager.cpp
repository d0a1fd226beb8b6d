#include "kiv_impl/device/CIPScopeIDManager.h"

#include <net/if.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr int kNotStarted = -1;
constexpr size_t kLineBuffer = 2048;

bool needsZone(const CZudIP& ip) {
    return ip.Type() == CZudIP::kIPv6 && (ip.IsIPv6LinkLocalAddr() || ip.IsIPv6SiteLocalAddr());
}

/// The zone after the "%" of an address, given as an interface's name or number; 0 when there is none.
int32_t namedZone(const std::string& address) {
    const size_t percent = address.find('%');
    if (percent == std::string::npos) {
        return 0;
    }
    const std::string zone = address.substr(percent + 1);
    const unsigned index = if_nametoindex(zone.c_str());
    return index != 0 ? static_cast<int32_t>(index) : toInt32(zone);
}

/// The shell's statuses for a command that it could not run or could not find.
bool shellCouldNotStart(int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
}

}  // namespace

int CIPScopeIDManager::Init(const std::string& command) {
    m_linkLocal.clear();
    m_siteLocal.clear();
    std::FILE* output = ::popen(command.c_str(), "re");
    if (output == nullptr) {
        return kNotStarted;
    }
    std::array<char, kLineBuffer> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), output) != nullptr) {
        ParseScopeIDStr(line.data());
    }
    return shellCouldNotStart(::pclose(output)) ? kNotStarted : 0;
}

void CIPScopeIDManager::ParseScopeIDStr(const std::string& line) {
    const size_t colon = line.find(": ");
    const size_t percent = line.find('%');
    if (percent == std::string::npos || colon > percent) {
        return;
    }
    const CZudIP ip{std::string(trimmed(line.substr(colon + 1, percent - colon - 1)))};
    if (needsZone(ip)) {
        Table& table = ip.IsIPv6LinkLocalAddr() ? m_linkLocal : m_siteLocal;
        table[ip.GetIPv6TunnelType()].push_back(toInt32(line.substr(percent + 1)));
    }
}

int CIPScopeIDManager::GetScopeIDLstByIP(const std::string& address, std::vector<int32_t>& scopeIDs) const {
    const CZudIP ip(address);
    if (ip.IsIPv6LinkLocalAddr() || ip.IsIPv6SiteLocalAddr()) {
        const Table& table = ip.IsIPv6LinkLocalAddr() ? m_linkLocal : m_siteLocal;
        if (const auto found = table.find(ip.GetIPv6TunnelType()); found != table.end()) {
            scopeIDs.insert(scopeIDs.end(), found->second.begin(), found->second.end());
        }
    }
    return 0;
}

void CIPScopeIDManager::ConvertToIPWithScopeID(const std::string& address, std::string& result,
                                               bool forFormatter) const {
    std::string suffix;
    if (needsZone(CZudIP(address))) {
        std::vector<int32_t> scopeIDs;
        GetScopeIDLstByIP(address, scopeIDs);
        suffix = (forFormatter ? "%%" : "%") + std::to_string(scopeIDs.empty() ? 0 : scopeIDs.front());
    }
    result = address + suffix;
}

std::string CIPScopeIDManager::printWithZone(const std::string& address) const {
    const CZudIP ip(address);
    std::string text = ip.ToPackString();
    if (const int32_t zone = needsZone(ip) ? namedZone(address) : 0; zone > 0) {
        return text + '%' + std::to_string(zone);
    }
    ConvertToIPWithScopeID(text, text, false);
    return text;
}

}  // namespace Oxelkiv
