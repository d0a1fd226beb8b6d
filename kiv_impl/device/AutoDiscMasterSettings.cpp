#include "kiv_impl/device/AutoDiscMaster.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/api/KIVAPI.h"

namespace Oxelkiv {
namespace {

// The bits of `iCfgFlag`.
constexpr int32_t kStoreFilter = 1;
constexpr int32_t kStoreHistory = 2;

/// What stands between the fields of a traced request.
constexpr const char* kFieldGap = "                          ";

bool fitColumns(const char* check, const FieldValues& fields) {
    const bool fit = KIVAPI::CheckFieldLength(fields);
    if (!fit) KIV_ERROR("AutoDiscMaster::%s>>CheckFieldLength fail! ", check);
    return fit;
}

bool checkIPFilterItems(const std::vector<std::string>& addresses) {
    FieldValues fields;
    for (const std::string& address : addresses) fields.emplace_back(address, "tbl_autodiscfilter_ipaddress");
    return fitColumns("checkIPFilterItems", fields);
}

bool checkPeriodCfgItems(const AutoDiscovInfo_C& settings) {
    return fitColumns("checkPeriodCfgItems", {{settings.strTime, "tbl_kivschedule_starttime"}});
}

void traceFilter(const std::string& prefix, const std::vector<std::string>& addresses) {
    KIV_INFO("%s >> lstIpFilter: %s,", prefix, join(addresses, ","));
}

std::string rangesText(const std::vector<IPAddrSegment_C>& ranges) {
    std::string text;
    for (const auto& [from, to, mask] : ranges) text += formatText("(%s,%s,%s)", from, to, mask);
    return text;
}

void traceRanges(const std::string& prefix, const std::vector<IPAddrSegment_C>& ranges) {
    KIV_INFO("%s >> IPAddrSegSet: %s,", prefix, rangesText(ranges));
}

/// "name:value," for each field, with the gap before it.
template <class Value, class... Rest>
std::string fieldsText(const char* name, const Value& value, const Rest&... rest) {
    std::string text = fmt::format("{}{}:{},", kFieldGap, name, value);
    if constexpr (sizeof...(rest) > 0) text += fieldsText(rest...);
    return text;
}

}  // namespace

bool AutoDiscMaster::checkIPAddrSegItems(const std::vector<IPAddrSegment_C>& ranges) {
    FieldValues fields;
    for (const auto& [from, to, mask] : ranges) {
        fields.emplace_back(from, "tbl_autodischistory_fromip");
        fields.emplace_back(to, "tbl_autodischistory_toip");
        fields.emplace_back(mask, "tbl_autodischistory_subnetmask");
    }
    return fitColumns("checkIPAddrSegItems", fields);
}

int AutoDiscMaster::SetPeriodAutoDiscCfg(const AutoDiscovInfo_C& settings) {
    constexpr const char* kOperation = "AutoDiscMaster::SetPeriodAutoDiscCfg";
    tracePeriodAutoDiscPara(kOperation, settings);
    if (!checkPeriodCfgItems(settings)) {
        KIV_ERROR("AutoDiscMaster::SetAutoDiscCfg>>checkPeriodCfgItems fail.");
        return rc::kInvalid;
    }
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        return CDBManagerAutoDisc::Instance()->SetPeriodAutoDiscPara(settings, conn);
    });
}

int AutoDiscMaster::SetAutoDiscCfg(const AutoDiscCfgPara_C& configuration, int32_t userID) {
    constexpr const char* kOperation = "AutoDiscMaster::SetAutoDiscCfg";
    const auto failed = [](const char* step, int code) {
        KIV_ERROR("AutoDiscMaster::SetAutoDiscCfg>>%s fail.", step);
        return code;
    };
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        const CDBManagerAutoDisc& store = *CDBManagerAutoDisc::Instance();
        const auto& [flags, filter, ranges] = configuration;
        if (flags & kStoreFilter) {
            if (!checkIPFilterItems(filter)) return failed("checkAutoDiscCfgItems", rc::kInvalid);
            traceFilter(kOperation, filter);
            if (const int code = store.SetAutoDiscFilter(filter, conn); code != rc::kOk) {
                return failed("SetAutoDiscFilter", code);
            }
        }
        if (flags & kStoreHistory) {
            if (!checkIPAddrSegItems(ranges)) return failed("checkAutoDiscCfgItems", rc::kInvalid);
            traceRanges(kOperation, ranges);
            if (const int code = store.OperAutoDiscHistory(ranges, userID, conn); code != rc::kOk) {
                return failed("OperAutoDiscHistory", code);
            }
        }
        return rc::kOk;
    });
}

void AutoDiscMaster::traceAutoDiscPara(const std::string& prefix, const AutoDiscovParam_C& request) {
    KIV_INFO(
        "%s >> autodisc param:%s", prefix,
        fieldsText("iFindType", request.iFindType, "iFindHops", request.iFindHops, "iFindDevFlag", request.iFindDevFlag,
                   "iPingTimeOut", request.iPingTimeOut, "iPingRetries", request.iPingRetries, "strParentDN",
                   request.strParentDN, "strUniqueIndex", request.strUniqueIndex, "iNameDevFlag", request.iNameDevFlag,
                   "iAutoCreate", request.iAutoCreate));
    traceRanges(prefix + "_oIPAddrSegSet", request.oIPAddrSegSet);
    traceRanges(prefix + "_oIPAddrSegSet2", request.oIPAddrSegSet2);
    KIV_INFO("%s >> DevTypeIDSet: %s,", prefix, join(request.DevTypeIDSet, ","));
    for (const DefaultSnmpPara_C& profile : request.DefaultSnmpParaVec) {
        KIV_INFO("%s_traceDefaultSnmpParaVec >> _DefaultSnmpPara:%s%sszProfileName: %s ", prefix,
                 fieldsText("iUserID", profile.iUserID), kFieldGap, profile.szProfileName);
    }
}

void AutoDiscMaster::tracePeriodAutoDiscPara(const std::string& prefix, const AutoDiscovInfo_C& settings) {
    KIV_INFO("%s >> timedisc param:%s", prefix, fieldsText("iStop", settings.iStop, "strTime", settings.strTime));
    const std::string innerPrefix = prefix + "_tracePeriodAutoDiscPara";
    traceAutoDiscPara(innerPrefix, settings.oParam);
    traceFilter(innerPrefix, settings.lstIpFilter);
}

}  // namespace Oxelkiv
