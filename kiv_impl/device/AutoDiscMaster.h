#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "kiv_impl/device/CZudIP.h"
#include "kiv_impl/device/PlainSnmpPara.h"
#include "platform/db/SAConnection.h"

namespace Oxelkiv {

class CSnmpControl;

/// True while a run of that kind is to go on. `AutoDiscMgrImpl` sets a flag before the run starts; clearing it asks
/// the run to stop, and the run clears it when it ends.
inline std::atomic<bool> g_autoDiscRunning{false};
inline std::atomic<bool> g_periodDiscRunning{false};

/// Which value of a device the extensions are shown.
enum SysInfoType : int32_t { kSysInfoObjectID = 0, kSysInfoName = 1, kSysInfoDescr = 2 };

/// One discovery run, on its thread's stack: walks address ranges one probe at a time, identifies the devices that
/// answer and announces them as events. It creates nothing. An on-demand run also announces its progress and a
/// verdict on every other address.
///
/// The caller holds no lock. The run takes `g_dataMutex` for reading only to look up the parent subnet, the SNMP lock
/// for each request and `g_spawnMutex` for each ping, and calls the extensions without any.
class AutoDiscMaster {
public:
    /// Each runs to its end on the calling thread and, however it ends, clears its running flag. An exception, such
    /// as a plug-in's, gives rc::kException.
    int StartAutoDisc(int32_t userID, const AutoDiscovParam_C& request);
    /// From the stored settings, for their owner. rc::kNoPeriodSettings without any, 0 when they are switched off,
    /// rc::kBadPeriodSettings when they hold no range.
    int StartPeriodAutoDisc();

    /// Each gives rc::kInvalid for a text that is too long for its column.
    static int SetPeriodAutoDiscCfg(const AutoDiscovInfo_C& settings);
    /// Stores the filter list, then the user's history, as the flags ask. The first stays when the second fails.
    static int SetAutoDiscCfg(const AutoDiscCfgPara_C& configuration, int32_t userID);

    /// Reads one object of a device and lets the extensions rewrite `value`; `asRead` receives the device's own
    /// bytes. Returns 0, rc::kDiscSnmpReadFailed with the outputs untouched, or the code of an extension.
    static int GetDevSysInfo(const std::string& sysObjectID, const std::string& oid, const std::string& address,
                             SysInfoType kind, PlainSnmpPara& para, std::string& value, bool useContext,
                             std::string* asRead = nullptr);
    /// Where a device with this sysObjectID keeps its name.
    static const char* nameOidOf(const std::string& sysObjectID);

private:
    enum class Mode { kIcmpOnly, kSnmpOnly, kSnmpThenIcmp };

    struct DevType {
        int32_t id = 0;
        /// The values of the type's features whose names begin with "DevSysOID".
        std::set<std::string> sysObjectIDs;
    };

    /// What stands for a sysObjectID in the types of other makers' devices, and of devices that answer only to ping.
    static constexpr const char* kThirdPartyOid = "Third-Party Device OID";
    static constexpr const char* kThirdPartyIcmpOid = "Third-Party ICMP Device OID";
    /// Every sysObjectID that contains this one is replaced by it.
    static constexpr const char* kHostFamilyOid = "1.3.6.1.4.1.311.1.1.3.1";
    static constexpr std::chrono::milliseconds kAddressPause{100};

    // The run (AutoDiscMaster.cpp). Functions that walk or probe return rc::kDiscInterrupted when it was stopped.
    int runToEnd(const char* operation, const std::function<int()>& run);
    int runOnDemand(const AutoDiscovParam_C& request);
    int runPeriod();
    int storeHistoryAndReadFilter(const AutoDiscovParam_C& request, SAPooledConnection& conn);
    void GetValueFromParam(const AutoDiscovParam_C& request);
    void selectDevTypes(const std::vector<int32_t>& typeIDs);
    void GetValidFilterIP(const std::vector<std::string>& addresses);
    void WritePeriodSegSysLog() const;
    void DoAutoDiscovery();
    void walkPass();
    int DoDiscvOneIPSeg(const IPAddrSegment_C& range);
    int visitAddress(const CZudIP& ip, const std::string& mask);
    int DoDiscvOneDev(const std::string& address, const std::string& mask);
    bool isSupported(const std::string& address, std::string& sysObjectID) const;
    void AddRouteSegments(const std::vector<IPAddrSegment_C>& ranges);
    std::atomic<bool>& runningFlag() const { return m_bAutoDisc ? g_autoDiscRunning : g_periodDiscRunning; }
    bool IsDiscovering() const;
    void EndDiscovery();
    void NotifyDiscPlan(const IPAddrSegment_C& range, int32_t action, int32_t finishFlag) const;
    /// Returns `code`.
    int NotifyDiscResult(int code, const std::string& address) const;
    void NotifyAutoDiscDevice(AutoDiscovResult_C& result) const;

    // Identifying a device (AutoDiscMasterIdentify.cpp).
    int initDevTypeInfo(SAPooledConnection& conn);
    /// The type with the lowest ID that has the sysObjectID; null when none has.
    const DevType* GetDevTypeByDevSysOID(const std::string& sysObjectID) const;
    void AddThirdPartyDevTypeID();
    /// On success `para` holds the profile to which the device answered, and `request` its name and the sysObjectID.
    int GetDevSysOID(const std::string& address, AddSnmpDevReq_C& request, std::optional<PlainSnmpPara>& para);
    int tryProfile(const std::string& address, PlainSnmpPara& para, std::string& sysObjectID) const;
    int dealWithSnmpDev(AutoDiscovResult_C& result, PlainSnmpPara& para);
    void describeDevice(AutoDiscovResult_C& result, PlainSnmpPara& para) const;
    bool assignType(AddSnmpDevReq_C& request, PlainSnmpPara& para) const;
    int dealWithIcmpDev(AutoDiscovResult_C& result);

    // Settings (AutoDiscMasterSettings.cpp).
    static bool checkIPAddrSegItems(const std::vector<IPAddrSegment_C>& ranges);
    static void traceAutoDiscPara(const std::string& prefix, const AutoDiscovParam_C& request);
    static void tracePeriodAutoDiscPara(const std::string& prefix, const AutoDiscovInfo_C& settings);

    bool m_bAutoDisc = true;
    int32_t m_userID = 0;
    /// With its numbers held to their ranges, and a parent that exists.
    AutoDiscovParam_C m_request;

    Mode m_mode = Mode::kIcmpOnly;
    bool m_icmpFallback = false;
    bool m_foreignDevices = false;
    /// The router levels that are still to be followed.
    int32_t m_hops = 0;

    std::map<int32_t, DevType> m_devTypes;
    /// The types that the sibling topology plug-ins can display.
    std::set<int32_t> m_validTypes;
    std::set<int32_t> m_requestedTypes;

    /// The ranges still to walk, the current one first; routers add theirs at the end.
    std::list<IPAddrSegment_C> m_workList;
    std::set<CZudIP> m_filtered;
    std::set<CZudIP> m_handled;
};

}  // namespace Oxelkiv
