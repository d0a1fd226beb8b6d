/*
 * Creates a batch of NEs: checks them against the caches, the tables and each other, writes those
 * that passed in one transaction, then adds them to the cache. `checkValid` moves the accepted NEs
 * out of the request into `m_created` and notes their places; `createToDB` and `createToCache`
 * work on that vector, so they must come after it, in this order. A refused NE stays in the
 * request and its code goes to the refusals, while the others go on. When the write fails, the
 * noted places and the values saved before it serve to rebuild the request.
 */
#include <optional>
#include <span>
#include <unordered_map>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/SnmpSteps.h"
#include "kiv_impl/extend/MTRegionExtend.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/NEMaster.h"
#include "kiv_impl/rules/TypeDefinition.h"

namespace Oxelkiv {
namespace {

// At least one parent must be given. Only the subnet is looked up here; a parent NE may be part of
// the same batch, so `checkParentNE` judges it once the other checks are done.
int checkParent(NE_C& ne) {
    if (isBlank(ne.parent_sn) && isBlank(ne.parent_ne)) {
        return refusal(rc::kNoValidParent, "NEMaster::checkParent>>check dn %s psn:%s,pne:%s fail!", ne.dn,
                       ne.parent_sn, ne.parent_ne);
    }
    // Later steps test the parents with `empty()`. A parent NE of a single space that stayed as it
    // is would be looked up by `checkParentNE` and refused as missing.
    if (isBlank(ne.parent_sn)) ne.parent_sn.clear();
    if (isBlank(ne.parent_ne)) ne.parent_ne.clear();
    if (ne.parent_sn.empty() || SubnetCacheMgr::instance()->dnIsExist(ne.parent_sn)) return rc::kOk;
    return refusal(rc::kNoParentSubnet, "NEMaster::checkParent>> parent subnet:%s does not exist,dn %s.", ne.parent_sn,
                   ne.dn);
}

// Only a virtual NE gets a default DN, so another type with a blank DN is refused by `checkRecord`
// right afterwards. The number 7 would give "NE=7". The DN is set before the range is checked, so
// that a refusal carries the generated DN and not a blank one.
int getDefaultDN(NE_C& ne) {
    if (ne.type != kVirtualNEType || !isBlank(ne.dn)) return rc::kOk;
    uint32_t number = 0;
    IDMgr::instance()->getVNEID(number);
    ne.dn = "NE=" + std::to_string(number);
    if (number >= kFirstVirtualNENumber && number <= kLastVirtualNENumber) return rc::kOk;
    return refusal(rc::kBadDN, "NEMaster::getDefaultDN>>dn is invalid, dn=(%s)", ne.dn);
}

/// A region that does not exist is dropped; the NE is created all the same.
void checkMTGegion(NE_C& ne) {
    // The class decides, so a group that exists under another class is dropped too.
    if (ne.gdn.empty() || NEGroupCacheMgr::instance()->queryClassIDByDN(ne.gdn) == kMaintenanceRegionClass) return;
    KIV_INFO("NEMaster::checkMTGegion>> ne'gdn(%s) not exist in MaintainRegion, set it to empty.", ne.gdn);
    ne.gdn.clear();
}

// Applies to SNMP version 3 with an engine ID; anything else passes without a query. A failed
// lookup refuses the NE with `rc::kDatabase`, so it is not mistaken for an engine ID that nobody
// holds.
int checkSnmpV3EngineID(const NE_C& ne, SAPooledConnection& conn) {
    const std::string& engineID = ne.snmpPara.szEngineID;
    if (ne.snmpPara.iVersion != 3 || engineID.empty()) return rc::kOk;
    DNSet holders;
    const int count = CDBManagerSnmp::Instance()->isSnmpEngineIDExist(engineID, holders, conn);
    if (count == CDBManagerSnmp::kLookupFailed) return rc::kDatabase;
    if (count == 0) return rc::kOk;
    // The result of the release is only logged. The NE is refused whatever it was.
    const int released = releaseSnmpEngineID(engineID);
    KIV_ERROR("NEMaster::checkSnmpV3EngineID>>remove boot time!, Ret = %d, EngineID = %s", released, engineID);
    return refusal(rc::kEngineIDInUse, " NEMaster::checkSnmpV3EngineID>>NE:(dn:%s)engineID(%s) is same of other NE:%s",
                   ne.dn, engineID, *holders.begin());
}

}  // namespace

/// The NEs whose location and SNMP rows are written together.
constexpr size_t kNEsPerSlice = 1024;

/// One creation of NEs, in the three steps of `runCreation`. Its caller holds `g_dataMutex` for writing.
class NEMaster::Creation {
public:
    // Keeps references, so that the steps change the vectors of the caller of `createNE` although
    // the creation itself is a temporary.
    Creation(std::vector<NE_C>& nes, std::vector<NE_C>& created, std::vector<CreatedPlace>& places, Refusals& refused)
        : m_nes(nes), m_created(created), m_places(places), m_refused(refused) {}

    // Returns true when at least one NE was accepted. It takes two passes over the batch: the
    // first checks each NE on its own, the second checks the parent NEs among those that are left.
    bool checkValid() {
        std::vector<int32_t> objIDs;
        // One ID for each NE of the request, so `objIDs[i]` belongs to `m_nes[i]`. The ID of a
        // refused NE does not pass to another one of the batch.
        if (!reserveObjIDs("NEMaster", m_nes.size(), objIDs)) return false;
        // The connection is taken when the first NE has passed the checks that need none. Without a database the
        // check ends there: the NEs refused before keep their codes, that NE and the later ones get none.
        OxelAutoTransaction loan(CDBMgrEngine::Instance()->GetConnPool(kKivModule));
        SAPooledConnection* conn = nullptr;
        // Points into `m_nes`, which must therefore not grow or shrink until `keepOnlyStayed`.
        std::vector<NE_C*> candidates;
        const int result = guardDatabase("NEMaster::checkValid", [&] {
            for (size_t i = 0; i < m_nes.size(); ++i) {
                NE_C& ne = m_nes[i];
                if (!passes(ne, checkRecord(ne, objIDs[i]))) continue;
                if (!conn && !(conn = takeConnection("NEMaster::checkValid", loan))) return rc::kDatabase;
                if (passes(ne, checkStored(ne, *conn))) candidates.push_back(&ne);
            }
            return rc::kOk;
        });
        if (result != rc::kOk) return false;

        // Reserved, so that the categories may name the DNs of the accepted NEs where they stand.
        m_created.reserve(candidates.size());
        // A parent counts only when it was accepted itself. Take A and then B below A: A enters
        // `m_categories` and B finds it there. Had A been refused and were it not cached either, B
        // would be refused with `rc::kNoParentNE`.
        for (NE_C* ne : candidates) {
            if (!passes(*ne, checkParentNE(*ne))) continue;
            // The candidates are in request order, so the places ascend, which `inRequestOrder`
            // relies on: it compares only the next place with the current position.
            m_places.push_back({static_cast<size_t>(ne - m_nes.data())});
            const NE_C& accepted = m_created.emplace_back(std::move(*ne));
            // The key is a view of the DN in `m_created`, not of the one just moved from. Short
            // strings keep their characters inside the object, so moving the elements to new
            // storage would leave such keys dangling.
            m_categories.emplace(accepted.dn, accepted.category);
        }
        keepOnlyStayed();
        if (m_created.empty()) KIV_ERROR("NEMaster::checkValid>> all ne to be create check fail!");
        return !m_created.empty();
    }

    int createToDB() {
        // Saved before the transaction, because afterwards `giveBack` could not tell a value that
        // the request brought from one that was filled in.
        m_asChecked.reserve(m_created.size());
        for (const NE_C& ne : m_created) m_asChecked.push_back({ne.secu_class.empty(), ne.paras.empty(), ne.secu_reg});
        const int result = withTransaction("NEMaster::createToDB", [&](SAPooledConnection& conn) {
            const CDBManagerNE& table = *CDBManagerNE::Instance();
            const DNVec dns = dnsOf(m_created);
            KIV_STEP(table.extendNEInfo(m_created, conn),
                     " NEMaster::createToDB>>get extendNEInfo failed! errorCode is %ld");
            // Clears relations that are already stored for these DNs. It has to come before
            // `createAttachedRows`, which adds those of the request; the other way round they
            // would be deleted again.
            KIV_STEP(table.deleteNERelation(dns, conn),
                     "NEMaster::createToDB>>deleteNERelation failed! errorCode: %ld");
            KIV_STEP(table.createNE(m_created, conn), " NEMaster::createToDB>>createNE failed! errorCode is %ld");
            return createAttachedRows(dns, conn);
        });
        if (result != rc::kOk) giveBack();
        return result;
    }

    // Runs only after the commit. `subnetAbove` gets nothing but the DN, so it is asked once the
    // whole batch is in the cache, parents included. The cache is handed the NEs before the extend
    // attributes are appended.
    void createToCache() {
        NECacheMgr& cache = *NECacheMgr::instance();
        cache.addNE(m_created);
        for (NE_C& ne : m_created) {
            ne.extendAttrs.reserve(ne.extendAttrs.size() + kAddedExtendAttrs);
            ne.extendAttrs.push_back({"srcSubnet", subnetAbove(ne.dn)});
            ExtendInfo_C& typeName = ne.extendAttrs.emplace_back(ExtendInfo_C{.name = "type_name"});
            cache.getTypeFeatureValue(ne.type, "label", typeName.value);
        }
    }

private:
    /// What writing an accepted NE fills in from its type, as its checks left it.
    struct AsChecked {
        bool blankClass;
        bool blankParas;
        // The value itself and not a mark for blank, so `giveBack` writes it back without a test.
        bool secuReg;
    };

    /// Lets go of the places in `m_nes` that the accepted NEs left, so that a large batch does not hold them while it
    /// is written.
    void keepOnlyStayed() {
        if (m_places.empty()) return;
        std::vector<NE_C> stayed;
        stayed.reserve(m_nes.size() - m_places.size());
        auto other = m_nes.begin();
        // `other` passes over each old place, also those moved from. With four NEs and the places
        // 0 and 2 it skips 0, keeps 1, skips 2 and keeps 3.
        inRequestOrder(
            m_nes.size(), m_places, [&](size_t) { ++other; }, [&] { stayed.push_back(std::move(*other++)); });
        m_nes = std::move(stayed);
    }

    /// After a failed write, the accepted NEs go back to their places in `m_nes` as their checks left them; the caller
    /// still reports them from `m_created`.
    void giveBack() {
        std::vector<NE_C> all;
        all.reserve(m_nes.size() + m_created.size());
        auto other = m_nes.begin();
        const auto fromCreated = [&](size_t i) {
            NE_C& ne = all.emplace_back(m_created[i]);
            // Only a time that `createAttachedRows` stamped is cleared. One that came with the
            // request stays, and so does an empty one when the write failed before the stamping.
            if (m_places[i].stamped) ne.mtInfo.createtime.clear();
            if (m_asChecked[i].blankClass) ne.secu_class.clear();
            if (m_asChecked[i].blankParas) ne.paras.clear();
            ne.secu_reg = m_asChecked[i].secuReg;
        };
        inRequestOrder(all.capacity(), m_places, fromCreated, [&] { all.push_back(std::move(*other++)); });
        m_nes = std::move(all);
        // The accepted NEs are back in `m_nes`, so no place stands for one that was moved out.
        m_places.clear();
    }

    // Records the refusal and answers whether to go on, so that callers can use it as a condition.
    // The DN is the one that the NE has by now, a default DN included.
    bool passes(const NE_C& ne, int code) {
        if (code != rc::kOk) m_refused.push_back({ne.dn, code});
        return code == rc::kOk;
    }

    /// The checks of the record against the caches and the batch.
    int checkRecord(NE_C& ne, int32_t objID) {
        // The first failure ends the checks, so a refused NE is completed just as far as it got:
        // without a valid parent it gets neither the new object ID nor a default DN.
        if (const int code = checkParent(ne)) return code;
        ne.obj_id = objID;
        if (const int code = getDefaultDN(ne)) return code;
        if (isBlank(ne.dn)) return refusal(rc::kNoSuchObject, "NEMaster::checkDN>>dn is NULL!");
        // `checkParent` has made sure that one of the two is set. When both are, the subnet is the
        // parent that counts here.
        if (const int code = m_dns.check(ne.dn, ne.parent_sn.empty() ? ne.parent_ne : ne.parent_sn)) return code;
        if (isBlank(ne.owner)) {
            return refusal(rc::kEmptyOwner, "NEMaster::checkOwner>>checkOwner fail,DN= %s 's owner is empty!", ne.dn);
        }
        if (!NECacheMgr::instance()->typeIsExist(ne.type)) {
            return refusal(rc::kNoSuchType, "NEMaster::checkType>>checkType fail,type = %ld is not exist", ne.type);
        }
        return CKIVCommon::CheckLabel(ne.label, m_labels);
    }

    /// The checks that read the tables, and those after them.
    int checkStored(NE_C& ne, SAPooledConnection& conn) {
        if (const int code = checkMaintainers(ne, conn)) return code;
        checkMTGegion(ne);
        // An engine ID is hex, which compares and is stored alike only in one case.
        ne.snmpPara.szEngineID = lowerCase(ne.snmpPara.szEngineID);
        if (!numbersFitColumns(ne.snmpPara)) {
            return refusal(rc::kNotANumber, "NEMaster::checkCreateNEItems>>ne(%s) has an SNMP number out of its range!",
                           ne.dn);
        }
        // Comes after the lower-casing above, so that "80AB" is looked up as "80ab".
        if (const int code = checkSnmpV3EngineID(ne, conn)) return code;
        if (const int code = checkNERelationVec(ne)) return code;
        // Filled in before `fitsColumns`, so that the server's zone is measured like one from the
        // request.
        checkTimeZone(ne.timezone, m_serverZone);
        if (!fitsColumns(ne))
            return refusal(rc::kInvalid, "NEMaster::checkCreateNEItems>>check ne(%s) field fail! ", ne.dn);
        if (!KIVUtils::hasInternalSecrets(ne.snmpPara)) {
            return refusal(rc::kInvalid,
                           "NEMaster::checkCreateNEItems>>ne(%s) has a secret that is not in the internal form!",
                           ne.dn);
        }
        // DN and label are taken only now, so an NE that was refused up to here does not block a
        // later one of the batch with the same DN or label.
        m_dns.add(ne.dn);
        m_labels.insert(ne.label);
        return rc::kOk;
    }

    /// The NEs of a batch mostly name the same few maintainers, so each list is looked up once.
    int checkMaintainers(const NE_C& ne, SAPooledConnection& conn) {
        // The key is the list as it was written, so the same maintainers in another order are
        // looked up again.
        const auto [known, isNew] = m_maintainersExist.try_emplace(ne.mtInfo.maintainer);
        if (isNew) known->second = CDBManagerMT::Instance()->checkMTInfo(ne.mtInfo.maintainer, conn);
        return known->second ? rc::kOk : rc::kBadMaintainerList;
    }

    static int checkNERelationVec(const NE_C& ne) {
        // The ordering of `NERelation_C` decides what counts as a duplicate. The set is made anew
        // for each NE, which is enough, because a relation must start at the NE that brings it.
        std::set<NERelation_C> seen;
        for (const NERelation_C& relation : ne.relations) {
            const auto& [first, second, type, paras] = relation;
            // `true` because the NE is not stored yet, so its own DN as the first one could not be
            // found.
            if (const int code = checkNERelation(relation, true)) {
                return refusal(code,
                               "NEMaster::checkNERelationVec>>checkNERelation fail! retcode:%d, first_dn:%s, "
                               "second_dn:%s , type:%s!",
                               code, first, second, type);
            }
            if (first != ne.dn) {
                return refusal(rc::kBadRelation,
                               "NEMaster::checkNERelationVec>>ne_dn is not equal to first_dn! ne_dn:%s, first_dn:%s !",
                               ne.dn, first);
            }
            if (!seen.insert(relation).second) {
                return refusal(
                    rc::kBadRelation,
                    "NEMaster::checkNERelationVec>>Duplicate NERelations exist! first_dn:%s, second_dn:%s, type:%s",
                    first, second, type);
            }
        }
        return rc::kOk;
    }

    /// The category of a parent NE that is cached or was accepted earlier in the batch.
    std::optional<int32_t> checkParentNECategory(const std::string& dn) const {
        if (const auto* cached = NECacheMgr::instance()->findByDN(dn)) return cached->category;
        const auto accepted = m_categories.find(dn);
        return accepted == m_categories.end() ? std::nullopt : std::optional(accepted->second);
    }

    // A container takes NEs of any type. Below a parent of another category only the child types
    // may stand. Without a parent NE there is nothing to check, as `checkParent` has already dealt
    // with the subnet.
    int checkParentNE(const NE_C& ne) const {
        if (ne.parent_ne.empty()) return rc::kOk;
        const std::optional<int32_t> category = checkParentNECategory(ne.parent_ne);
        if (!category) {
            return refusal(rc::kNoParentNE, "NEMaster::checkParentNE>>maybe parent_ne:%s is not exist,dn=%s.",
                           ne.parent_ne, ne.dn);
        }
        if (*category == kContainerCategory || NECacheMgr::instance()->isChildType(ne.type)) return rc::kOk;
        return refusal(rc::kParentNotContainer, "NEMaster::checkParentNE>>parent_ne:%s is not container ne,dn=%s.",
                       ne.parent_ne, ne.dn);
    }

    /// The location data, SNMP parameters, memberships and relations of the new NEs, and the journal rows. The
    /// location and SNMP rows go out a slice of NEs at a time, so that the copies and rows of a large batch never
    /// stand all at once.
    int createAttachedRows(const DNVec& dns, SAPooledConnection& conn) {
        // Read once, so that the NEs without a create time all get the same one, whichever slice
        // they fall into.
        std::string now;
        KIVUtils::getCurrentGMTime(now, kCreateTimeFormat);
        std::vector<NERelation_C> relations;
        DNsByGroup members;
        DNSet regions;
        for (size_t first = 0; first < m_created.size(); first += kNEsPerSlice) {
            // 2500 NEs make slices of 1024, 1024 and 452; the minimum cuts the last one to what is
            // left.
            const auto slice = std::span(m_created).subspan(first, std::min(kNEsPerSlice, m_created.size() - first));
            std::vector<DevMaintainInfo_C> locations;
            std::vector<DevSnmpPara_C> snmpParameters;
            locations.reserve(slice.size());
            snmpParameters.reserve(slice.size());
            for (size_t i = 0; i < slice.size(); ++i) {
                NE_C& ne = slice[i];
                if (ne.mtInfo.createtime.empty()) {
                    // Written into `m_created` itself and before the copy below, so the stored
                    // row, the cache and the caller get the same time.
                    ne.mtInfo.createtime = now;
                    // `i` counts within the slice and the places within the batch: the sixth NE of
                    // the second slice is 1024 + 5 = 1029.
                    m_places[first + i].stamped = true;
                }
                locations.push_back({ne.dn, ne.mtInfo});
                snmpParameters.push_back({ne.dn, ne.snmpPara});
                relations.insert(relations.end(), ne.relations.begin(), ne.relations.end());
                // `insert` gives the entry whether it is new or not, so the NEs of one region
                // gather under one key. `regions` ends up with each region once, for the journal
                // below.
                if (!ne.gdn.empty()) members[*regions.insert(ne.gdn).first].insert(ne.dn);
            }
            KIV_STEP(CDBManagerMT::Instance()->addDevMTInfo(locations, conn),
                     "NEMaster::createToDB>>addDevMTInfo fail, ret: %ld .");
            KIV_STEP(CDBManagerSnmp::Instance()->addDevSnmp(snmpParameters, conn),
                     "NEMaster::createToDB>>addDevSnmp fail, ret: %ld");
        }
        KIV_STEP(CDBManagerNEGroup::Instance()->addNEGroup2NE(members, conn),
                 "NEMaster::createToDB>>addNEGroup2NE fail, ret: %ld.");
        KIV_STEP(addNERelToDB(relations, conn), "NEMaster::createToDB>>addNERelToDB failed! errorCode: %ld");
        for (const int objType : {objtype::kNE, objtype::kDevMaintain}) {
            KIV_STEP(journalCreation(dns, objType, conn),
                     " NEMaster::createToDB>>recordSyncMessageForCreation failed! errorCode is %ld");
        }
        KIV_STEP(journalMembership(regions, conn),
                 " NEMaster::createToDB>>recordGPSyncMessageForCreation failed! errorCode is %ld");
        return rc::kOk;
    }

    std::vector<NE_C>& m_nes;
    std::vector<NE_C>& m_created;
    std::vector<CreatedPlace>& m_places;  ///< Where each of `m_created` stood in `m_nes`.
    Refusals& m_refused;
    std::vector<AsChecked> m_asChecked;  ///< Of each of `m_created`.
    BatchDNs m_dns;
    std::set<std::string> m_labels;
    std::unordered_map<std::string_view, int32_t> m_categories;
    std::unordered_map<std::string, bool> m_maintainersExist;
    // Empty until the first NE with a blank time zone needs it.
    std::string m_serverZone;
};

int NEMaster::createNE(std::vector<NE_C>& nes, std::vector<NE_C>& created, std::vector<CreatedPlace>& places,
                       Refusals& refused) const {
    requireDataWrite();
    // `created` and `refused` are passed beside the creation as well, since the NEs of a failed
    // write are reported from `created`.
    return runCreation("NEMaster::createNE", Creation(nes, created, places, refused), created, refused);
}

void NEMaster::checkTimeZone(std::string& timezone, std::string& serverZone) {
    requireDataWrite();
    if (!isBlank(timezone)) return;
    if (serverZone.empty()) serverZone = KIVUtils::getServerTimeZone();
    timezone = serverZone;
    KIV_INFO("NEMaster::checkTimeZone>>timezone is empty,use server timezone(%s)", timezone);
}

// Reads only, so the lock for reading is enough. The lambda gives the shared check of type
// definitions its view of the NE types in the cache.
bool NEMaster::checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const {
    requireDataRead();
    const auto typeIsExist = [](int32_t id) { return NECacheMgr::instance()->typeIsExist(id); };
    return checkTypeDefinition("NEMaster", kNETypeTable, typeIsExist, type, result);
}

}  // namespace Oxelkiv
