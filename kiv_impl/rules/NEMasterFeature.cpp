#include <unordered_map>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/NEMaster.h"

namespace Oxelkiv {
namespace {

/// One item per NE and one entry per feature, each where it was first named and with its last values.
std::vector<ModifyNEFeature_C> mergeByNE(const std::vector<ModifyNEFeature_C>& items) {
    struct Positions {
        size_t item;
        std::unordered_map<std::string_view, size_t> features;
    };
    std::vector<ModifyNEFeature_C> merged;
    std::unordered_map<std::string_view, Positions> positions;
    for (const ModifyNEFeature_C& item : items) {
        const auto [ne, isNewNE] = positions.try_emplace(item.dn, Positions{.item = merged.size()});
        if (isNewNE) merged.push_back({item.dn, item.spare_text});
        std::vector<FuncUnit_C>& features = merged[ne->second.item].features;
        for (const FuncUnit_C& unit : item.features) {
            const auto [feature, isNewFeature] = ne->second.features.try_emplace(unit.feature, features.size());
            (isNewFeature ? features.emplace_back() : features[feature->second]) = unit;
        }
    }
    return merged;
}

int checkModiFeature(const ModifyNEFeature_C& item) {
    const NECacheMgr& cache = *NECacheMgr::instance();
    const int32_t objID = cache.queryObjIDByDN(item.dn);
    if (objID == kNotCached)
        return refusal(rc::kNoSuchObject, " NEMaster::checkModiFeature>> ne not exist,dn=:%s.", item.dn);
    for (const FuncUnit_C& unit : item.features) {
        const auto refuse = [&](const char* why) {
            return refusal(rc::kBadFeature, " NEMaster::checkModiFeature>> %s,dn=:%s,feature=%s", why, item.dn,
                           unit.feature);
        };
        if (isBlank(unit.feature) || isBlank(unit.adapter) != isBlank(unit.protocolver))
            return refuse("feature value error");
        if (isBlank(unit.adapter) && !cache.featureIsExist(objID, unit.feature))
            return refuse("add new feature value is empty");
        if (!fitsColumns(std::vector{unit})) return refuse("checkNEFeatureItems failed");
    }
    return rc::kOk;
}

/// The rows that a change of features writes.
class FeatureRows {
public:
    /// Adds the feature or gives it these values; true when the NE has it already.
    bool set(int32_t objID, const FuncUnit_C& unit) {
        const bool isHeld = NECacheMgr::instance()->featureIsExist(objID, unit.feature);
        (isHeld ? m_modified : m_added)[objID].push_back(unit);
        m_objIDs.insert(objID);
        return isHeld;
    }

    void remove(int32_t objID, const FuncUnit_C& unit) {
        m_deleted[objID].push_back(unit);
        m_objIDs.insert(objID);
    }

    /// First replaces the entries of `oldFeatures` by the stored rows of the features that they name.
    int apply(std::vector<ModifyNEFeature_C>& oldFeatures) const {
        const int result = withTransaction("NEMaster::modifyFeatureToDB", [&](SAPooledConnection& conn) {
            KIV_STEP(getOldFeatureVal(conn, oldFeatures),
                     " NEMaster::modifyFeatureToDB>>query old feature value fail! retCode=%ld.");
            if (const int code = CDBManagerNE::Instance()->setNEFeature(conn, m_modified, m_added, m_deleted))
                return code;
            KIV_STEP(journal(conn),
                     " NEMaster::modifyFeatureToDB>>recordSyncMessageForModification failed! errorCode is %ld");
            return rc::kOk;
        });
        if (result == rc::kOk) NECacheMgr::instance()->setFeature(m_added, m_deleted);
        return result;
    }

private:
    static int getOldFeatureVal(SAPooledConnection& conn, std::vector<ModifyNEFeature_C>& oldFeatures) {
        for (ModifyNEFeature_C& old : oldFeatures) {
            std::set<std::string> names;
            for (const FuncUnit_C& unit : old.features) names.insert(unit.feature);
            const int32_t objID = NECacheMgr::instance()->queryObjIDByDN(old.dn);
            if (const int code = CDBManagerNE::Instance()->queryFeatureByObjID(objID, conn, old.features, names))
                return code;
        }
        return rc::kOk;
    }

    int journal(SAPooledConnection& conn) const {
        ChangesByObjID changes;
        for (const int32_t objID : m_objIDs) changes[objID] = {{"feature"}, {"adapter"}, {"protocolver"}};
        return journalModification(changesByDN(*NECacheMgr::instance(), changes), objtype::kNE, conn);
    }

    FeaturesByObjID m_modified;
    FeaturesByObjID m_added;
    FeaturesByObjID m_deleted;
    std::set<int32_t> m_objIDs;
};

}  // namespace

int NEMaster::ModifyNEFeature(const std::vector<ModifyNEFeature_C>& items, FeatureChanges& changes,
                              Refusals& refused) const {
    requireDataWrite();
    FeatureRows rows;
    bool unchanged = false;
    for (ModifyNEFeature_C& item : mergeByNE(items)) {
        if (const int code = checkModiFeature(item)) {
            refused.push_back({item.dn, code});
            continue;
        }
        // An item that names no feature passes, and changes nothing.
        if (item.features.empty()) {
            unchanged = true;
            continue;
        }
        const int32_t objID = NECacheMgr::instance()->queryObjIDByDN(item.dn);
        ModifyNEFeature_C old{item.dn};
        ModifyNEFeature_C added{item.dn};
        for (const FuncUnit_C& unit : item.features) {
            const bool deletes = isBlank(unit.adapter) && isBlank(unit.protocolver);
            if (deletes) rows.remove(objID, unit);
            (deletes || rows.set(objID, unit) ? old : added).features.push_back({unit.feature});
        }
        if (!old.features.empty()) changes.oldFeatures.push_back(std::move(old));
        if (!added.features.empty()) changes.addedNames.push_back(std::move(added));
        changes.applied.push_back(std::move(item));
    }
    if (changes.applied.empty() && !unchanged)
        return refusal(rc::kFailed, " NEMaster::ModifyNEFeature>>all feature check fail!");
    if (changes.applied.empty()) return rc::kOk;
    KIV_STEP(rows.apply(changes.oldFeatures), " NEMaster::ModifyNEFeature>> modify to db fail, ret=%ld.");
    return rc::kOk;
}

int NEMaster::restoreNEFeature(const FeatureChanges& changes) const {
    requireDataWrite();
    const NECacheMgr& cache = *NECacheMgr::instance();
    FeatureRows rows;
    for (const ModifyNEFeature_C& old : changes.oldFeatures) {
        for (const FuncUnit_C& unit : old.features) rows.set(cache.queryObjIDByDN(old.dn), unit);
    }
    for (const ModifyNEFeature_C& added : changes.addedNames) {
        for (const FuncUnit_C& unit : added.features) rows.remove(cache.queryObjIDByDN(added.dn), unit);
    }
    std::vector<ModifyNEFeature_C> noOldFeatures;
    return rows.apply(noOldFeatures);
}

}  // namespace Oxelkiv
