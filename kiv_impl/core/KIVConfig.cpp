#include "kiv_impl/core/KIVConfig.h"

#include <algorithm>
#include <map>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVUtility.h"
#include "platform/db/CDBMgrEngine.h"
#include "platform/settings/Setting.h"
#include "platform/settings/SysConfigure.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

constexpr const char* kDispAllSnmpModule = "DispAllSnmpModule";
constexpr int32_t kMaxDiscoveryInterval = 365;

struct SessionLimit {
    const char* key;
    int32_t SConfPara::*field;
    int32_t lowest;
    int32_t highest;
    const char* tracedAs;
};

constexpr SConfPara kDefaultSessionLimits = {180, 5, 10};
constexpr SessionLimit kSessionLimits[] = {
    {"/oxel/kiv/sessionParam/sessionLifeTime", &SConfPara::sessionLifeTime, 31, 1799, "getConfParam"},
    {"/oxel/kiv/sessionParam/sessionCtrlTime", &SConfPara::sessionCtrlTime, 2, 29, "getSessionConfParam"},
    {"/oxel/kiv/sessionParam/maxSession", &SConfPara::maxSession, 2, 14, "getSessionConfParam"},
};

/// `kind` is "max", "init" or "keep".
int readPoolSize(const std::string& kind, int fallback) {
    std::string text;
    if (const int result = Setting::instance()->getParamValue(CDBMgrEngine::kSettingsGroup + kind + "Conn", text);
        result != 0) {
        KIV_WARN("KIVConfig::getDBConfFromSetting>>setting's get %s kiv connection param fail,ret:%ld", kind, result);
        return fallback;
    }
    return toInt32(text);
}

int readLabelSwitch(const char* operation, const char* key, const char* tracedAs, std::string& value) {
    const int result = Setting::instance()->getParamValue(key, value);
    if (result != 0) {
        KIV_ERROR("KIVConfig::%s>>get flag fail,retcode=%ld", operation, result);
    }
    KIV_INFO("KIVConfig::%s>>%s =%s", operation, tracedAs, value);
    return result;
}

int readDiscoveryParam(const std::string& name, const char* fallback, std::string& value) {
    const std::string key = "/oxel/kiv/DiscoveryParam/" + name;
    const int result = Setting::instance()->getParamValue(key, value);
    if (result != 0) {
        KIV_ERROR("KIVConfig::getDiscoveryParam>>get %s fail,retcode=%ld", key, result);
        value = fallback;
    }
    return result;
}

}  // namespace

int KIVConfig::getDBConfFromSetting(std::string& serviceName, std::string& user, std::string& password,
                                    std::string& dbName, std::string& lib, std::string& dbType, int& maxConn,
                                    int& initConn, int& keepConn) const {
    std::string name;
    if (const int result =
            Setting::instance()->getParamValue(std::string(CDBMgrEngine::kSettingsGroup) + "dbname", name);
        result != 0) {
        KIV_ERROR("KIVConfig::getDBConfFromSetting>>setting's getParamValue fail,ret:%ld", result);
        return rc::kFailed;
    }
    const PoolLimits defaults;
    maxConn = readPoolSize("max", defaults.maxConn);
    initConn = readPoolSize("init", defaults.initConn);
    keepConn = readPoolSize("keep", defaults.keepConn);

    std::map<std::string, std::string> record;
    const ScopeExit wipeRecord([&record] {
        for (auto& entry : record) {
            KIVUtility::ResetString(entry.second);
        }
    });
    if (const int result = SysConfigure().getDBServerInfoByDBName(name, record); result != 0) {
        KIV_ERROR("KIVConfig::getDBConfFromSetting>>SysConfigure's getDBServerInfoByDBName fail,ret:%ld", result);
        return rc::kFailed;
    }
    if (record.size() < SysConfigure::kServerRecordEntries) {
        KIV_ERROR("KIVConfig::getDBConfFromSetting>>getAllSysParam length < 6!");
        return rc::kFailed;
    }
    serviceName = record["serviceName"];
    user = record["user"];
    password = record["password"];
    lib = record["lib"];
    dbType = record["type"];
    dbName = name;
    return rc::kOk;
}

int KIVConfig::getLabelUniqueConf(std::string& value) const {
    return readLabelSwitch("getLabelUniqueConf", "/oxel/kiv/ObjectLabelUnique/enabled", "LABELUNIQUE", value);
}

int KIVConfig::getLabelUniqueOnSubnetConf(std::string& value) const {
    return readLabelSwitch("getLabelUniqueOnSubnetConf", "/oxel/kiv/ObjectLabelUniqueOnSubnet/enabled",
                           "LABELUNIQUE_ONSUBNET", value);
}

int KIVConfig::getCommonCfg(std::vector<ExtendInfo_C>& entries) const {
    constexpr const char* kGroup = "/oxel/kiv/CommonCfg";
    std::map<std::string, std::string> group = {{kDispAllSnmpModule, "0"}};
    if (const int result = Setting::instance()->getGroupParams(kGroup, group); result != 0) {
        KIV_ERROR("KIVConfig::getCommonCfg>>get %s fail,retcode=%ld", kGroup, result);
    }
    for (const auto& [name, value] : group) {
        entries.push_back({name, value});
    }
    return rc::kOk;
}

bool KIVConfig::IsDispAllSnmpModule() const {
    std::vector<ExtendInfo_C> entries;
    getCommonCfg(entries);
    return std::ranges::find(entries, ExtendInfo_C{kDispAllSnmpModule, "1"}) != entries.end();
}

int KIVConfig::getDiscoveryParam(std::string& pingPath, int32_t& sleepTime, int32_t& interval,
                                 std::string& pingKey) const {
    readDiscoveryParam("pingPath", "ping", pingPath);

    std::string text;
    readDiscoveryParam("discSleepTime", "1", text);
    sleepTime = toInt32(text);

    readDiscoveryParam("timeInterval", "1", text);
    interval = toInt32(text);
    if (interval < 1 || interval > kMaxDiscoveryInterval) {
        KIV_WARN("KIVConfig::getDiscoveryParam>> interval cfg err, so use default value( 1 day) !");
        interval = 1;
    }
    // The comma matters: "0% packet loss" alone is also found in "100% packet loss".
    return readDiscoveryParam("pingKey", ", 0% packet loss", pingKey);
}

int KIVConfig::getConfParam(SConfPara& limits) const {
    limits = kDefaultSessionLimits;
    for (const SessionLimit& limit : kSessionLimits) {
        std::string text;
        if (const int result = Setting::instance()->getParamValue(limit.key, text); result != 0) {
            KIV_ERROR("KIVConfig::getConfParam>>get %s fail,retcode=%ld", limit.key, result);
            return rc::kFailed;
        }
        if (const int32_t value = toInt32(text); value >= limit.lowest && value <= limit.highest) {
            limits.*limit.field = value;
        } else {
            KIV_WARN("KIVConfig::%s>>Value of %s(%ld) isn't valid!", limit.tracedAs, limit.key, value);
        }
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
