#include <map>
#include <optional>

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/KIVConfig.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/device/ProfileKey.h"
#include "kiv_impl/device/SnmpAttrChecks.h"
#include "kiv_impl/device/SnmpMgrImpl.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/os/RWMutex.h"

namespace Oxelkiv {
namespace {

/// The owner of the profiles that belong to everybody.
constexpr int32_t kEverybody = 0;

/// Guards the profile table. Taken after `SnmpMgrIntfImpl::g_dftSnmpMutex` and before a pooled connection.
RWMutex g_dftSnmpDataMutex;

bool mayTouchAll(bool isAdministrator) {
    return isAdministrator || KIVConfig().IsDispAllSnmpModule();
}

/// The profiles as they will be when the items accepted so far are written: who owns which key. The caller holds
/// `g_dftSnmpDataMutex` for writing.
class ProfileOwners {
public:
    explicit ProfileOwners(SAPooledConnection& conn) : m_conn(conn) {}

    /// Nothing when there is no such profile.
    std::optional<int32_t> ownerOf(const DefaultSnmpParaKey_C& key) const {
        if (const auto changed = m_changed.find({key.szProfileName, key.iVersion}); changed != m_changed.end()) {
            return changed->second;
        }
        int32_t owner = 0;
        const bool found = CDBManagerSnmp::Instance()->getDftSnmpParaUserID(key, m_conn, owner) == rc::kOk;
        return found ? std::optional(owner) : std::nullopt;
    }

    /// 0 when a profile may take this key, else `rc::kEmptyLabel` or `rc::kProfileExists`.
    int checkNewKey(const DefaultSnmpParaKey_C& key) const {
        if (trimmed(key.szProfileName).empty()) {
            KIV_ERROR("SnmpMgrImpl::checkDefaultSnmpPara>>label is empty,add to db fail!");
            return rc::kEmptyLabel;
        }
        const auto changed = m_changed.find({key.szProfileName, key.iVersion});
        if (changed != m_changed.end() ? changed->second.has_value()
                                       : CDBManagerSnmp::Instance()->isDftSnmpExist(key, m_conn)) {
            KIV_WARN("SnmpMgrImpl::checkDefaultSnmpPara>> DftSnmp is Exist!");
            return rc::kProfileExists;
        }
        return rc::kOk;
    }

    /// 0 when the user may delete or change the profile, else `rc::kNoSuchProfile` or `rc::kForeignProfile`.
    int checkAccess(const char* operation, const DefaultSnmpParaKey_C& key, int32_t userID, bool mayTouchAll) const {
        const std::optional<int32_t> owner = ownerOf(key);
        if (owner && (mayTouchAll || owner == userID || owner == kEverybody)) return rc::kOk;
        KIV_ERROR("%s>>name:%s,version:%d %s!", operation, key.szProfileName, key.iVersion,
                  owner ? "user cannot access" : "is not exist");
        return owner ? rc::kForeignProfile : rc::kNoSuchProfile;
    }

    void set(const DefaultSnmpParaKey_C& key, std::optional<int32_t> owner) {
        m_changed[{key.szProfileName, key.iVersion}] = owner;
    }

private:
    SAPooledConnection& m_conn;
    std::map<std::pair<std::string, int32_t>, std::optional<int32_t>> m_changed;
};

/// What differs between adding, deleting and changing profiles, apart from their checks.
template <class Item>
struct ProfileChange {
    const char* operation;
    int (CDBManagerSnmp::*write)(const std::vector<Item>&, SAPooledConnection&) const;
    int (*announce)(const std::vector<Item>&);
    /// Traces: of the failed write's code, of a batch refused whole, and of the counts and the result.
    const char* writeFailed;
    const char* allRefused;
    const char* done;
};

/// Writes and announces the items for which `check(item, owners)` gives 0. Device parameters have a frame of their own
/// (`checkAndWrite`): a read that fails in their checks ends the batch, and their changes are audited.
template <class Item, class Check>
int changeProfiles(const ProfileChange<Item>& change, const std::vector<Item>& items,
                   std::vector<ResultDefaultSnmp_C>& refused, Check check) {
    const std::unique_lock lock(g_dftSnmpDataMutex);
    std::vector<Item> accepted;
    const int code = withConnection(change.operation, [&](SAPooledConnection& conn) {
        ProfileOwners owners(conn);
        for (const Item& item : items) {
            if (const int verdict = check(item, owners); verdict == rc::kOk) {
                accepted.push_back(item);
            } else {
                refused.push_back(refusalOf(item, verdict));
            }
        }
        const int written = inTransaction(change.operation, conn,
                                          [&] { return (CDBManagerSnmp::Instance()->*change.write)(accepted, conn); });
        if (written != rc::kOk) KIV_ERROR(change.writeFailed, written);
        return written;
    });
    if (code != rc::kOk) return code;

    const size_t refusedCount = items.size() - accepted.size();
    if (refusedCount > 0 && accepted.empty()) {
        KIV_ERROR(change.allRefused);
        return rc::kFailed;
    }
    if (const int sent = change.announce(accepted); sent != rc::kOk) {
        KIV_ERROR("%s>>send event fail,ret:%ld.", change.operation, sent);
    }
    const int result = refusedCount > 0 ? rc::kPartial : rc::kOk;
    KIV_INFO(change.done, accepted.size(), refusedCount, result);
    return result;
}

bool checkDftSNMPItems(const DefaultSnmpPara_C& profile) {
    std::vector<ModifyAttr_C> texts{{"szProfileName", profile.szProfileName}};
    for (const SnmpColumn& column : profileSnmpColumns()) {
        if (column.text) texts.push_back({std::string(column.name), profile.snmpPara.*column.text});
    }
    return fitSnmpColumns("checkDftSNMPItems", kDftSnmpTable, texts, profile.snmpPara.iVersion == kSnmpV3);
}

int checkDefaultSnmpPara(int32_t userID, const DefaultSnmpPara_C& profile, ProfileOwners& owners) {
    if (profile.iUserID != userID || userID == kEverybody) {
        KIV_ERROR("SnmpMgrImpl::checkDefaultSnmpPara>>iLoginUserID(%d) is not same with userid(%d)!", userID,
                  profile.iUserID);
        return rc::kForeignProfile;
    }
    if (const int code = owners.checkNewKey(keyOf(profile)); code != rc::kOk) return code;
    if (!checkDftSNMPItems(profile)) {
        KIV_ERROR("SnmpMgrImpl::checkDefaultSnmpPara>>CheckFieldLength fail!");
        return rc::kInvalid;
    }
    if (!numbersFitColumns(profile.snmpPara)) {
        KIV_ERROR("SnmpMgrImpl::checkDefaultSnmpPara>>a number is out of its range!");
        return rc::kNotANumber;
    }
    owners.set(keyOf(profile), userID);
    return rc::kOk;
}

DefaultSnmpParaKey_C keyAfter(const ModifyDefaultSnmp_C& change) {
    DefaultSnmpParaKey_C key = keyOf(change);
    for (const auto& [name, value] : change.attrs) {
        if (name == "szProfileName") key.szProfileName = value;
        if (name == "iVersion") key.iVersion = toInt32(value);
    }
    return key;
}

/// The checks of a change to a profile that the user may touch.
int checkProfileChange(const ModifyDefaultSnmp_C& change, ProfileOwners& owners) {
    const DefaultSnmpParaKey_C key = keyOf(change);
    const DefaultSnmpParaKey_C newKey = keyAfter(change);
    int code = checkModifyAttr(change.attrs, objtype::kDefaultSnmp);
    if (code == rc::kOk && newKey != key) code = owners.checkNewKey(newKey);
    if (code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::modifyDftSnmp>>name:%s,version:%d attr isn't valid!", key.szProfileName, key.iVersion);
        return code;
    }
    if (!fitSnmpColumns("checkSNMPItems", kDftSnmpTable, change.attrs, change.iVersion == kSnmpV3)) {
        KIV_ERROR("SnmpMgrImpl::modifyDftSnmp>> checkAtrrItems failed!");
        return rc::kInvalid;
    }
    if (newKey != key) {
        owners.set(newKey, owners.ownerOf(key));
        owners.set(key, std::nullopt);
    }
    return rc::kOk;
}

}  // namespace

int SnmpMgrImpl::queryDftSnmpInfo(int32_t userID, bool isAdministrator, std::vector<DefaultSnmpPara_C>& profiles) {
    const std::shared_lock lock(g_dftSnmpDataMutex);
    const int code = withConnection("SnmpMgrImpl::queryDftSnmpInfo", [&](SAPooledConnection& conn) {
        return CDBManagerSnmp::Instance()->queryDftSNMPPara(userID, mayTouchAll(isAdministrator), profiles, conn);
    });
    if (code != rc::kOk) {
        KIV_ERROR("SnmpMgrImpl::queryDftSnmpInfo>>queryDftSNMPPara is failed. ret:%ld.", code);
        return code;
    }
    KIV_INFO("SnmpMgrImpl::queryDftSnmpInfo>> get size:%ld", profiles.size());
    return rc::kOk;
}

int SnmpMgrImpl::addDefaultSnmpPara(int32_t userID, const std::vector<DefaultSnmpPara_C>& profiles,
                                    std::vector<ResultDefaultSnmp_C>& refused) {
    constexpr ProfileChange<DefaultSnmpPara_C> kAdd{
        "SnmpMgrImpl::addDefaultSnmpPara",
        &CDBManagerSnmp::addDftSnmp,
        KIVEvtCommon::sendAddDftSnmpEvent,
        "SnmpMgrImpl::addDefaultSnmpPara>>add to db ret:%ld.",
        "SnmpMgrImpl::addDefaultSnmpPara>> all fail!",
        "SnmpMgrImpl::addDefaultSnmpPara>> sueesss size:%ld, fail size: %ld"};
    return changeProfiles(kAdd, profiles, refused, [&](const DefaultSnmpPara_C& profile, ProfileOwners& owners) {
        const int code = checkDefaultSnmpPara(userID, profile, owners);
        if (code != rc::kOk) {
            KIV_ERROR("SnmpMgrImpl::addDefaultSnmpPara>>checkDefaultSnmpPara(%s) fail. ret:%ld.", profile.szProfileName,
                      code);
        }
        return code;
    });
}

int SnmpMgrImpl::deleteDefaultSnmpPara(int32_t userID, bool isAdministrator,
                                       const std::vector<DefaultSnmpParaKey_C>& keys,
                                       std::vector<ResultDefaultSnmp_C>& refused) {
    constexpr ProfileChange<DefaultSnmpParaKey_C> kDelete{
        "SnmpMgrImpl::deleteDefaultSnmpPara",
        &CDBManagerSnmp::deleteDftSnmp,
        KIVEvtCommon::sendDeleteDftSnmpEvent,
        "SnmpMgrImpl::deleteDefaultSnmpPara>>delete from db ret:%ld.",
        "SnmpMgrImpl::deleteDefaultSnmpPara>> all fail!",
        "SnmpMgrImpl::deleteDefaultSnmpPara>> sueesss size:%ld, fail size: %ld"};
    const bool all = mayTouchAll(isAdministrator);
    return changeProfiles(kDelete, keys, refused, [&](const DefaultSnmpParaKey_C& key, const ProfileOwners& owners) {
        return owners.checkAccess("SnmpMgrImpl::deleteDefaultSnmpPara", key, userID, all);
    });
}

int SnmpMgrImpl::modifyDefaultSnmpPara(int32_t userID, bool isAdministrator,
                                       const std::vector<ModifyDefaultSnmp_C>& changes,
                                       std::vector<ResultDefaultSnmp_C>& refused) {
    constexpr ProfileChange<ModifyDefaultSnmp_C> kModify{
        "SnmpMgrImpl::modifyDefaultSnmpPara",
        &CDBManagerSnmp::modifyDftSnmp,
        KIVEvtCommon::sendModifyDftSnmpEvent,
        "SnmpMgrImpl::modifyDftSnmp>>modify to db fail! ret:%ld.",
        "SnmpMgrImpl::modifyDftSnmp>>all fail!",
        "SnmpMgrImpl::modifyDefaultSnmpPara>> success size:%ld, fail size: %ld, ret:%ld"};
    const bool all = mayTouchAll(isAdministrator);
    return changeProfiles(kModify, changes, refused, [&](const ModifyDefaultSnmp_C& change, ProfileOwners& owners) {
        const int code = owners.checkAccess("SnmpMgrImpl::modifyDftSnmp", keyOf(change), userID, all);
        return code == rc::kOk ? checkProfileChange(change, owners) : code;
    });
}

}  // namespace Oxelkiv
