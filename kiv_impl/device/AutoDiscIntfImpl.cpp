#include "kiv_impl/device/AutoDiscIntfImpl.h"

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/AutoDiscMgrImpl.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/device/DiscoveryConnection.h"
#include "kiv_impl/device/RequestSecrets.h"
#include "kiv_impl/device/TracedRequest.h"

namespace Oxelkiv {
namespace {

int decryptProfiles(const char* operation, AutoDiscovParam_C& request) {
    return decryptEach(operation, request.DefaultSnmpParaVec, decryptProfile, [](const DefaultSnmpPara_C&, int) {});
}

/// Engine IDs, which are hex, in lower case, so that they compare and are stored alike; a secret in another form than
/// the internal one refuses the request.
int takeProfiles(const char* operation, AutoDiscovParam_C& request) {
    for (DefaultSnmpPara_C& profile : request.DefaultSnmpParaVec)
        profile.snmpPara.szEngineID = lowerCase(profile.snmpPara.szEngineID);
    const auto isInternal = [](const DefaultSnmpPara_C& profile) {
        return checkInternalForm(KIVUtils::hasInternalSecrets(profile.snmpPara));
    };
    return decryptEach(operation, request.DefaultSnmpParaVec, isInternal, [](const DefaultSnmpPara_C&, int) {});
}

}  // namespace

int AutoDiscIntfImpl::StartAutoDisc(int32_t userID, const AutoDiscovParam& request) const {
    constexpr const char* kOperation = "AutoDiscIntfImpl::StartAutoDisc";
    return serveTraced(kOperation, [&] {
        auto record = toRecord<AutoDiscovParam_C>(request);
        if (const int code = takeProfiles(kOperation, record); code != rc::kOk) return code;
        return AutoDiscMgrImpl::Instance()->StartAutoDisc(userID, record);
    });
}

int AutoDiscIntfImpl::StartAutoDiscRSA(int32_t userID, const AutoDiscovParam& request) const {
    auto record = toRecord<AutoDiscovParam_C>(request);
    const int code = decryptProfiles("AutoDiscIntfImpl::StartAutoDiscRSA", record);
    return code == rc::kOk ? StartAutoDisc(userID, toIDL(record)) : code;
}

int AutoDiscIntfImpl::StopAutoDisc(int32_t userID) const {
    return serveTraced("AutoDiscIntfImpl::StopAutoDisc", [&] {
        AutoDiscMgrImpl::StopAutoDisc(userID);
        return rc::kOk;
    });
}

int AutoDiscIntfImpl::SetAutoDiscCfg(int32_t userID, const AutoDiscCfgPara& configuration) const {
    const auto store = [&] {
        return AutoDiscMgrImpl::SetAutoDiscCfg(userID, toRecord<AutoDiscCfgPara_C>(configuration));
    };
    return serveTraced("AutoDiscIntfImpl::SetAutoDiscCfg", store, " retcode=");
}

int AutoDiscIntfImpl::StartPeriodAutoDisc(int32_t /*userID*/) const {
    return serveTraced("AutoDiscIntfImpl::StartPeriodAutoDisc",
                       [] { return AutoDiscMgrImpl::Instance()->StartPeriodAutoDisc(); });
}

int AutoDiscIntfImpl::StopPeriodAutoDisc(int32_t userID) const {
    return serveTraced("AutoDiscIntfImpl::StopPeriodAutoDisc", [&] {
        AutoDiscMgrImpl::StopPeriodAutoDisc(userID);
        return rc::kOk;
    });
}

int AutoDiscIntfImpl::SetPeriodAutoDiscCfg(const SecurityToken& token, int32_t userID,
                                           const AutoDiscovInfo& settings) const {
    constexpr const char* kOperation = "AutoDiscIntfImpl::SetPeriodAutoDiscCfg";
    const auto store = [&] {
        auto record = toRecord<AutoDiscovInfo_C>(settings);
        if (const int code = takeProfiles(kOperation, record.oParam); code != rc::kOk) return code;
        return AutoDiscMgrImpl::Instance()->SetPeriodAutoDiscCfg(token, userID, std::move(record));
    };
    return serveTraced(kOperation, store, "retcode=");
}

int AutoDiscIntfImpl::SetPeriodAutoDiscCfgRSA(const SecurityToken& token, int32_t userID,
                                              const AutoDiscovInfo& settings) const {
    auto record = toRecord<AutoDiscovInfo_C>(settings);
    const int code = decryptProfiles("AutoDiscIntfImpl::SetPeriodAutoDiscCfgRSA", record.oParam);
    return code == rc::kOk ? SetPeriodAutoDiscCfg(token, userID, toIDL(record)) : code;
}

int AutoDiscIntfImpl::ReceiveAutoCreateResult(const AutoCreateResult& report) const {
    const auto relay = [&] { return AutoDiscMgrImpl::ReceiveAutoCreateResult(toRecord<AutoCreateResult_C>(report)); };
    return serveTraced("AutoDiscIntfImpl::ReceiveAutoCreateResult", relay, "retcode=");
}

int AutoDiscIntfImpl::GetPeriodAppparam(AutoDiscovInfo& settings, const SecretKey& key) const {
    settings = {};
    return serveRequest("AutoDiscIntfImpl::GetPeriodAppparam", [&] {
        AutoDiscovInfo_C stored;
        int code = withDiscoveryConnection("AutoDiscIntfImpl::GetPeriodAppparam", rc::kDiscNoDatabase, [&](auto& conn) {
            return CDBManagerAutoDisc::Instance()->GetPeriodAutoDiscPara(stored, conn);
        });
        if (code != rc::kOk) {
            KIV_ERROR(" AutoDiscIntfImpl::GetPeriodAppparam>>GetPeriodAutoDiscPara failed! errorCode is %ld", code);
            return code;
        }
        code = KIVUtils::EncryptSNMPInfo(stored.oParam.DefaultSnmpParaVec, key);
        if (code == rc::kOk) toInterface(stored, settings);
        return code;
    });
}

}  // namespace Oxelkiv
