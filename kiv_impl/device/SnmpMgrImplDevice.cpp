#include "kiv_impl/device/AutoDiscMaster.h"
#include "kiv_impl/device/COSPing.h"
#include "kiv_impl/device/CPingThreadMgr.h"
#include "kiv_impl/device/CSessionMgr.h"
#include "kiv_impl/device/CSnmpControl.h"
#include "kiv_impl/device/SnmpMgrImpl.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr int kImmediateEchoes = 4;
constexpr std::chrono::seconds kImmediateTimeout{1};

/// A device's name as it was read: where it is kept, and its value.
struct DeviceName {
    std::string oid;
    /// The device's own bytes, and what the extensions made of them.
    std::string asRead;
    std::string text;
};

int readDeviceName(const std::string& address, PlainSnmpPara& para, DeviceName& name) {
    std::string sysObjectID;
    const int code = AutoDiscMaster::GetDevSysInfo(kSysObjectIDOid, kSysObjectIDOid, address, kSysInfoObjectID, para,
                                                   sysObjectID, false);
    if (code != rc::kOk) {
        KIV_WARN("SnmpMgrImpl::GetDevInfo>>GetDevSysOID(%s) failed, nRet(%ld)!", address, code);
        return code;
    }
    name.oid = AutoDiscMaster::nameOidOf(sysObjectID);
    return AutoDiscMaster::GetDevSysInfo(sysObjectID, name.oid, address, kSysInfoName, para, name.text, true,
                                         &name.asRead);
}

int DoPingRemoteHosts(const std::string& address, SCmdResult_C& result) {
    const int code = COSPing::PingWithResult(address, result.lstOutput, kImmediateEchoes, kImmediateTimeout);
    if (code != rc::kOk) KIV_ERROR("SnmpMgrImpl::DoPingRemoteHosts>>Failed to init ping(%s), fail(%d).", address, code);
    return code;
}

int OnStartSession(const SCmdInfo_C& command) {
    const int code = CPingThreadMgr::Instance()->ActivePingWorker(command);
    if (code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::OnStartSession>>Failed to Active Ping Worker,SCmdSession(%s),nRet(%d)!",
                  SCmdSession::named(command).ToString(), code);
    }
    return code;
}

}  // namespace

int SnmpMgrImpl::testDevSnmpPara(const DevSnmpPara_C& device, const std::string& address) {
    PlainSnmpPara para(device.snmpPara);
    CSnmpControl control(address);
    if (const int code = para->iVersion == kSnmpV3 ? control.ResetEngineIDBoot(*para, true) : rc::kOk;
        code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::testDevSnmpPara>> ResetEngineIDBoot fail,ret = %ld", code);
    }
    DeviceName name;
    if (const int code = readDeviceName(address, para, name); code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::testDevSnmpPara>>get device:%s SysName fail, ret:%ld.", device.dn, code);
        return code;
    }
    if (const int code = control.SetSysInfo(*para, name.oid, name.asRead, true); code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::SetSnmpDevSysName>>set device sysname fail,ret:%ld.", code);
        KIV_ERROR("SnmpMgrImpl::testDevSnmpPara>>set device:%s SysName fail, ret:%ld.", device.dn, code);
        return rc::kInvalid;
    }
    return rc::kOk;
}

int SnmpMgrImpl::GetDevInfo(const SDevInfoPara_C& device, SDevInfo_C& info) {
    PlainSnmpPara para(device.snmpPara);
    DeviceName name;
    const int code = readDeviceName(device.ipaddr, para, name);
    info.devName = name.text;
    return code;
}

int SnmpMgrImpl::StartCmd(const SCmdInfo_C& command, SCmdResult_C& result) {
    if (!CZudIP(command.strCmdInfo).IsValid()) {
        KIV_ERROR("SnmpMgrImpl::StartCmd>>check DevIP(%s) is not valid", command.strCmdInfo);
        return rc::kInvalid;
    }
    int code = rc::kInvalid;
    if (command.eCmdType == kCmdImmediatePing) {
        code = DoPingRemoteHosts(command.strCmdInfo, result);
    } else if (command.eCmdType == kCmdContinuousPing || command.eCmdType == kCmdTracert) {
        code = OnStartSession(command);
    }
    if (code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::StartCmd>>execute commander fail,cmdType(%d) errocode: %ld", command.eCmdType, code);
    }
    return code;
}

int SnmpMgrImpl::StopCmd(const SCmdInfo_C& command) {
    CSessionMgr::Instance()->SetSessionWantRemoveStatus(command, SessionFlag::kStopWanted);
    return rc::kOk;
}

int SnmpMgrImpl::HandleSession(const SCmdInfo_C& command) {
    CSessionMgr::Instance()->ResetSessionOverTime(command);
    return rc::kOk;
}

}  // namespace Oxelkiv
