#include "kiv_impl/device/CSnmpControl.h"

#include <optional>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/device/CIPScopeIDManager.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/api/KIVUtility.h"
#include "platform/snmp/SnmpEngine.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr const char* kLocalEngineID = "ZudTopoDm";
constexpr const char* kDummyEngineID = "dummy";

/// Counts one more start of the local engine in the file, and returns the new count even if it cannot be saved.
uint32_t raiseBootCounter(const std::string& path) {
    uint32_t boots = 0;
    if (const int loaded = getBootCounter(path, kLocalEngineID, boots); loaded < kBootCounterNoEntry) {
        KIV_ERROR("CSnmpControl::InitV3Env>> Loading snmpEngineBoots counter fail!err=%d", loaded);
    }
    const int saved = saveBootCounter(path, kLocalEngineID, ++boots);
    const int chowned = CKIVCommon::Oxelchown(path);
    KIV_ERROR("CSnmpControl::InitV3Env>> Oxelchown return code:%d !", chowned);
    if (saved != kBootCounterOk) {
        KIV_ERROR(
            "CSnmpControl::InitV3Env>> Saving snmpEngineBoots counter fail!\t\t\t\t\t err=%d filename=%s engineID =%s "
            "snmpEngineBoots ",
            saved, path, kLocalEngineID);
    }
    return boots;
}

/// 0 when an SNMPv3 NE holds the engine ID.
int checkEngineIsManaged(const std::string& hexEngineID) {
    return withConnection("CSnmpControl::ResetEngineIDBoot", [&](SAPooledConnection& conn) {
        std::set<std::string> dns;
        const int holders = CDBManagerSnmp::Instance()->isSnmpEngineIDExist(hexEngineID, dns, conn);
        if (holders == CDBManagerSnmp::kLookupFailed) {
            return rc::kDatabase;
        }
        return holders == 0 ? rc::kUnknownAttribute : rc::kOk;
    });
}

}  // namespace

/// What the instances share, under the SNMP lock. Each family keeps its session once it has one, so that no other
/// program can take the port between two requests.
struct CSnmpControl::Environment {
    int instanceCount = 0;
    std::unique_ptr<SnmpSession> ipv4;
    std::unique_ptr<SnmpSession> ipv6;
    std::optional<SnmpEngine> engine;
};

CSnmpControl::Environment& CSnmpControl::environment() {
    static Environment shared;
    return shared;
}

CSnmpControl::CSnmpControl(const std::string& address)
    : m_ip(address), m_peerAddress(CIPScopeIDManager::Instance()->printWithZone(address)) {
    const std::scoped_lock lock(m_mtxSnmp);
    ++environment().instanceCount;
}

CSnmpControl::~CSnmpControl() {
    const std::scoped_lock lock(m_mtxSnmp);
    if (--environment().instanceCount == 0) {
        FiniV3Env();
    }
}

std::unique_ptr<SnmpSession>& CSnmpControl::session() const {
    return m_ip.Type() == CZudIP::kIPv6 ? environment().ipv6 : environment().ipv4;
}

int CSnmpControl::InitV3Env(int& status, int32_t version) {
    const std::scoped_lock lock(m_mtxSnmp);
    status = 0;
    if (!session()) {
        const bool isFirst = !environment().ipv4 && !environment().ipv6;
        const bool isIPv6 = m_ip.Type() == CZudIP::kIPv6;
        if (isIPv6) {
            KIV_INFO("CSnmpControl::InitV3Env>>%s:create SNMP IPV6!", isFirst ? "Init" : "Switch");
        }
        session() = SnmpSession::open(kLocalPort, isIPv6, status);
        if (!session()) {
            KIV_ERROR("CSnmpControl::InitV3Env>>create Snmp %s fail!", isFirst ? "obj" : "obj2");
            return isFirst ? rc::kSnmpNoSession : rc::kSnmpFailed;
        }
    }
    return environment().engine ? rc::kOk : createEngine(version);
}

int CSnmpControl::createEngine(int32_t version) {
    if (version != kSnmpV3) {
        environment().engine.emplace(kDummyEngineID, 0);
        return rc::kOk;
    }
    std::string path;
    if (!CKIVCommon::GetCountFileName(path)) {
        KIV_ERROR("CSnmpControl::InitV3Env>> get OXEL env fail!");
        return rc::kSnmpNoSession;
    }
    environment().engine.emplace(kLocalEngineID, raiseBootCounter(path));
    return rc::kOk;
}

void CSnmpControl::FiniV3Env() {
    const std::scoped_lock lock(m_mtxSnmp);
    environment().engine.reset();
    environment().ipv4.reset();
    environment().ipv6.reset();
}

SnmpPeer CSnmpControl::peerOf(const SnmpPara_C& para) const {
    return {m_peerAddress, static_cast<uint16_t>(para.iPort), std::chrono::seconds(para.iTimeout), para.iRetries};
}

int CSnmpControl::CreateSnmpTarget(SnmpPara_C& para, SnmpTarget& target) const {
    const std::scoped_lock lock(m_mtxSnmp);
    if (para.iVersion == kSnmpV1 || para.iVersion == kSnmpV2c) {
        target.readCommunity = para.szGetCommunity;
        target.writeCommunity = para.szSetCommunity;
    } else if (para.iVersion == kSnmpV3) {
        if (const int code = session()->OXELGetEngineID(peerOf(para), para.szEngineID); code != 0) {
            KIV_ERROR("CSnmpControl::CreateSnmpTarget>>OXELGetEngineID fail, ret:%ld.", code);
            return rc::kSnmpV3SetupFailed;
        }
        auto user =
            SnmpUser::create(para.szDevstrUserName, para.iAuthProto, para.szAuthPwd, para.iPrivProto, para.szPrivPwd);
        if (!user) {
            KIV_ERROR("CSnmpControl::CreateSnmpTarget>>OXELSnmpv3AddUser fail, ret:%ld.", rc::kSnmpV3SetupFailed);
            return rc::kSnmpV3SetupFailed;
        }
        target.engineID = para.szEngineID;
        target.user = std::move(*user);
    } else {
        KIV_ERROR("CSnmpControl::CreateSnmpTarget>>not support snmp version!:%ld.", para.iVersion);
        return rc::kFailed;
    }
    target.peer = peerOf(para);
    target.version = static_cast<SnmpVersion>(para.iVersion);
    return rc::kOk;
}

int CSnmpControl::ResetEngineIDBoot(SnmpPara_C& para, bool skipCheck) {
    const std::scoped_lock lock(m_mtxSnmp);
    int status = 0;
    if (const int code = InitV3Env(status, kSnmpV3); status != 0) {
        KIV_ERROR("CSnmpControl::ResetEngineIDBoot>>InitV3Env error,ret = %d!", code);
        return rc::kFailed;
    }
    if (const int code = session()->OXELGetEngineID(peerOf(para), para.szEngineID); code != 0) {
        KIV_ERROR("CSnmpControl::ResetEngineIDBoot>>OXELGetEngineID fail, ret = %d.", code);
        return rc::kFailed;
    }
    const std::string hexEngineID = KIVUtility::ConvertStringToHexString(para.szEngineID);
    if (const int code = skipCheck ? rc::kOk : checkEngineIsManaged(hexEngineID); code != rc::kOk) {
        return code;
    }
    RemoveEngineID(para.szEngineID);
    KIV_ERROR("CSnmpControl::ResetEngineIDBoot>>remove boot time, ret = %d, EngineID(%s)", rc::kOk, hexEngineID);
    return rc::kOk;
}

bool CSnmpControl::RemoveEngineID(const std::string& engineID) {
    const std::scoped_lock lock(m_mtxSnmp);
    std::optional<SnmpEngine>& engine = environment().engine;
    if (engine) {
        engine->removeEngineID(engineID);
    }
    return engine.has_value();
}

}  // namespace Oxelkiv
