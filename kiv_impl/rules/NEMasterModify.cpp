// Attributes and statuses of NEs.

#include <iterator>
#include <unordered_map>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/extend/MTRegionExtend.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/Modification.h"
#include "kiv_impl/rules/NEMaster.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

using CachedNE = NECacheMgr::Entry;

/// The attributes that no client may change here. Features have an operation of their own.
constexpr std::string_view kFixedAttrs[] = {"dn",         "owner",   "obj_id",  "sync",       "secu_reg",
                                            "secu_class", "feature", "adapter", "protocolver"};

/// Every column that can change, in the order in which its old value is handed out.
constexpr std::string_view kChangeableAttrs[] = {"label",      "parent_sn",   "parent_ne", "version", "timezone",
                                                 "paras",      "comm_paras",  "location",  "memo",    "type",
                                                 "secu_class", "data_status", "secu_reg",  "ipaddr",  "gdn",
                                                 "pri_status", "sec_status",  "category",  "codeset", "interfaceid"};

int checkNewParentSN(const CachedNE& ne, const std::string& parent) {
    if (ne.parent_sn_crc == kNoParentCrc) {
        return refusal(rc::kNEParentNotModifiable,
                       "NEMaster::checkModifyAttr>> parent_sn can't modify! the objID is %ld.", ne.obj_id);
    }
    if (SubnetCacheMgr::instance()->dnIsExist(parent)) return rc::kOk;
    return refusal(rc::kNoParentSubnet, "NEMaster::checkModifyAttr>> parent_sn:%s not exist! ", parent);
}

int checkNewParentNE(const CachedNE& ne, const std::string& parent) {
    if (ne.parent_sn_crc != kNoParentCrc) {
        return refusal(rc::kNEParentNotModifiable,
                       "NEMaster::checkModifyAttr>> parent_ne can't modify! the objID is %ld.", ne.obj_id);
    }
    if (!NECacheMgr::instance()->dnIsExist(parent)) {
        return refusal(rc::kNoParentNE, "NEMaster::checkModifyAttr>> parent_ne:%s not exist!", parent);
    }
    if (NECacheMgr::instance()->isContainerNE(parent)) return rc::kOk;
    return refusal(rc::kNEParentNotModifiable, "NEMaster::checkModifyAttr>> parent_ne:%s is not container ne!", parent);
}

int checkNewParent(const CachedNE& ne, const std::string& name, const std::string& parent) {
    if (const int code = name == "parent_sn" ? checkNewParentSN(ne, parent) : checkNewParentNE(ne, parent)) return code;
    if (parent != ne.dn && !ancestorsOf(parent).contains(ne.dn)) return rc::kOk;
    return refusal(parent == ne.dn ? rc::kNEBelowItself : rc::kNEBelowOwnChild,
                   "NEMaster::checkModifyAttr>> ne:%s would be its own ancestor below %s", ne.dn, parent);
}

int checkRegion(const std::string& gdn) {
    if (gdn.empty() || NEGroupCacheMgr::instance()->queryClassIDByDN(gdn) == kMaintenanceRegionClass) return rc::kOk;
    return refusal(rc::kBadRegion,
                   "NEMaster::checkModifyAttr>> maintainRegion:%s is not exist or not exist in MTRegion!", gdn);
}

int checkNumber(const std::string& name, const std::string& value) {
    const bool isValid = name == "data_status" ? isDataStatus(value) : isShortNumber(value);
    if (isValid) return rc::kOk;
    return refusal(rc::kNotANumber, "NEMaster::checkModifyAttr>> %s value must be number,val is %s.", name, value);
}

/// The texts that the cache holds as they are stored, which a change of them needs not read back.
const std::string* cachedText(const CachedNE& ne, std::string_view name) {
    if (name == "label") return &ne.label;
    if (name == "ipaddr") return &ne.ipaddr;
    if (name == "version") return &ne.version;
    return nullptr;
}

/// The stored values from the cache, when it holds every attribute that changes; false, with nothing appended, when
/// it does not.
bool takeCachedOldValues(const ChangesByObjID& changes, std::vector<ModifyInfo_C>& oldValues) {
    const NECacheMgr& cache = *NECacheMgr::instance();
    std::vector<ModifyInfo_C> taken;
    for (const auto& [objID, attrs] : changes) {
        const CachedNE* ne = cache.findByID(objID);
        if (!ne) return false;
        ModifyInfo_C& old = taken.emplace_back(ModifyInfo_C{ne->dn, {}});
        for (const std::string_view name : kChangeableAttrs) {
            if (!lastValueOf(attrs, name)) continue;
            const std::string* text = cachedText(*ne, name);
            if (!text) return false;
            old.attrs.push_back({std::string(name), *text});
        }
    }
    std::ranges::move(taken, std::back_inserter(oldValues));
    return true;
}

/// Takes the stored values from the cache where it holds them all, and else reads them in slices short enough for a
/// list of IDs, in ascending order: that writes nothing, where an ID table would take an insert for each changed NE.
/// `check` says whether the rows were read, which makes the count of their updates needless.
int getOldAttrVal(SAPooledConnection& conn, const ChangesByObjID& changes, std::vector<ModifyInfo_C>& oldValues,
                  RowCheck& check) {
    check = RowCheck::kCount;
    if (takeCachedOldValues(changes, oldValues)) return rc::kOk;
    check = RowCheck::kSent;
    const CDBManagerNE& table = *CDBManagerNE::Instance();
    std::set<std::string> names = attrNamesOf(changes);
    names.insert("dn");
    const std::vector<int32_t> objIDs = objIDsOf(changes);
    std::vector<NE_C> stored;
    std::vector<NE_C> slice;
    int result = rc::kOk;
    forEachSlice(objIDs, kMaxKeysPerList - 1, [&](const auto& ids) {
        if (result != rc::kOk) return;
        result = table.queryNEByID({ids.begin(), ids.end()}, {}, names, slice, conn);
        std::ranges::move(slice, std::back_inserter(stored));
    });
    KIV_STEP(result, "NEMaster::getOldAttrVal>>queryNEByID fail! retCode is %ld.");
    return collectOldValues(stored, changes, kChangeableAttrs, oldValues);
}

/// The memberships that follow from changes of gdn.
struct RegionChanges {
    DNsByGroup joins;
    DNsByGroup leaves;
    DNSet regions;

    RegionChanges(const ChangesByObjID& changes, const std::vector<ModifyInfo_C>& oldValues) {
        auto old = oldValues.begin();
        for (const auto& [objID, attrs] : changes) {
            const auto& [dn, oldAttrs] = *old++;
            const std::string* entered = lastValueOf(attrs, "gdn");
            const std::string* left = lastValueOf(oldAttrs, "gdn");
            if (!entered || *entered == *left) continue;
            if (!left->empty()) leaves[*regions.insert(*left).first].insert(dn);
            if (!entered->empty()) joins[*regions.insert(*entered).first].insert(dn);
        }
    }
};

/// Stores checked changes and applies them to the cache. `oldValues` starts empty.
int applyChanges(const ChangesByObjID& changes, std::vector<ModifyInfo_C>& oldValues) {
    const int result = withTransaction("NEMaster::modifyToDB", [&](SAPooledConnection& conn) {
        const CDBManagerNEGroup& groups = *CDBManagerNEGroup::Instance();
        RowCheck check = RowCheck::kCount;
        KIV_STEP(getOldAttrVal(conn, changes, oldValues, check),
                 " NEMaster::modifyToDB>>query old attr value fail! retCode is %ld.");
        KIV_STEP(CDBManagerNE::Instance()->modifyNE(changes, conn, check),
                 "NEMaster::modifyToDB>>modifyNE failed! errorCode is %ld");
        const RegionChanges moves(changes, oldValues);
        KIV_STEP(groups.deleteNEGroup2NE(moves.leaves, conn),
                 "NEMaster::modifyDBForGP2NE>>deleteNEGroup2NE failed! errorCode is %ld");
        KIV_STEP(groups.addNEGroup2NE(moves.joins, conn),
                 "NEMaster::modifyDBForGP2NE>>addNEGroup2NE failed! errorCode is %ld");
        KIV_STEP(journalModification(changesByDN(*NECacheMgr::instance(), changes), objtype::kNE, conn),
                 "NEMaster::modifyToDB>>recordSyncMessageForModification failed! errorCode is %ld");
        KIV_STEP(journalMembership(moves.regions, conn),
                 "NEMaster::modifyToDB>>recordGPSyncMessageForModifaction failed! errorCode is %ld");
        return rc::kOk;
    });
    if (result == rc::kOk) NECacheMgr::instance()->modifyNE(changes);
    return result;
}

/// `noneLeft` is the trace of a request of which no NE passed.
template <class Pair, class Status>
int modifyStatus(const char* operation, const char* name, Status Pair::*status, const char* noneLeft,
                 const std::vector<Pair>& items, std::vector<Pair>& changed, std::vector<Pair>& oldValues,
                 Refusals& refused) {
    ChangesByObjID changes;
    for (const Pair& item : items) {
        const CachedNE* ne = NECacheMgr::instance()->findByDN(item.dn);
        std::vector<ModifyAttr_C> attrs = {{name, attributeText(item, name)}};
        if (!ne) {
            refused.push_back({item.dn, refusal(rc::kNoSuchObject, " %s>>dn(%s) is not exist!", operation, item.dn)});
        } else if (!fitsColumns(attrs, kNETable)) {
            refused.push_back(
                {item.dn, refusal(rc::kInvalid, " %s>>dn(%s) checkAtrrItems failed!", operation, item.dn)});
        } else if (changes.try_emplace(ne->obj_id, std::move(attrs)).second) {
            changed.push_back(item);
        }
    }
    if (changed.empty()) return refusal(rc::kFailed, " %s>>%s", operation, noneLeft);

    std::vector<ModifyInfo_C> stored;
    if (const int result = applyChanges(changes, stored))
        return refusal(result, " %s>> modify to db ret=%ld.", operation, result);
    std::unordered_map<std::string_view, std::string_view> oldTexts;
    for (const auto& [dn, attrs] : stored) oldTexts.emplace(dn, attrs.front().value);
    for (const Pair& item : changed) {
        Status& old = oldValues.emplace_back(Pair{.dn = item.dn}).*status;
        if constexpr (std::is_integral_v<Status>) {
            old = static_cast<Status>(toInt32(oldTexts[item.dn]));
        } else {
            old = oldTexts[item.dn];
        }
    }
    return rc::kOk;
}

}  // namespace

/// The checks of one request's attribute changes, against the caches. Its caller holds `g_dataMutex` for writing.
class NEMaster::AttrChecks {
public:
    explicit AttrChecks(bool isBatch) : m_isBatch(isBatch) {}

    /// A new type brings the attributes that its features give, after the request's own.
    int checkModifyAttr(const CachedNE& ne, std::vector<ModifyAttr_C>& attrs) {
        std::vector<ModifyAttr_C> added;
        const int result = checkEachAttr("NEMaster", attrs, kNETable, [&](const std::string& name, std::string& value) {
            if (const int code = checkName(name)) return code;
            return checkValue(ne, name, value, added);
        });
        if (result == rc::kOk) attrs.insert(attrs.end(), added.begin(), added.end());
        return result;
    }

private:
    static bool isParent(const std::string& name) { return name == "parent_sn" || name == "parent_ne"; }

    int checkName(const std::string& name) const {
        if (!CFieldAndBit::isValidField(name, objtype::kNE)) {
            return refusal(rc::kUnknownAttribute, "NEMaster::checkModifyAttr>> attr no exist! the attr is %s.", name);
        }
        if (std::ranges::count(kFixedAttrs, name) > 0 || (m_isBatch && isParent(name))) {
            return refusal(rc::kNotModifiable, "NEMaster::checkModifyAttr>> can not modify attr exist! the attr is %s.",
                           name);
        }
        return rc::kOk;
    }

    int checkValue(const CachedNE& ne, const std::string& name, std::string& value, std::vector<ModifyAttr_C>& added) {
        if (value.empty() && (name == "label" || isParent(name))) {
            return refusal(rc::kEmptyValue, "NEMaster::checkModifyAttr>>modify %s value can not be empty!.", name);
        }
        if (name == "label") return checkLabel(ne, value);
        if (isParent(name)) return checkNewParent(ne, name, value);
        if (name == "type") return checkType(ne, value, added);
        if (name == "data_status" || name == "pri_status" || name == "category") return checkNumber(name, value);
        if (name == "gdn") return checkRegion(value);
        if (name == "timezone") checkTimeZone(value, m_serverZone);
        return rc::kOk;
    }

    int checkLabel(const CachedNE& ne, const std::string& label) {
        if (KIVUtility::CompareLabel(label, ne.label)) return rc::kOk;
        if (const int code = CKIVCommon::CheckLabel(label, m_labels)) {
            return refusal(code, "NEMaster::checkModifyAttr>>CheckLabel(%s) fail(%d)!.", label, code);
        }
        m_labels.insert(label);
        return rc::kOk;
    }

    int checkType(const CachedNE& ne, const std::string& value, std::vector<ModifyAttr_C>& added) {
        const int32_t type = toInt32(value);
        if (!NECacheMgr::instance()->typeIsExist(type)) {
            return refusal(rc::kNoSuchType, "NEMaster::checkModifyAttr>> %s  not exist,val is %s.", "type", value);
        }
        KIV_STEP(addModifyAttrByType(ne, type, added),
                 "NEMaster::checkModifyAttr>>addModifyAttrByType fail,ret is %ld.");
        return rc::kOk;
    }

    /// A type that lacks one of the three features brings nothing, and an NE that is not registered stays so.
    int addModifyAttrByType(const CachedNE& ne, int32_t type, std::vector<ModifyAttr_C>& added) {
        if (!m_typeFeatures.contains(type)) {
            const auto read = [&](auto& conn) {
                return CDBManagerNE::Instance()->getSecuRegClass(m_typeFeatures, {type}, conn);
            };
            KIV_STEP(withConnection("NEMaster::addModifyAttrByType", read),
                     " NEMaster::addModifyAttrByType>>get extendNEInfo failed! errorCode is %ld");
        }
        const auto& features = m_typeFeatures[type];
        if (features.empty()) return rc::kOk;
        if (ne.secu_reg) added.push_back({"secu_reg", features.at("regist-to-security")});
        added.push_back({"secu_class", features.at("security-object-class")});
        added.push_back({"paras", features.at("map-icon")});
        return rc::kOk;
    }

    const bool m_isBatch;
    std::set<std::string> m_labels;
    std::map<int32_t, std::map<std::string, std::string>> m_typeFeatures;
    std::string m_serverZone;
};

int NEMaster::ModifyNEAttr(const std::string& dn, std::vector<ModifyAttr_C>& attrs,
                           std::vector<ModifyAttr_C>& oldValues) const {
    requireDataWrite();
    const CachedNE* ne = NECacheMgr::instance()->findByDN(dn);
    if (!ne) return refusal(rc::kNoSuchObject, " NEMaster::ModifyNEAttr>>queryObjIDByDN failed! the ne_dn is %s.", dn);
    if (const int code = AttrChecks(false).checkModifyAttr(*ne, attrs)) {
        return refusal(code, "NEMaster::ModifyNEAttr>> checkModifyAttr(%s) invalid,ret=%ld.", dn, code);
    }
    std::vector<ModifyInfo_C> old;
    KIV_STEP(applyChanges({{ne->obj_id, attrs}}, old), "NEMaster::ModifyNEAttr>> modify ne attr from db fail,ret=%ld.");
    oldValues = std::move(old.front().attrs);
    return rc::kOk;
}

int NEMaster::ModifyNEAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                              std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    requireDataWrite();
    AttrChecks checks(true);
    static constexpr BatchTraces kTraces = {
        "NEMaster::ModifyNEAttrVec>> modiAttrVec is null, the ne_dn is %s.",
        " NEMaster::ModifyNEAttrVec>>queryObjIDByDN failed! the ne_dn is %s.",
        "NEMaster::ModifyNEAttrVec>> ModifyNEAttrVec invalid, ret=%ld.",
        "NEMaster::ModifyNEAttrVec>>>>all ne to be modified check fail, ret=%ld.",
        "NEMaster::ModifyNEAttrVec>> modify ne attr from db fail,ret=%ld.",
    };
    return modifyBatch(
        kTraces, *NECacheMgr::instance(), items, done, refused,
        [&](const CachedNE& ne, auto& attrs) { return checks.checkModifyAttr(ne, attrs); },
        [&](const ChangesByObjID& changes) { return applyChanges(changes, oldValues); });
}

int NEMaster::restoreNEAttr(const std::vector<ModifyInfo_C>& oldValues) const {
    requireDataWrite();
    std::vector<ModifyInfo_C> overwritten;
    return applyChanges(changesByObjID(*NECacheMgr::instance(), oldValues), overwritten);
}

int NEMaster::ModifyPrimaryStatus(const std::vector<PriStatusPair_C>& items, std::vector<PriStatusPair_C>& changed,
                                  std::vector<PriStatusPair_C>& oldValues, Refusals& refused) const {
    requireDataWrite();
    return modifyStatus("NEMaster::ModifyPrimaryStatus", "pri_status", &PriStatusPair_C::pri_status,
                        "all ne is not exist!", items, changed, oldValues, refused);
}

int NEMaster::ModifySecondStatus(const std::vector<SecStatusPair_C>& items, std::vector<SecStatusPair_C>& changed,
                                 std::vector<SecStatusPair_C>& oldValues, Refusals& refused) const {
    requireDataWrite();
    return modifyStatus("NEMaster::ModifySecondStatus", "sec_status", &SecStatusPair_C::sec_status,
                        "all ne is check failed!", items, changed, oldValues, refused);
}

}  // namespace Oxelkiv
