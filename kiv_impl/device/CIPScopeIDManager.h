#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kiv_impl/device/CZudIP.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Knows the zones (scope identifiers) through which link-local and site-local IPv6 addresses are reached, and adds
/// one to such an address before it is handed to the operating system.
///
/// The tables have no lock: Init is to run before any lookup. The service never runs it, so that until a plug-in
/// does, an address has the zone that its own text names, or 0.
class CIPScopeIDManager : public Singleton<CIPScopeIDManager> {
public:
    /// Forgets every zone and learns from the output of a shell command, whose lines end like ": fe80::1%11".
    /// Returns -1 when the command cannot be started, else 0.
    int Init(const std::string& command);

    /// Appends the zones learnt for addresses of the same class and tunnel type, in the order of learning. Returns 0.
    int GetScopeIDLstByIP(const std::string& address, std::vector<int32_t>& scopeIDs) const;

    /// A link-local or site-local IPv6 address gets "%" and its first zone, or 0; any other text passes unchanged.
    /// `forFormatter` doubles the "%" for a result that is going to be a printf format.
    void ConvertToIPWithScopeID(const std::string& address, std::string& result, bool forFormatter) const;

    /// The only form in which a caller's text may reach a command line or a socket: the parsed address printed
    /// again, with the number of the zone that the text names or else the one learnt. Empty for an invalid address.
    std::string printWithZone(const std::string& address) const;

private:
    using Table = std::map<CZudIP::IPv6TunnelType, std::vector<int32_t>>;

    friend Singleton;
    CIPScopeIDManager() = default;

    void ParseScopeIDStr(const std::string& line);

    Table m_linkLocal;
    Table m_siteLocal;
};

}  // namespace Oxelkiv
