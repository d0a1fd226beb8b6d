#include <arpa/inet.h>

#include <algorithm>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/CSnmpControl.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr const char* kSysServicesOid = "1.3.6.1.2.1.1.7.0";
constexpr const char* kIpForwardingOid = "1.3.6.1.2.1.4.1.0";
constexpr const char* kIpAdEntAddrColumn = "1.3.6.1.2.1.4.20.1.1";
constexpr const char* kIpAdEntNetMaskColumn = "1.3.6.1.2.1.4.20.1.3";
constexpr int32_t kForwarding = 1;
constexpr const char* kLoopback = "127.0.0.1";

SnmpRequest makeRequest(SnmpRequest::Kind kind, std::initializer_list<std::string_view> oids, const SnmpPara_C& para,
                        bool useContext) {
    SnmpRequest request{kind, {}};
    for (const std::string_view oid : oids) {
        request.varBinds.push_back({parseOid(oid)});
    }
    if (useContext && para.iVersion == kSnmpV3) {
        request.contextName = para.szContextName;
        request.contextEngineID = para.szContextID;
    }
    return request;
}

bool liesBelow(const Oid& oid, const Oid& column) {
    return oid.size() > column.size() && std::equal(column.begin(), column.end(), oid.begin());
}

}  // namespace

/// How one operation words the failures that all of them share. Each text is a format for the values named here.
struct CSnmpControl::Traces {
    const char* operation;
    const char* setUpFailed;    ///< the code
    const char* targetFailed;   ///< the address
    const char* requestFailed;  ///< the status of the answer
    const char* exception;
    const char* report;  ///< the report's text, the code

    template <typename... Values>
    void trace(const char* text, const Values&... values) const {
        KIV_ERROR("CSnmpControl::%s>>%s", operation, formatText(text, values...));
    }

    static Traces ofSysInfo(const char* operation) {
        return {operation,
                "InitV3Env error!!",
                "create SnmpTarget object error!!",
                "Get device SysInfo fail!",
                "Exception occured!",
                "errinfo:%s!"};
    }

    static Traces ofRouting(const char* operation, const char* requestFailed) {
        return {operation,     "InitV3Env error!!",   "create SnmpTarget object error!!",
                requestFailed, "Exception occured!!", "errinfo:%s, errcode:%ld"};
    }
};

int CSnmpControl::prepare(const Traces& traces, SnmpPara_C& para, SnmpTarget& target) {
    int status = 0;
    if (const int code = InitV3Env(status, para.iVersion); status != 0) {
        traces.trace(traces.setUpFailed, code);
        return code;
    }
    const int code = CreateSnmpTarget(para, target);
    if (code != rc::kOk) {
        traces.trace(traces.targetFailed, m_ip.ToString());
    }
    return code;
}

int CSnmpControl::exchange(const Traces& traces, const SnmpTarget& target, const SnmpRequest& request,
                           SnmpAnswer& answer) const {
    answer = session()->send(target, request);
    if (!answer.report.empty()) {
        traces.trace(traces.report, "Received a report pdu: " + answer.report, rc::kSnmpFailed);
    } else if (answer.status != 0) {
        traces.trace(traces.requestFailed, answer.status);
    }
    return answer.status == 0 ? rc::kOk : rc::kSnmpFailed;
}

/// One request, of whose answer the last object counts.
int CSnmpControl::requestValue(const Traces& traces, SnmpPara_C& para, const SnmpRequest& request, std::string& value) {
    const std::scoped_lock lock(m_mtxSnmp);
    SnmpTarget target;
    SnmpAnswer answer;
    if (const int code = prepare(traces, para, target); code != rc::kOk) {
        return code;
    }
    if (const int code = exchange(traces, target, request, answer); code != rc::kOk) {
        return code;
    }
    const SnmpVarBind& object = answer.varBinds.back();
    if (object.isException) {
        traces.trace(traces.exception);
        return rc::kSnmpFailed;
    }
    if (!object.value.empty()) {
        value = object.value;
    }
    return rc::kOk;
}

int CSnmpControl::GetSysObjectID(SnmpPara_C& para, std::string& sysObjectID, bool useContext) {
    constexpr Traces kTraces{"GetSysObjectID",
                             "InitV3Env fail! nRet:%ld",
                             "CreateSnmpTarget fail! IPaddr:%s",
                             "Get device SysOID fail, Error code is %d!",
                             "Exception occured!",
                             "Received a report pdu:%s!"};
    const SnmpRequest request = makeRequest(SnmpRequest::Kind::kGet, {kSysObjectIDOid}, para, useContext);
    const int code = requestValue(kTraces, para, request, sysObjectID);
    if (code == rc::kOk) {
        KIV_INFO("CSnmpControl::GetSysObjectID>> Get device SysOID success,Oid=%s,value=%s", kSysObjectIDOid,
                 sysObjectID);
    }
    return code;
}

int CSnmpControl::GetSysInfo(SnmpPara_C& para, const std::string& oid, std::string& value, bool useContext) {
    const SnmpRequest request = makeRequest(SnmpRequest::Kind::kGet, {oid}, para, useContext);
    return requestValue(Traces::ofSysInfo("GetSysInfo"), para, request, value);
}

int CSnmpControl::SetSysInfo(SnmpPara_C& para, const std::string& oid, const std::string& value, bool useContext) {
    SnmpRequest request = makeRequest(SnmpRequest::Kind::kSet, {oid}, para, useContext);
    request.varBinds.front().value = value;
    std::string echoed;
    return requestValue(Traces::ofSysInfo("SetSysInfo"), para, request, echoed);
}

bool CSnmpControl::IsRoute(const std::string& address, SnmpPara_C& para, std::vector<IPAddrSegment_C>& segments,
                           bool useContext) {
    const std::scoped_lock lock(m_mtxSnmp);
    const Traces traces = Traces::ofRouting("IsRoute", "Get device SYSSERVICE fail from mib!!");
    const SnmpRequest request =
        makeRequest(SnmpRequest::Kind::kGet, {kSysServicesOid, kIpForwardingOid}, para, useContext);
    std::string forwarding;
    return requestValue(traces, para, request, forwarding) == rc::kOk && toInt32(forwarding) == kForwarding &&
           GetDevIpAddrTable(address, para, segments, false) == rc::kOk;
}

int CSnmpControl::GetDevIpAddrTable(const std::string& address, SnmpPara_C& para,
                                    std::vector<IPAddrSegment_C>& segments, bool useContext) {
    const std::scoped_lock lock(m_mtxSnmp);
    const Traces traces = Traces::ofRouting("GetDevIpAddrTable", "Get device ipAddrTable fail from mib!!");
    SnmpTarget target;
    if (const int code = prepare(traces, para, target); code != rc::kOk) {
        return code;
    }
    SnmpRequest request =
        makeRequest(SnmpRequest::Kind::kGetNext, {kIpAdEntAddrColumn, kIpAdEntNetMaskColumn}, para, useContext);
    const Oid column = request.varBinds.front().oid;
    for (SnmpAnswer row; exchange(traces, target, request, row) == rc::kOk; request.varBinds = row.varBinds) {
        const SnmpVarBind& interface = row.varBinds.front();
        const std::string& mask = row.varBinds.back().value;
        if (interface.isException) {
            traces.trace(traces.exception);
            break;
        }
        // An agent that does not move on would be asked, and the lock held, for ever.
        if (interface.oid <= request.varBinds.front().oid) {
            traces.trace(traces.requestFailed);
            break;
        }
        if (!liesBelow(interface.oid, column)) {
            return rc::kOk;
        }
        if (interface.value != kLoopback && interface.value != address) {
            segments.push_back({interface.value, GetBroadcastAddr(interface.value, mask), mask});
        }
    }
    return rc::kSnmpFailed;
}

std::string CSnmpControl::GetBroadcastAddr(const std::string& address, const std::string& mask) {
    std::string broadcast;
    CKIVCommon::ZudCvtIPV4Ul2Dot(inet_addr(address.c_str()) | ~inet_addr(mask.c_str()), broadcast);
    return broadcast;
}

}  // namespace Oxelkiv
