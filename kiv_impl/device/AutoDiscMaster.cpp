#include "kiv_impl/device/AutoDiscMaster.h"

#include <algorithm>

#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/KIVLogMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/device/COSPing.h"
#include "kiv_impl/device/DiscoveryConnection.h"
#include "platform/container/ExitFlag.h"
#include "platform/os/Clock.h"

namespace Oxelkiv {
namespace {

constexpr int32_t kMaxHops = 3;
constexpr int32_t kMinPingTimeOut = 1;
constexpr int32_t kMaxPingTimeOut = 5;
constexpr int32_t kMaxPingTries = 5;
/// The `iFindDevFlag` that asks for devices without SNMP too.
constexpr int32_t kFindIcmpDevices = 1;
/// The `iResult` of a device that a client is asked to create.
constexpr int32_t kCreationAsked = 1;

// The `iAction` and `iFinishFlag` of plan events.
constexpr int32_t kActionRun = 0;
constexpr int32_t kActionRange = 1;
constexpr int32_t kRangeStarted = 0;
constexpr int32_t kRangeDone = 1;
constexpr int32_t kRunEnded = 2;

int interrupted(int traceLevel, const char* text, const std::string& address = {}) {
    KIV_TRACE(traceLevel, kKivModule, text, address);
    return rc::kDiscInterrupted;
}

/// Traces the text of a step that failed, and hands its code on.
int traceFailure(int code, const char* text) {
    if (code != rc::kOk) KIV_ERROR(text);
    return code;
}

}  // namespace

int AutoDiscMaster::StartAutoDisc(int32_t userID, const AutoDiscovParam_C& request) {
    m_bAutoDisc = true;
    m_userID = userID;
    m_request.strUniqueIndex = request.strUniqueIndex;
    return runToEnd("AutoDiscMaster::StartAutoDisc", [&] { return runOnDemand(request); });
}

int AutoDiscMaster::StartPeriodAutoDisc() {
    m_bAutoDisc = false;
    return runToEnd("AutoDiscMaster::StartPeriodAutoDisc", [this] { return runPeriod(); });
}

int AutoDiscMaster::runToEnd(const char* operation, const std::function<int()>& run) {
    int code = rc::kException;
    try {
        code = run();
    } catch (...) {
        KIV_ERROR("%s>> !!!Unexpected exception!!!", operation);
    }
    EndDiscovery();
    return code;
}

int AutoDiscMaster::runOnDemand(const AutoDiscovParam_C& request) {
    constexpr const char* kOperation = "AutoDiscMaster::StartAutoDisc";
    if (!checkIPAddrSegItems(request.oIPAddrSegSet) || !checkIPAddrSegItems(request.oIPAddrSegSet2)) {
        KIV_ERROR("AutoDiscMaster::StartAutoDisc>>checkIPAddrSegItems failed, retcode= %ld.", rc::kInvalid);
        return rc::kInvalid;
    }
    int code = withDiscoveryConnection(kOperation, rc::kFailed, [&](SAPooledConnection& conn) {
        return traceFailure(initDevTypeInfo(conn),
                            "AutoDiscMaster::StartAutoDisc>>initDevTypeInfo fail! being interruptted! ");
    });
    if (code != rc::kOk) return code;

    traceAutoDiscPara(kOperation, request);
    GetValueFromParam(request);
    if (IsDiscovering()) {
        code = withDiscoveryConnection(kOperation, rc::kFailed, [&](SAPooledConnection& conn) {
            return storeHistoryAndReadFilter(request, conn);
        });
        if (code != rc::kOk) return code;
    }
    if (!IsDiscovering()) {
        KIV_ERROR("AutoDiscMaster::StartAutoDisc>>StartAutoDisc:Discovery before,being interruptted!");
        return rc::kOk;
    }
    if (m_foreignDevices) AddThirdPartyDevTypeID();
    DoAutoDiscovery();
    return rc::kOk;
}

int AutoDiscMaster::storeHistoryAndReadFilter(const AutoDiscovParam_C& request, SAPooledConnection& conn) {
    std::vector<IPAddrSegment_C> allRanges = request.oIPAddrSegSet;
    allRanges.insert(allRanges.end(), request.oIPAddrSegSet2.begin(), request.oIPAddrSegSet2.end());
    if (const int code = CDBManagerAutoDisc::Instance()->OperAutoDiscHistory(allRanges, m_userID, conn);
        code != rc::kOk) {
        return traceFailure(code, "AutoDiscMaster::StartAutoDisc>>OperAutoDiscHistory fail! being interruptted! ");
    }
    std::vector<std::string> filter;
    const int code = CDBManagerAutoDisc::Instance()->GetAutoDiscFilter(filter, conn);
    GetValidFilterIP(filter);
    return traceFailure(code, "AutoDiscMaster::StartAutoDisc>>GetAutoDiscFilter fail! being interruptted!");
}

int AutoDiscMaster::runPeriod() {
    constexpr const char* kOperation = "AutoDiscMaster::StartPeriodAutoDisc";
    AutoDiscovInfo_C settings;
    const int code = withDiscoveryConnection(kOperation, rc::kFailed, [&](SAPooledConnection& conn) {
        if (const int typesRead = initDevTypeInfo(conn); typesRead != rc::kOk) {
            return traceFailure(typesRead,
                                "AutoDiscMaster::StartPeriodAutoDisc>>initDevTypeInfo fail! being interruptted!");
        }
        return traceFailure(CDBManagerAutoDisc::Instance()->GetPeriodAutoDiscPara(settings, conn),
                            "AutoDiscMaster::StartPeridAutoDisc>>GetPeriodAutoDiscPara fail! being interruptted!");
    });
    if (code != rc::kOk) return code;

    tracePeriodAutoDiscPara(kOperation, settings);
    if (settings.iStop == 0) {
        KIV_INFO("AutoDiscMaster::StartPeridAutoDisc>>req param iStop=0 ! errorcode: %ld", rc::kOk);
        return rc::kOk;
    }
    if (settings.oParam.oIPAddrSegSet.empty()) {
        KIV_ERROR("AutoDiscMaster::StartPeridAutoDisc>>oIPAddrSegSet is empty! errorcode: %ld", rc::kBadPeriodSettings);
        return rc::kBadPeriodSettings;
    }
    m_userID = settings.iUserID;
    KIV_INFO("AutoDiscMaster::StartPeriodAutoDisc>>userID is %ld.", m_userID);
    GetValueFromParam(settings.oParam);
    GetValidFilterIP(settings.lstIpFilter);
    WritePeriodSegSysLog();
    if (m_foreignDevices) {
        KIV_INFO("AutoDiscMaster::StartPeridAutoDisc>>AddThirdPartyDevTypeID!");
        AddThirdPartyDevTypeID();
    }
    DoAutoDiscovery();
    return rc::kOk;
}

void AutoDiscMaster::GetValueFromParam(const AutoDiscovParam_C& request) {
    m_request = request;
    m_request.iPingTimeOut = std::clamp(request.iPingTimeOut, kMinPingTimeOut, kMaxPingTimeOut);
    m_request.iPingRetries = std::clamp(request.iPingRetries, 0, kMaxPingTries);
    m_hops = std::min(request.iFindHops, kMaxHops);
    m_workList.assign(request.oIPAddrSegSet.begin(), request.oIPAddrSegSet.end());

    if (const std::shared_lock lock(g_dataMutex); !SubnetCacheMgr::instance()->dnIsExist(request.strParentDN)) {
        KIV_ERROR(
            "AutoDiscMaster::GetValueFromParam>>The specified submap path is not found. New devices will be created on "
            "the root submap");
        m_request.strParentDN = "/";
    }
    m_icmpFallback = request.iFindDevFlag == kFindIcmpDevices;
    m_mode = m_icmpFallback ? Mode::kSnmpThenIcmp : Mode::kSnmpOnly;
    selectDevTypes(request.DevTypeIDSet);
}

void AutoDiscMaster::selectDevTypes(const std::vector<int32_t>& typeIDs) {
    for (const int32_t id : typeIDs) {
        const auto type = m_devTypes.find(id);
        if (type == m_devTypes.end()) {
            KIV_ERROR("AutoDiscMaster::GetValueFromParam>>The specified devtype is not found. devtypeID:%ld", id);
            continue;
        }
        m_requestedTypes.insert(id);
        if (type->second.sysObjectIDs.contains(kThirdPartyOid)) {
            m_foreignDevices = true;
        } else if (type->second.sysObjectIDs.contains(kThirdPartyIcmpOid)) {
            m_foreignDevices = true;
            m_mode = typeIDs.size() == 1 ? Mode::kIcmpOnly : Mode::kSnmpThenIcmp;
            m_icmpFallback = m_icmpFallback || m_mode == Mode::kSnmpThenIcmp;
        }
    }
}

void AutoDiscMaster::GetValidFilterIP(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        if (const CZudIP ip(address); ip.IsValid()) {
            m_filtered.insert(ip);
        } else {
            KIV_ERROR("AutoDiscMaster::GetValidFilterIP>>InValidIP:%s discard", address);
        }
    }
}

void AutoDiscMaster::WritePeriodSegSysLog() const {
    std::string text;
    for (const IPAddrSegment_C& range : m_workList) text += range.fromIP + '-' + range.toIP + ',';
    text.back() = '.';
    KIVLogMgr::WriteSysLog(text, rc::kOk);
}

void AutoDiscMaster::DoAutoDiscovery() {
    const char* kind = m_bAutoDisc ? "AutoDisc" : "TimeDisc";
    KIV_INFO("AutoDiscMaster::DoAutoDiscovery>>begin(DiscType=%s).", kind);
    for (;; --m_hops) {
        if (!IsDiscovering()) {
            KIV_INFO("AutoDiscMaster::DoAutoDiscovery>>Discovery before,being interruptted.");
            break;
        }
        if (m_workList.empty()) {
            KIV_INFO("AutoDiscMaster::DoAutoDiscovery>>IPAddrSegSet is empty. Discovery stop");
            break;
        }
        walkPass();
        if (m_hops < 1) break;
    }
    KIV_INFO("AutoDiscMaster::DoAutoDiscovery>>Discovery End! DiscType=%s.", kind);
}

/// Walks the ranges that are in the list now; those that routers add meanwhile wait for the next pass.
void AutoDiscMaster::walkPass() {
    for (size_t left = m_workList.size(); left > 0 && IsDiscovering(); --left) {
        if (DoDiscvOneIPSeg(m_workList.front()) == rc::kDiscInterrupted) {
            KIV_INFO("AutoDiscMaster::DoAutoDiscovery>>DoDiscvOneIPSeg stop.");
            return;
        }
        m_workList.pop_front();
    }
}

int AutoDiscMaster::DoDiscvOneIPSeg(const IPAddrSegment_C& range) {
    KIV_INFO("AutoDiscMaster::DoDiscvOneIPSeg>>Dealing IP Segment[%s--%s],NetMask[%s].", range.fromIP, range.toIP,
             range.mask);
    const CZudIP first(range.fromIP);
    const CZudIP last(range.toIP);
    if (!(first <= last)) {
        KIV_ERROR("AutoDiscMaster::DoDiscvOneIPSeg>>Under IP Segment is invalid");
        return rc::kDiscBadRange;
    }
    if (!IsDiscovering()) {
        return interrupted(kTraceInfo,
                           "AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneIPSeg:Discovery being interruptted!");
    }
    NotifyDiscPlan(range, kActionRange, kRangeStarted);
    for (CZudIP ip = first;; ++ip) {
        if (visitAddress(ip, range.mask) == rc::kDiscInterrupted) return rc::kDiscInterrupted;
        if (ip == last) break;
    }
    NotifyDiscPlan(range, kActionRange, kRangeDone);
    return rc::kOk;
}

/// The pause comes before every address, also before one that is skipped.
int AutoDiscMaster::visitAddress(const CZudIP& ip, const std::string& mask) {
    const std::string address = ip.ToString();
    if (!IsDiscovering()) {
        return interrupted(kTraceInfo,
                           "AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneIPSeg:Discovery being interruptted(sleep "
                           "before),IP(%s) not be dealed!",
                           address);
    }
    Clock::current().sleepFor(kAddressPause);
    if (!IsDiscovering()) {
        return interrupted(kTraceInfo,
                           "AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneIPSeg:Discovery being interruptted(sleep "
                           "after),IP(%s) not be dealed!",
                           address);
    }
    if (m_handled.contains(ip)) return rc::kOk;

    const int code =
        m_filtered.contains(ip) ? NotifyDiscResult(rc::kDiscFiltered, address) : DoDiscvOneDev(address, mask);
    if (code == rc::kDiscInterrupted) {
        return interrupted(kTraceInfo,
                           "AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneDev:Discovery being interruptted(sleep "
                           "after),IP(%s) not be dealed!",
                           address);
    }
    m_handled.insert(ip);
    return code;
}

int AutoDiscMaster::DoDiscvOneDev(const std::string& address, const std::string& mask) {
    constexpr const char* kStopped =
        "AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneIPSeg:Discovery being interruptted,IP(%s) not be dealed!";
    if (const auto tries = static_cast<unsigned>(m_request.iPingRetries); tries != 0) {
        KIV_INFO("AutoDiscMaster::DoDiscvOneDev>>DoAutoDiscovery:Now is pinging %s...", address);
        const int pinged = COSPing::PingRemoteHost(address, tries, std::chrono::seconds(m_request.iPingTimeOut),
                                                   [this] { return !IsDiscovering(); });
        if (pinged == rc::kDiscInterrupted) return interrupted(kTraceError, kStopped, address);
        if (pinged != rc::kOk) return NotifyDiscResult(rc::kDiscPingFailed, address);
    }
    if (!IsDiscovering()) return interrupted(kTraceError, kStopped, address);

    AutoDiscovResult_C result{.strUniqueIndex = m_request.strUniqueIndex};
    AddSnmpDevReq_C& request = result.oAddDevReq;
    request.extendAttrs = m_request.extendAttrs;
    std::optional<PlainSnmpPara> para;
    const int code = m_mode == Mode::kIcmpOnly ? rc::kPartial : GetDevSysOID(address, request, para);
    if (code == rc::kDiscInterrupted) return interrupted(kTraceError, kStopped, address);
    if (code == rc::kOk && !isSupported(address, request.strSysOID)) {
        return NotifyDiscResult(rc::kDiscTypeNotSupported, address);
    }
    if (code != rc::kOk && m_mode == Mode::kSnmpOnly) return NotifyDiscResult(rc::kDiscSnmpUnreachable, address);
    if (!IsDiscovering()) return interrupted(kTraceInfo, kStopped, address);

    request.iUserID = m_userID;
    request.strDevIP = address;
    request.strDevIPMask = mask;
    request.strParentDN = m_request.strParentDN;
    request.strDiscInfo = KIVLogMgr::GetDeviceDiscDesc(m_bAutoDisc);
    KIV_INFO("AutoDiscMaster::DoDiscvOneIPSeg>>getDeviceDiscInfo:%s, isAutoDisc:%ld", request.strDiscInfo, m_bAutoDisc);
    return code == rc::kOk ? dealWithSnmpDev(result, *para) : dealWithIcmpDev(result);
}

/// Whether a device with this sysObjectID may be reported at all. Folds the members of the host family into one.
bool AutoDiscMaster::isSupported(const std::string& address, std::string& sysObjectID) const {
    if (sysObjectID.find(kHostFamilyOid) != std::string::npos) sysObjectID = kHostFamilyOid;
    const DevType* type = GetDevTypeByDevSysOID(sysObjectID);
    if (!type) return m_foreignDevices;
    if (m_validTypes.contains(type->id)) return true;
    KIV_ERROR("AutoDiscMaster::DoDiscvOneIPSeg>>DoDiscvOneIPSeg: DevType is not valid,IP(%s) not be dealed!", address);
    return false;
}

void AutoDiscMaster::AddRouteSegments(const std::vector<IPAddrSegment_C>& ranges) {
    for (const IPAddrSegment_C& range : ranges) {
        if (std::ranges::find(m_workList, range.fromIP, &IPAddrSegment_C::fromIP) == m_workList.end()) {
            m_workList.push_back(range);
        }
    }
}

/// The platform's exit counts as a stop: the container waits for a period run on a request thread before anything
/// else could stop it.
bool AutoDiscMaster::IsDiscovering() const {
    return runningFlag() && !OxelIsExit();
}

void AutoDiscMaster::EndDiscovery() {
    runningFlag() = false;
    NotifyDiscPlan({"0.0.0.0", "0.0.0.0", "0.0.0.0"}, kActionRun, kRunEnded);
}

void AutoDiscMaster::NotifyDiscPlan(const IPAddrSegment_C& range, int32_t action, int32_t finishFlag) const {
    if (!m_bAutoDisc) return;
    KIVEvtCommon::sendAutoDiscPlanEvent({.iFinishFlag = finishFlag,
                                         .strUniqueIndex = m_request.strUniqueIndex,
                                         .iAction = action,
                                         .oIPAddrSeg = range});
}

int AutoDiscMaster::NotifyDiscResult(int code, const std::string& address) const {
    if (m_bAutoDisc) {
        KIVEvtCommon::sendAutoDiscResultEvent(
            {.iResult = code, .strUniqueIndex = m_request.strUniqueIndex, .oAddDevReq = {.strDevIP = address}});
    }
    return code;
}

void AutoDiscMaster::NotifyAutoDiscDevice(AutoDiscovResult_C& result) const {
    const bool autoCreate = m_request.iAutoCreate != 0;
    if (autoCreate) {
        result.iResult = kCreationAsked;
        KIVEvtCommon::sendDiscCreateDevEvent(result.oAddDevReq);
    }
    const int sent = KIVEvtCommon::sendAutoDiscResultEvent(result);
    KIV_ERROR("AutoDiscMaster::NotifyAutoDiscDevice>>m_bAutoDisc(%ld),m_bAutoCreate(%ld),iResult(%ld),nRet(%ld)! ",
              m_bAutoDisc, autoCreate, result.iResult, sent);
}

}  // namespace Oxelkiv
