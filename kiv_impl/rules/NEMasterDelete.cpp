/*
 * Deletes NEs together with what hangs on them. `getDeleteSet` checks the named NEs against the
 * caches and fills `m_doomed`, from which `run` works, so it has to come first. `run` removes the
 * rows and writes the journal in one transaction, and changes the caches only when that has
 * succeeded. The deleted rows come back as records, from which the journal takes the relations and
 * regions. When the transaction fails, `deleteNE` turns the accepted pairs into refusals.
 */
#include <set>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/rules/NEMaster.h"

namespace Oxelkiv {

/// One deletion of NEs: `getDeleteSet` chooses what goes, `run` stores that and changes the caches. Its caller holds
/// `g_dataMutex` for writing.
class NEMaster::Deletion {
public:
    Deletion(KIV_POLICY_C mode, bool protectLocalManager, DeletedNEs& deleted)
        : m_mode(mode), m_protectLocalManager(protectLocalManager), m_deleted(deleted) {}

    void getDeleteSet(const std::vector<DNLabelPair_C>& named, Refusals& refused) {
        for (const DNLabelPair_C& pair : named) {
            m_named.insert(pair.dn);
            if (const int code = check(pair.dn)) {
                refused.push_back({pair.dn, code});
            } else if (!m_doomed.nes.contains(pair.dn)) {
                // An NE that already goes along below an earlier one passes the check but is not
                // added again, so it keeps its one pair with the empty label.
                accept(pair);
            }
        }
        // Only the named NEs that go are wanted from now on, to look up their devices.
        DNSet().swap(m_accepted);
        // Asks `m_doomed` and not whether the check passed: an NE that was named twice had its
        // second entry refused and goes all the same.
        std::erase_if(m_named, [&](const std::string& dn) { return !m_doomed.nes.contains(dn); });
    }

    int run() {
        const DNSet& doomed = m_doomed.nes;
        const DNVec dns(doomed.begin(), doomed.end());
        const AttachedLinks links(doomed);
        Reparenting children;
        // Worked out before anything changes, while the tree in the caches still holds the doomed
        // NEs and what is above them. The hint at the end fits as long as the DNs ascend; a wrong
        // hint would cost time but not change the result.
        for (const std::string& dn : dns) {
            m_deleted.parentSubnets.emplace_hint(m_deleted.parentSubnets.end(), dn, subnetAbove(dn));
            // With `kPlain` there are no children to move, as `check` refused each NE that has
            // any.
            if (std::string newParent; m_mode != KIV_POLICY_C::kPlain) children.add(dn, doomed, newParent);
        }
        const int result = withTransaction("NEMaster::deleteFromDB", [&](SAPooledConnection& conn) {
            // Children are moved and links deleted before the rows of the NEs that they name. The
            // journal comes last, because it reads the records that `deleteFromDB` fills.
            if (const int code = children.store("NEMaster", conn)) return code;
            if (const int code = links.deleteFromDB(conn)) return code;
            if (const int code = deleteFromDB(dns, conn)) return code;
            return recordSyncMessageForDeletion(dns, conn);
        });
        if (result != rc::kOk) return result;

        m_deleted.links = links.pairs();
        // Children first here too, so that they already hang below their new parent when the old
        // one leaves the cache.
        children.applyToCaches();
        NECacheMgr::instance()->deleteNE(dns);
        links.deleteFromCache();
        return rc::kOk;
    }

private:
    int check(const std::string& dn) const {
        if (!NECacheMgr::instance()->dnIsExist(dn)) {
            return refusal(rc::kNoSuchObject, "NEMaster::getDeleteSet>> delete ne not exist,dn:%s.", dn);
        }
        // The caches do not change during the checks, so naming the children as well does not
        // help: of P and its child C, both named with `kPlain`, C goes and P is refused.
        if (m_mode == KIV_POLICY_C::kPlain && DNCacheMgr::instance()->hasChild(dn)) {
            return refusal(rc::kHasChildren, "NEMaster::getDeleteSet>> NE dn = %s not empty,can not delete.", dn);
        }
        // Looks only at the NEs that were accepted by name. One that merely goes along below
        // another may still be named without being refused.
        if (m_accepted.contains(dn))
            return refusal(rc::kNotDeletable, "NEMaster::getDeleteSet>> delete ne repeat,dn:%s.", dn);
        if (m_protectLocalManager && dn == KIVUtils::m_strLocalNM) {
            return refusal(rc::kNotDeletable, "NEMaster::getDeleteSet>> cannot delete ne OSS,dn:%s.", dn);
        }
        return rc::kOk;
    }

    void accept(const DNLabelPair_C& pair) {
        // Only `kRecursive` takes along what is below. Otherwise the set is empty, and `run` moves
        // the children instead.
        const DNSet below = m_mode == KIV_POLICY_C::kRecursive ? m_doomed.add(pair.dn) : DNSet();
        for (const std::string& dn : below) m_deleted.pairs.push_back({dn, ""});
        m_deleted.pairs.push_back(pair);
        m_doomed.nes.insert(pair.dn);
        m_accepted.insert(pair.dn);
        KIV_INFO("NEMaster::getDeleteSet>>dn=%s,child size=%ld", pair.dn, below.size());
    }

    /// The NEs, their features and their relations give back their rows as they are deleted, so that the caller
    /// announces exactly what was removed; the read of the named devices goes along, so that all take one round trip
    /// together.
    int deleteFromDB(const DNVec& dns, SAPooledConnection& conn) {
        constexpr char kIDTable[] = "tbl_tmpneint";
        const CDBManagerNE& table = *CDBManagerNE::Instance();
        // Taken from the cache, so this must happen before `run` removes the NEs there. The IDs
        // are loaded into the table first, because `takeNEByID` is given its name.
        std::vector<int32_t> objIDs;
        NECacheMgr::instance()->queryObjIDByDN(dns, objIDs);
        KIV_STEP(table.BulkInsertIntToTbl(objIDs, conn, kIDTable, true),
                 " NEMaster::deleteFromDB>>NE BulkInsertIntToTbl failed! ErrorCode is %ld.");
        // The three calls below only add their queries to the batch. `features`, `relations` and
        // the outputs in `m_deleted` are filled by `read`, so nothing may use them before it.
        QueryBatch reads("NEMaster::deleteFromDB", conn);
        CDBManagerNE::FeaturesByAge features;
        table.takeNEByID(objIDs, kIDTable, m_deleted.records, features, reads);
        CDBManagerNE::RelationsByAge relations;
        table.takeRelationsOfNEs(m_doomed.nes, reads, relations);
        CDBManagerSnmp::Instance()->queryDevSnmpEngines(m_named, reads, m_deleted.snmpDevices);
        DNSet().swap(m_named);
        KIV_STEP(reads.read(), "NEMaster::deleteFromDB>> delete ne fail! ErrorCode=%ld");
        // Features and relations arrive apart from their NEs and are joined to the records here.
        // `recordSyncMessageForDeletion` finds the relations only through the records.
        CDBManagerNE::attachFeatures(features, m_deleted.records);
        CDBManagerNE::attachRelations(relations, m_deleted.records);

        KIV_STEP(CDBManagerNEGroup::Instance()->deleteNEGroup2NE(dns, conn, false),
                 "NEMaster::deleteFromDB>>deleteNEGroup2NE fail! errorCode: %ld");
        KIV_STEP(CDBManagerMT::Instance()->deleteDevMTInfo(dns, conn),
                 "NEMaster::deleteFromDB>>deleteDevMTInfo fail! errorCode: %ld");
        KIV_STEP(CDBManagerSnmp::Instance()->deleteDevSnmp(dns, conn),
                 "NEMaster::deleteFromDB>>deleteDevSnmp fail! errorCode: %ld");
        return rc::kOk;
    }

    /// Of an NE's groups only its maintenance region is journalled.
    int recordSyncMessageForDeletion(const DNVec& dns, SAPooledConnection& conn) const {
        std::vector<NERelation_C> relations;
        DNSet regions;
        for (const NE_C& ne : m_deleted.records) {
            relations.insert(relations.end(), ne.relations.begin(), ne.relations.end());
            if (!ne.gdn.empty()) regions.insert(ne.gdn);
        }
        for (const int objType : {objtype::kNE, objtype::kDevMaintain}) {
            KIV_STEP(journalDeletion(dns, objType, conn),
                     " NEMaster::deleteFromDB>>recordSyncMessageForDeletion failed! errorCode is %ld");
        }
        // The records also hold relations in which a deleted NE is the second one; these are
        // journalled under their first NE, even if that one stays. A relation between two deleted
        // NEs counts once, since the DNs are distinct.
        KIV_STEP(journalDeletion(getNERelDNVec(relations), objtype::kNERelation, conn),
                 " NEMaster::deleteFromDB>>recordNERelSyncForDeletion failed! errorCode is %ld");
        KIV_STEP(journalMembership(regions, conn),
                 " NEMaster::deleteFromDB>>recordGPSyncMessageForDeletion failed! errorCode is %ld");
        return rc::kOk;
    }

    const KIV_POLICY_C m_mode;
    const bool m_protectLocalManager;
    DeletedNEs& m_deleted;
    DNSet m_named;     ///< Once the NEs that go are known, only those of them.
    DNSet m_accepted;  ///< The named NEs that passed, without those that only go along, while they are checked.
    // The NEs that go, both the named ones and those below them.
    Cascade m_doomed;
};

int NEMaster::deleteNE(const std::vector<DNLabelPair_C>& named, KIV_POLICY_C mode, bool protectLocalManager,
                       DeletedNEs& deleted, Refusals& refused) const {
    requireDataWrite();
    Deletion deletion(mode, protectLocalManager, deleted);
    deletion.getDeleteSet(named, refused);
    if (deleted.pairs.empty()) return refusal(rc::kInvalid, "NEMaster::getDeleteSet>> no dn can be delete .");
    const int result = deletion.run();
    if (result == rc::kOk) return result;
    // The pairs include the NEs that would only have gone along, so these are reported as refused
    // too.
    refuseAll(deleted.pairs, failedWriteCode(rc::kStoreFailed), refused);
    return refusal(result, "NEMaster::deleteNE>> deleted ne dnSet is null");
}

}  // namespace Oxelkiv
