#include <algorithm>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/AutoDiscMaster.h"
#include "kiv_impl/device/CSnmpControl.h"
#include "kiv_impl/device/DiscoveryConnection.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "platform/os/Clock.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

/// Devices with this sysObjectID keep their name elsewhere, and are accepted only when they answer for one more object.
constexpr const char* kSpecialDeviceOid = "1.3.6.1.4.1.119.2.3.69";
constexpr const char* kSpecialDeviceNameOid = "1.3.6.1.4.1.119.2.3.69.4.1.1.1.0";
constexpr const char* kSpecialDeviceProofOid = "1.3.6.1.4.1.119.2.3.69.1.1.13";
/// Its types count as other makers', like those of the host family.
constexpr const char* kForeignServerOid = "1.3.6.1.4.1.42.2.1.1";

constexpr std::string_view kSysObjectIDFeature = "DevSysOID";
/// The extension attribute that names the profile to which a device answered.
constexpr const char* kProfileAttribute = "szprofilename";
/// The stored profile whose parameters a device without SNMP is announced with.
constexpr const char* kIcmpProfileName = "default";
constexpr int32_t kUnknownTypeID = 256;
constexpr int32_t kNameBySysName = 0;
/// What clients expect in the two unused texts of an SNMP device's result.
constexpr const char* kUnusedText = "NULL";

/// Shows a value to the extensions, with the plain secrets, and returns their verdict.
int askExtensions(const std::string& address, SysInfoType kind, const PlainSnmpPara& para, std::string sysObjectID,
                  std::string& value) {
    SnmpPara shown = toIDL(para.withoutSecrets());
    const ScopeExit wipeSecrets([&] { KIVUtils::SetSafeSNMPPara(shown); });
    shown.szGetCommunity = para->szGetCommunity.c_str();
    shown.szSetCommunity = para->szSetCommunity.c_str();
    shown.szAuthPwd = para->szAuthPwd.c_str();
    shown.szPrivPwd = para->szPrivPwd.c_str();
    return ExtendControl().getNESysInfo(address, kind, shown, sysObjectID, value);
}

}  // namespace

int AutoDiscMaster::initDevTypeInfo(SAPooledConnection& conn) {
    std::vector<TypeInfo_C> types;
    if (const int code = CDBManagerNE::Instance()->queryNEType({}, conn, types); code != rc::kOk) {
        KIV_ERROR(" AutoDiscMaster::initDevTypeInfo>> queryNEType fail! errorCode is %ld", code);
        return code;
    }
    std::vector<int32_t> displayable;
    const int code = KIVUtils::GetNeTypes(displayable);
    if (code != rc::kOk) KIV_ERROR(" AutoDiscMaster::initDevTypeInfo>> GetNeTypes fail! errorCode is %ld", code);
    m_validTypes.insert(displayable.begin(), displayable.end());

    const bool hasNoSiblings = code == rc::kExtensionRefused;
    for (const TypeInfo_C& type : types) {
        DevType& devType = m_devTypes[type.type_id];
        devType.id = type.type_id;
        for (const FeatureInfo_C& feature : type.features) {
            if (feature.featurename.starts_with(kSysObjectIDFeature)) devType.sysObjectIDs.insert(feature.featurevalue);
        }
        if (hasNoSiblings) m_validTypes.insert(type.type_id);
    }
    return rc::kOk;
}

const AutoDiscMaster::DevType* AutoDiscMaster::GetDevTypeByDevSysOID(const std::string& sysObjectID) const {
    for (const auto& [id, type] : m_devTypes) {
        if (type.sysObjectIDs.contains(sysObjectID)) return &type;
    }
    return nullptr;
}

void AutoDiscMaster::AddThirdPartyDevTypeID() {
    for (const auto& [id, type] : m_devTypes) {
        for (const char* marker : {kThirdPartyOid, kThirdPartyIcmpOid, kForeignServerOid, kHostFamilyOid}) {
            if (type.sysObjectIDs.contains(marker)) m_requestedTypes.insert(id);
        }
    }
}

const char* AutoDiscMaster::nameOidOf(const std::string& sysObjectID) {
    return sysObjectID == kSpecialDeviceOid ? kSpecialDeviceNameOid : kSysNameOid;
}

int AutoDiscMaster::GetDevSysOID(const std::string& address, AddSnmpDevReq_C& request,
                                 std::optional<PlainSnmpPara>& para) {
    std::vector<DefaultSnmpPara_C> profiles = m_request.DefaultSnmpParaVec;
    if (profiles.empty()) {
        // No keys select no stored profile: the service never tries a community that the request did not bring.
        const int code = withConnection("AutoDiscMaster::GetDevSysOID", [&](SAPooledConnection& conn) {
            return CDBManagerSnmp::Instance()->GetDftSNMPPara({}, profiles, conn);
        });
        if (code != rc::kOk) {
            EndDiscovery();
            KIV_ERROR("AutoDiscMaster::GetDevSysOID>>GetDftSNMPPara fail! being interruptted!");
            return rc::kDiscNoDatabase;
        }
        KIV_ERROR("AutoDiscMaster::GetDevSysOID>>Operator database fail or no records in tbl_DftSnmpPara!");
    }
    for (const DefaultSnmpPara_C& profile : profiles) {
        const int code = tryProfile(address, para.emplace(profile.snmpPara), request.strSysOID);
        if (code == rc::kOk || code == rc::kDiscInterrupted) {
            request.extendAttrs.push_back({kProfileAttribute, profile.szProfileName});
            return code;
        }
        KIV_ERROR("AutoDiscMaster::GetDevSysOID>>fail,IP:%s, errcode:%ld", address, code);
    }
    para.reset();
    return rc::kFailed;
}

/// The profile's retries are made here and not by the SNMP layer, so that a stop is noticed between two of them.
int AutoDiscMaster::tryProfile(const std::string& address, PlainSnmpPara& para, std::string& sysObjectID) const {
    const int32_t retries = std::exchange(para->iRetries, 0);
    const ScopeExit restoreRetries([&] { para->iRetries = retries; });
    CSnmpControl control(address);
    bool mayResetEngine = para->iVersion == kSnmpV3;
    int code = rc::kFailed;
    for (int32_t left = std::max(retries, 1); left > 0 && code != rc::kOk; --left) {
        std::string read;
        {
            // A stop that came while another run's request was on the wire is seen before this one goes out.
            const auto turn = CSnmpControl::waitForTurn();
            if (!IsDiscovering()) {
                KIV_ERROR("AutoDiscMaster::GetDevSysOID>>Discovery being interruptted,IP:%s not be dealed!", address);
                return rc::kDiscInterrupted;
            }
            code = control.GetSysObjectID(*para, read, false);
        }
        if (code != rc::kOk && mayResetEngine) {
            if (const int reset = control.ResetEngineIDBoot(*para, true); reset != rc::kOk) {
                KIV_ERROR("AutoDiscMaster::GetDevSysInfo>> ResetEngineIDBoot fail,ret = %ld", reset);
                continue;
            }
            mayResetEngine = false;
            code = control.GetSysObjectID(*para, read, false);
        }
        if (code == rc::kOk) {
            sysObjectID = read;
            code = askExtensions(address, kSysInfoObjectID, para, read, sysObjectID);
            KIV_INFO("AutoDiscMaster::GetDevSysOID>>strSysOID before(%s)---strSysOID after(%s)", read, sysObjectID);
        }
    }
    return code;
}

int AutoDiscMaster::GetDevSysInfo(const std::string& sysObjectID, const std::string& oid, const std::string& address,
                                  SysInfoType kind, PlainSnmpPara& para, std::string& value, bool useContext,
                                  std::string* asRead) {
    std::string read;
    if (CSnmpControl(address).GetSysInfo(*para, oid, read, useContext) != rc::kOk) {
        KIV_ERROR("AutoDiscMaster::GetDevSysInfo>>Get device sysInfo fail !");
        KIV_WARN("AutoDiscMaster::GetDevSysInfo>>GetDevSysOID(%s) failed, nRet(%d)!", address, rc::kDiscSnmpReadFailed);
        return rc::kDiscSnmpReadFailed;
    }
    if (asRead) *asRead = read;
    value = read;
    const int code = askExtensions(address, kind, para, sysObjectID, value);
    KIV_INFO("AutoDiscMaster::GetDevSysInfo>> eSysType(%ld) strSysOID(%s),strOldSysInfo(%s)strSysInfo(%s)",
             static_cast<int32_t>(kind), sysObjectID, read, value);
    return code;
}

int AutoDiscMaster::dealWithSnmpDev(AutoDiscovResult_C& result, PlainSnmpPara& para) {
    AddSnmpDevReq_C& request = result.oAddDevReq;
    const std::string& address = request.strDevIP;
    describeDevice(result, para);
    if (!assignType(request, para)) return NotifyDiscResult(rc::kDiscTypeCheckFailed, address);
    request.snmpPara = para.withoutSecrets();
    NotifyAutoDiscDevice(result);

    std::vector<IPAddrSegment_C> ranges;
    if (m_hops > 0 && CSnmpControl(address).IsRoute(address, *para, ranges, false) && !ranges.empty()) {
        KIV_INFO("AutoDiscMaster::DealWithOneDev>>find a route device.IP:%s,Hops:%d,Segments:%d", address, m_hops,
                 ranges.size());
        AddRouteSegments(ranges);
    }
    return rc::kOk;
}

/// Reads the device's name and description, which may be missing, and names it.
void AutoDiscMaster::describeDevice(AutoDiscovResult_C& result, PlainSnmpPara& para) const {
    AddSnmpDevReq_C& request = result.oAddDevReq;
    std::string& sysDescr = result.spare_text1;
    std::string& sysName = result.spare_text3;
    result.spare_text2 = result.spare_text4 = kUnusedText;
    GetDevSysInfo(request.strSysOID, nameOidOf(request.strSysOID), request.strDevIP, kSysInfoName, para, sysName,
                  false);
    GetDevSysInfo(request.strSysOID, kSysDescrOid, request.strDevIP, kSysInfoDescr, para, sysDescr, false);

    request.strDevName = request.strDevIP;
    if (m_request.iNameDevFlag != kNameBySysName || sysName.empty()) return;
    if (const int isUtf8 = KIVUtils::IsTextUTF8(sysName.data(), static_cast<int>(sysName.size())); isUtf8 == 1) {
        request.strDevName = sysName;
    } else {
        KIV_INFO("AutoDiscMaster::DealWithOneDev>>sysName is not utf8. ret is %d", isUtf8);
    }
}

/// Gives the request its NE type; false when the device is not wanted or has none. A device whose sysObjectID has a
/// type keeps it, also when it is let through although that type was not requested.
bool AutoDiscMaster::assignType(AddSnmpDevReq_C& request, PlainSnmpPara& para) const {
    const DevType* type = GetDevTypeByDevSysOID(request.strSysOID);
    if (!type) {
        KIV_WARN("AutoDiscMaster::DealWithOneDev>>SysOID:%s is not in the devtype of setting! TypeID:%ld",
                 request.strSysOID, kUnknownTypeID);
    }
    const bool isRequested = m_requestedTypes.contains(type ? type->id : kUnknownTypeID);
    if (!isRequested && !m_icmpFallback && !m_foreignDevices) return false;

    if (std::string proof; request.strSysOID == kSpecialDeviceOid &&
                           GetDevSysInfo(request.strSysOID, kSpecialDeviceProofOid, request.strDevIP, kSysInfoObjectID,
                                         para, proof, false) != rc::kOk) {
        return false;
    }
    if (!type && !isRequested) {
        request.strSysOID = kThirdPartyOid;
        type = GetDevTypeByDevSysOID(request.strSysOID);
    }
    if (!type) {
        KIV_WARN("AutoDiscMaster::DealWithOneDev>>GetDevTypeByDevSysOID:%s", request.strSysOID);
        return false;
    }
    request.oDevTypeSet = {type->id};
    return true;
}

int AutoDiscMaster::dealWithIcmpDev(AutoDiscovResult_C& result) {
    AddSnmpDevReq_C& request = result.oAddDevReq;
    std::vector<DefaultSnmpPara_C> profiles;
    const int code =
        withDiscoveryConnection("AutoDiscMaster::DealWithOneDev", rc::kDiscNoDatabase, [&](SAPooledConnection& conn) {
            return CDBManagerSnmp::Instance()->GetDftSNMPPara({{kIcmpProfileName, kSnmpV1}}, profiles, conn);
        });
    if (code == rc::kDiscNoDatabase) {
        EndDiscovery();
        return code;
    }
    if (code != rc::kOk) KIV_ERROR("AutoDiscMaster::DealWithOneDev>>GetDftSNMPPara fail! ret:%ld", code);
    if (!profiles.empty()) request.snmpPara = profiles.front().snmpPara;
    request.snmpPara.iVersion = kNoSnmp;

    const DevType* type = GetDevTypeByDevSysOID(kThirdPartyIcmpOid);
    if (!type) {
        KIV_ERROR("AutoDiscMaster::DealWithOneDev>>not find devtypeinfo by %s", kThirdPartyIcmpOid);
        return NotifyDiscResult(rc::kDiscNoType, request.strDevIP);
    }
    request.strSysOID = kThirdPartyIcmpOid;
    request.oDevTypeSet = {type->id};
    request.strDevName = result.spare_text3 = request.strDevIP;
    NotifyAutoDiscDevice(result);

    // In slices, so that a long pause does not hold up a stop.
    const std::chrono::milliseconds pause = std::chrono::seconds(KIVUtils::m_Disc_SleepTime);
    for (auto left = pause; left.count() > 0 && IsDiscovering(); left -= kAddressPause) {
        Clock::current().sleepFor(kAddressPause);
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
