#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "platform/settings/Setting.h"

namespace Oxelkiv {

/// What the platform knows about the servers of an installation.
class SysConfigure {
public:
    /// The entries of a complete server record.
    static constexpr size_t kServerRecordEntries = 6;

    /// Reads the server record [oxel.database.<dbName>]: "type", "serviceName", "user", "password", "lib" and
    /// "description". Returns 0, or Setting::kMissing with the record untouched. The caller wipes the values after use.
    int getDBServerInfoByDBName(const std::string& dbName, std::map<std::string, std::string>& record) const {
        return Setting::instance()->getGroupParams("/oxel/database/" + dbName, record);
    }
};

}  // namespace Oxelkiv
