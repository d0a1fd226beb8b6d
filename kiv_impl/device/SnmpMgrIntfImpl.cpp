#include "kiv_impl/device/SnmpMgrIntfImpl.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/CZudIP.h"
#include "kiv_impl/device/KIVRequestImpl.h"
#include "kiv_impl/device/ProfileKey.h"
#include "kiv_impl/device/RequestSecrets.h"
#include "kiv_impl/device/SnmpMgrImpl.h"
#include "kiv_impl/device/TracedRequest.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/api/KIVAPI.h"
#include "platform/cipher/OxelRSACipher.h"

namespace Oxelkiv {
namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

/// Turns one secret from a transport form into the internal form.
using Decrypt = std::function<int(std::string&)>;

/// The changes with every attribute name in the spelling of `kind`, which all later steps rely on, and every number
/// as `table` keeps it, so that the event tells what is stored; a number that its column cannot hold is left for the
/// checks to refuse.
template <class Change, class Sequence>
std::vector<Change> canonicalChanges(const Sequence& sequence, int kind, std::string_view table) {
    std::vector<Change> changes = toVector<Change>(sequence);
    for (Change& change : changes) {
        for (ModifyAttr_C& attr : change.attrs) attr.name = CFieldAndBit::getFieldName(attr.name, kind);
        keepStoredNumbers(change.attrs, table, OutOfRange::kLeave);
    }
    return changes;
}

/// The changes of device parameters with canonical names, and with engine IDs, which are hex, in lower case, so that
/// they compare and are stored alike.
std::vector<ModifyInfo_C> deviceChanges(const ModifyInfoSeq& sequence) {
    std::vector<ModifyInfo_C> changes = canonicalChanges<ModifyInfo_C>(sequence, objtype::kDevSnmp, kDevSnmpTable);
    for (ModifyInfo_C& change : changes) {
        for (ModifyAttr_C& attr : change.attrs) {
            if (attr.name == "szEngineID") attr.value = lowerCase(attr.value);
        }
    }
    return changes;
}

/// Names in `refused` the first change that brings a secret in another form than the internal one.
int refuseOtherForms(const char* operation, std::vector<ModifyInfo_C>& changes, std::vector<ResultDesc_C>& refused) {
    const auto isInternal = [](const ModifyAttr_C& attr) {
        return !KIVUtils::isSecretAttr(attr.name) || KIVUtils::isInternalForm(attr.value);
    };
    return decryptEach(
        operation, changes,
        [&](const ModifyInfo_C& change) { return checkInternalForm(std::ranges::all_of(change.attrs, isInternal)); },
        [&](const ModifyInfo_C& change, int code) {
            refused.push_back({change.dn, code});
        });
}

/// Decrypts the secrets among the attributes, up to the first that fails.
int DecryptSNMPInfo(std::vector<ModifyAttr_C>& attrs, const Decrypt& decrypt) {
    for (ModifyAttr_C& attr : attrs) {
        if (const int code = KIVUtils::isSecretAttr(attr.name) ? decrypt(attr.value) : rc::kOk; code != rc::kOk) {
            return code;
        }
    }
    return rc::kOk;
}

/// Fills `decrypted`, or names the first change whose secret cannot be read in `results`.
int decryptChanges(const char* operation, const ModifyInfoSeq& encrypted, const Decrypt& decrypt,
                   ModifyInfoSeq& decrypted, ResultDescSeq& results) {
    auto changes = canonicalChanges<ModifyInfo_C>(encrypted, objtype::kDevSnmp, kDevSnmpTable);
    const int code = decryptEach(
        operation, changes, [&](ModifyInfo_C& change) { return DecryptSNMPInfo(change.attrs, decrypt); },
        [&](const ModifyInfo_C& change, int refusal) {
            convertVectorToSeq(std::vector<ResultDesc_C>{{change.dn, refusal}}, results);
        });
    if (code == rc::kOk) convertVectorToSeq(changes, decrypted);
    return code;
}

/// Refuses the item whose secret cannot be read, and only that one.
auto refuseInto(std::vector<ResultDefaultSnmp_C>& refused) {
    return [&refused](const auto& item, int code) { refused.push_back(refusalOf(item, code)); };
}

/// Hands records out with their secrets under the caller's key; none when the key is unusable.
template <class Record, class Sequence>
int deliverEncrypted(std::vector<Record>& records, const SecretKey& key, Sequence& out) {
    const int code = KIVUtils::EncryptSNMPInfo(records, key);
    if (code == rc::kOk) convertVectorToSeq(records, out);
    return code;
}

int findDeviceAddress(const std::string& dn, std::string& address) {
    if (const int code = SnmpMgrImpl::getDevIP(dn, address); code != rc::kOk) {
        KIV_ERROR("SnmpMgrIntfImpl::testDevSnmpPara>>get device:%s IP fail, ret:%ld.", dn, code);
        return code;
    }
    if (!CZudIP(address).IsValid()) {
        KIV_ERROR("SnmpMgrIntfImpl::testDevSnmpPara>>get device:%s IP(%s) is invalid", dn, address);
        return rc::kInvalid;
    }
    KIV_INFO("SnmpMgrIntfImpl::TestDevSnmpPara>> get device:%s, IP:%s", dn, address);
    return rc::kOk;
}

}  // namespace

int SnmpMgrIntfImpl::ModifyDevSnmpPara(int32_t /*userID*/, const std::string& tokenText, const ModifyInfoSeq& changes,
                                       ResultDescSeq& results) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::ModifyDevSnmpPara";
    return serveChange(kOperation, results, [&] {
        if (changes.length() == 0) {
            KIV_INFO("SnmpMgrIntfImpl::ModifyDevSnmpPara>>no DevSnmpPara to be modified!");
            return rc::kOk;
        }
        std::vector<ModifyInfo_C> records = deviceChanges(changes);
        std::vector<ResultDesc_C> refused;
        int code = refuseOtherForms(kOperation, records, refused);
        SecurityToken token;
        KIVAPI::ConvertTokenType(tokenText, token);
        if (code == rc::kOk) code = SnmpMgrImpl::modifyDevSnmpPara(token.user.in(), records, refused);
        convertVectorToSeq(refused, results);
        return code;
    });
}

int SnmpMgrIntfImpl::checkModification(const char* operation, const std::string& tokenText,
                                       const ModifyInfoSeq& changes, ResultDescSeq& results, int32_t checkFlag) const {
    results.length(0);
    SecurityToken token;
    KIVAPI::ConvertTokenType(tokenText, token);
    if (!isChecked(token, checkFlag)) return rc::kOk;
    if (exceeds(operation, changes.length(), kMaxChangeBatch)) return rc::kTooManyObjects;
    DNVec dns;
    for (CORBA::ULong i = 0; i < changes.length(); ++i) dns.emplace_back(changes[i].dn);
    const std::shared_lock lock(g_intfMutex);
    const int code = checkNEAccessBatch(token, dns, results);
    if (code != rc::kOk) KIV_ERROR("%s>checkNEAccessBatch failed, retcode=%ld", operation, code);
    return code;
}

int SnmpMgrIntfImpl::ModifyDevSnmpParaRSA(int32_t userID, const std::string& tokenText, const ModifyInfoSeq& changes,
                                          ResultDescSeq& results, int32_t checkFlag) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::ModifyDevSnmpParaRSA";
    ModifyInfoSeq decrypted;
    int code = checkModification(kOperation, tokenText, changes, results, checkFlag);
    if (code == rc::kOk) code = decryptChanges(kOperation, changes, KIVUtils::KIVDecrypt, decrypted, results);
    return code == rc::kOk ? ModifyDevSnmpPara(userID, tokenText, decrypted, results) : code;
}

int SnmpMgrIntfImpl::ModifyDevSnmpParaAES(int32_t userID, const std::string& tokenText, const ModifyInfoSeq& changes,
                                          const SecretKey& key, ResultDescSeq& results, int32_t checkFlag) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::ModifyDevSnmpParaAES";
    if (const int code = checkModification(kOperation, tokenText, changes, results, checkFlag); code != rc::kOk) {
        return code;
    }
    SecretText callerKey;
    if (OxelRSACipher::decryptWithRSAPrivateKey({key.get_buffer(), key.length()}, callerKey) != 0) {
        KIV_ERROR("%s>>the caller's key is empty or cannot be decrypted!", kOperation);
        return rc::kFailed;
    }
    const auto decrypt = [&](std::string& value) { return KIVUtils::KIVDecryptAES(value, callerKey.text()); };
    ModifyInfoSeq decrypted;
    const int code = decryptChanges(kOperation, changes, decrypt, decrypted, results);
    callerKey.reset();
    return code == rc::kOk ? ModifyDevSnmpPara(userID, tokenText, decrypted, results) : code;
}

int SnmpMgrIntfImpl::QueryDevSnmp(const DNSeq& dns, DevSnmpParaSeq& devices) const {
    return serveRequest("SnmpMgrIntfImpl::QueryDevSnmp", devices, [&] {
        std::vector<DevSnmpPara_C> rows;
        const int code = SnmpMgrImpl::queryDevSnmp(toVector<std::string>(dns), rows);
        convertVectorToSeq(rows, devices);
        KIV_INFO("SnmpMgrIntfImpl::QueryDevSnmp>> ret=%ld, result size=%ld", code, rows.size());
        return code;
    });
}

int SnmpMgrIntfImpl::QueryDevSnmpInfo(const DNSeq& dns, const TypeIDSeq& excludedTypes, const TypeIDSeq& versions,
                                      uint32_t& count, DevSnmpParaSeqforDS& devices, int64_t& iterator,
                                      const SecretKey& key, bool countOnly) const {
    iterator = kNoIterator;
    return serveRequest("SnmpMgrIntfImpl::QueryDevSnmpInfo", devices, [&] {
        std::vector<DevSnmpParaDS_C> page;
        IteratorHandle handle = kNoIterator;
        int code =
            SnmpMgrImpl::Instance()->queryDevSnmpInfo(toVector<std::string>(dns), toVector<int32_t>(excludedTypes),
                                                      toVector<int32_t>(versions), count, page, handle, countOnly);
        if (code != rc::kOk) {
            KIV_ERROR("SnmpMgrIntfImpl::QueryDevSnmpInfo>> QueryDevSnmpInfo fail: %ld", code);
        } else if (countOnly) {
            count = static_cast<uint32_t>(handle);
        } else {
            code = deliverEncrypted(page, key, devices);
            if (code == rc::kOk) iterator = handle;
        }
        return code;
    });
}

int SnmpMgrIntfImpl::QueryDevSnmpInfoNext(uint32_t count, DevSnmpParaSeqforDS& devices, int64_t& iterator,
                                          const SecretKey& key) const {
    return serveRequest("SnmpMgrIntfImpl::QueryDevSnmpInfoNext", devices, [&] {
        std::vector<DevSnmpParaDS_C> page;
        IteratorHandle handle = iterator;
        const int code = SnmpMgrImpl::Instance()->getSnmpInfoNextLocked(count, page, handle);
        iterator = handle;
        if (code != rc::kOk) {
            KIV_ERROR("SnmpMgrIntfImpl::QueryDevSnmpInfoNext>> QueryDevSnmpInfoNext fail: %ld", code);
            return code;
        }
        KIV_DETAIL("SnmpMgrIntfImpl::QueryDevSnmpInfoNext>>size: %ld, iter: %ld", page.size(), handle);
        return deliverEncrypted(page, key, devices);
    });
}

int SnmpMgrIntfImpl::TestDevSnmpPara(const SecurityToken& token, const DevSnmpPara& device, int32_t checkFlag) const {
    return serveRequest("SnmpMgrIntfImpl::TestDevSnmpPara", [&] {
        auto record = toRecord<DevSnmpPara_C>(device);
        if (const int code = KIVUtils::DecryptSNMPInfo(record.snmpPara); code != rc::kOk) {
            return decryptionFailed("SnmpMgrIntfImpl::testDevSnmpPara", code);
        }
        if (isChecked(token, checkFlag)) {
            const std::shared_lock lock(g_intfMutex);
            DNSet refused;
            if (const int code = checkNEAccess(token, {record.dn}, refused); code != rc::kOk || !refused.empty()) {
                KIV_ERROR(
                    "SnmpMgrIntfImpl::TestDevSnmpPara>CheckManageDomain error or cannot access the objects, "
                    "retcode=%ld",
                    code);
                return rc::kAccessDenied;
            }
        }
        std::string address;
        if (const int code = findDeviceAddress(record.dn, address); code != rc::kOk) return code;
        const int code = SnmpMgrImpl::testDevSnmpPara(record, address);
        KIV_INFO("SnmpMgrIntfImpl::TestDevSnmpPara>> ret=%ld", code);
        return code;
    });
}

int SnmpMgrIntfImpl::GetDevInfo(const SDevInfoPara& device, SDevInfo& info) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::GetDevInfo";
    info = {};
    return serveTraced(kOperation, [&] {
        auto record = toRecord<SDevInfoPara_C>(device);
        if (const int code = KIVUtils::DecryptSNMPInfo(record.snmpPara); code != rc::kOk) {
            return decryptionFailed(kOperation, code);
        }
        SDevInfo_C answer;
        const int code = SnmpMgrImpl::GetDevInfo(record, answer);
        toInterface(answer, info);
        return code;
    });
}

int SnmpMgrIntfImpl::QueryDftSnmpInfo(int32_t userID, DefaultSnmpParaSeq& profiles, const SecretKey& key) const {
    return serveRequest("SnmpMgrIntfImpl::QueryDftSnmpInfo", profiles, [&] {
        std::vector<DefaultSnmpPara_C> visible;
        const int code = SnmpMgrImpl::queryDftSnmpInfo(userID, KIVRequestImpl::isInAdminGroups(userID), visible);
        if (code != rc::kOk) {
            KIV_ERROR("SnmpMgrIntfImpl::QueryDftSnmpInfo>> QueryDftSnmpInfo fail: %ld", code);
            return code;
        }
        KIV_DETAIL("SnmpMgrIntfImpl::QueryDftSnmpInfo>>size: %ld", visible.size());
        return deliverEncrypted(visible, key, profiles);
    });
}

/// The frame of a change of profiles: `change(refused)` runs for a batch that is neither empty nor too long.
template <class Items, class Change>
int SnmpMgrIntfImpl::serveProfileChange(const char* operation, const char* verb, size_t limit, const Items& items,
                                        ResultDefaultSnmpSeq& results, Change change) {
    return serveRequest(operation, results, [&] {
        const std::unique_lock lock(g_dftSnmpMutex);
        if (items.length() == 0) {
            KIV_INFO("%s>>no DefaultSnmp to be %s!", operation, verb);
            return rc::kOk;
        }
        if (exceeds(operation, items.length(), limit)) return rc::kTooManyObjects;
        std::vector<ResultDefaultSnmp_C> refused;
        const int code = change(refused);
        convertVectorToSeq(refused, results);
        KIV_INFO("%s>> ret=%ld, fail size=%ld", operation, code, refused.size());
        return code;
    });
}

int SnmpMgrIntfImpl::AddDefaultSnmpPara(int32_t userID, const DefaultSnmpParaSeq& profiles,
                                        ResultDefaultSnmpSeq& results) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::AddDefaultSnmpPara";
    return serveProfileChange(kOperation, "added", kNoLimit, profiles, results, [&](auto& refused) {
        auto records = toVector<DefaultSnmpPara_C>(profiles);
        if (const int code = decryptEach(kOperation, records, decryptProfile, refuseInto(refused)); code != rc::kOk) {
            return code;
        }
        return SnmpMgrImpl::addDefaultSnmpPara(userID, records, refused);
    });
}

int SnmpMgrIntfImpl::DeleteDefaultSnmpPara(int32_t userID, const DefaultSnmpParaKeySeq& keys,
                                           ResultDefaultSnmpSeq& results) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::DeleteDefaultSnmpPara";
    return serveProfileChange(kOperation, "deleted", kMaxChangeBatch, keys, results, [&](auto& refused) {
        return SnmpMgrImpl::deleteDefaultSnmpPara(userID, KIVRequestImpl::isInAdminGroups(userID),
                                                  toVector<DefaultSnmpParaKey_C>(keys), refused);
    });
}

int SnmpMgrIntfImpl::ModifyDefaultSnmpPara(int32_t userID, const ModifyDefaultSnmpSeq& changes,
                                           ResultDefaultSnmpSeq& results) const {
    constexpr const char* kOperation = "SnmpMgrIntfImpl::ModifyDefaultSnmpPara";
    return serveProfileChange(kOperation, "modified", kMaxChangeBatch, changes, results, [&](auto& refused) {
        auto records = canonicalChanges<ModifyDefaultSnmp_C>(changes, objtype::kDefaultSnmp, kDftSnmpTable);
        const auto decrypt = [](ModifyDefaultSnmp_C& change) {
            return DecryptSNMPInfo(change.attrs, KIVUtils::KIVDecrypt);
        };
        if (const int code = decryptEach(kOperation, records, decrypt, refuseInto(refused)); code != rc::kOk) {
            return code;
        }
        return SnmpMgrImpl::modifyDefaultSnmpPara(userID, KIVRequestImpl::isInAdminGroups(userID), records, refused);
    });
}

int SnmpMgrIntfImpl::StartCmd(const SCmdInfo& command, SCmdResult& output) const {
    output = {};
    return serveTraced("SnmpMgrIntfImpl::StartCmd", [&] {
        SCmdResult_C result;
        const int code = SnmpMgrImpl::StartCmd(toRecord<SCmdInfo_C>(command), result);
        toInterface(result, output);
        return code;
    });
}

int SnmpMgrIntfImpl::StopCmd(const SCmdInfo& command) const {
    return serveTraced("SnmpMgrIntfImpl::StopCmd", [&] { return SnmpMgrImpl::StopCmd(toRecord<SCmdInfo_C>(command)); });
}

int SnmpMgrIntfImpl::HandleSession(const SCmdInfo& command) const {
    return serveTraced("SnmpMgrIntfImpl::HandleSession",
                       [&] { return SnmpMgrImpl::HandleSession(toRecord<SCmdInfo_C>(command)); });
}

}  // namespace Oxelkiv
