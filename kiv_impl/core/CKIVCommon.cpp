/*
 * Merges attribute changes, hands the common settings to clients, builds the path of the SNMPv3
 * boot-counter file and forwards secrets and file ownership to the platform helpers. The methods
 * keep no state between calls and depend on no order among themselves.
 */
#include "kiv_impl/core/CKIVCommon.h"

#include <algorithm>
#include <shared_mutex>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVConfig.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/os/OxelCommonUtils.h"
#include "platform/os/Root.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

// The search covers `target` as it grows, so a name repeated in `source` is appended once: {a=1,
// b=2, a=3} laid over {b=0} gives {b=2, a=3}. An entry that is found keeps its place and takes
// only the new value.
void CKIVCommon::UnionAttrVec(const std::vector<ModifyAttr_C>& source, std::vector<ModifyAttr_C>& target) {
    for (const ModifyAttr_C& attr : source) {
        if (const auto found = std::ranges::find(target, attr.name, &ModifyAttr_C::name); found != target.end()) {
            found->value = attr.value;
        } else {
            target.push_back(attr);
        }
    }
}

int CKIVCommon::GetCommonCfg(ExtendParamSeq& entries) {
    try {
        const std::shared_lock lock(g_dataMutex);
        // Emptied before the settings are read, so that the early return below leaves no old
        // entries with the caller.
        entries.length(0);
        std::vector<ExtendInfo_C> records;
        if (const int result = KIVConfig().getCommonCfg(records); result != rc::kOk) {
            KIV_ERROR("NEMgrIntfImpl::GetCommonCfg>> getCommonCfg fail, errcode is %d", result);
            return result;
        }
        convertVectorToSeq(records, entries);
        return rc::kOk;
    } catch (...) {
        KIV_ERROR("NEMgrIntfImpl::GetCommonCfg>> !!!Unexpected exception!!!");
        // An exception during the conversion can leave the sequence partly filled.
        entries.length(0);
        return rc::kException;
    }
}

bool CKIVCommon::GetCountFileName(std::string& path) {
    const std::filesystem::path root = oxelRoot();
    if (root.empty()) {
        return false;
    }
    path = root / "etc/conf/kiv_snmpv3_boot_counter";
    return true;
}

void CKIVCommon::KIVEncryptPasswd(std::string_view plain, std::string& encrypted) {
    encrypted = OxelAESCipher::encrypt(plain);
}

void CKIVCommon::KIVDecryptPasswd(std::string_view encrypted, std::string& plain) {
    plain = OxelAESCipher::decrypt(encrypted);
}

int CKIVCommon::Oxelchown(const std::string& path) {
    return OxelCommonUtils::Oxelchown(path);
}

}  // namespace Oxelkiv
