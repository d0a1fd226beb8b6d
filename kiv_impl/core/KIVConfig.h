#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// The limits of the command sessions.
struct SConfPara {
    int32_t sessionLifeTime = 0;  ///< seconds
    int32_t sessionCtrlTime = 0;  ///< seconds between two checks of the life time
    int32_t maxSession = 0;

    bool operator==(const SConfPara&) const = default;
};

/// Reads the settings below "/oxel/kiv/" and applies the service's defaults and ranges. Keeps nothing.
class KIVConfig {
public:
    /// Gives rc::kFailed when the database name or its server record is missing or incomplete. The caller wipes the
    /// password after use. CDBMgrEngine reads the same settings on its own, since it must tell the operator what is
    /// wrong; this form answers with a result code.
    int getDBConfFromSetting(std::string& serviceName, std::string& user, std::string& password, std::string& dbName,
                             std::string& lib, std::string& dbType, int& maxConn, int& initConn, int& keepConn) const;

    /// These give the result of the read; when it fails the value stays as the caller set it.
    int getLabelUniqueConf(std::string& value) const;
    int getLabelUniqueOnSubnetConf(std::string& value) const;

    /// Appends the settings that are handed to clients, ordered by name. Always succeeds.
    int getCommonCfg(std::vector<ExtendInfo_C>& entries) const;
    bool IsDispAllSnmpModule() const;

    /// Every output gets a value, read or default. The result is that of reading the ping key.
    int getDiscoveryParam(std::string& pingPath, int32_t& sleepTime, int32_t& interval, std::string& pingKey) const;

    /// Starts from the defaults, which values out of range do not replace. A missing key gives rc::kFailed and leaves
    /// the later ones unread.
    int getConfParam(SConfPara& limits) const;
};

}  // namespace Oxelkiv
