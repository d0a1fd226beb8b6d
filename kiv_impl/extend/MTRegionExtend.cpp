/*
 * Writes the `gdn` of NEs when the regions that hold them are created, changed or deleted. Each
 * database step collects its changes in a GdnChanges, which groups the NEs by target region, and
 * then calls write once. That updates the NEs first and the journal second, on the caller's
 * connection, and returns the first failure. checkValid and getUnmodifiableAttrs write nothing;
 * between them they tie a region's parent to the root of its class.
 */
#include "kiv_impl/extend/MTRegionExtend.h"

#include <map>

#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

/// The changes of `gdn` that one database step makes.
class GdnChanges {
public:
    /// The empty text stands for no region.
    void add(const DNVec& nes, const std::string& region) {
        for (const std::string& ne : nes) {
            // An NE may stand under two keys. One that moves from region A to B is listed under ""
            // by A's removal and under B by B's addition; as "" sorts first, B is written last and
            // stays.
            m_nesByRegion[region].push_back(ne);
            m_journal.try_emplace(ne, std::vector<ModifyAttr_C>{{"gdn", region}});
        }
    }

    /// Regions are written in the order of their DNs, so "no region" comes first.
    int write(SAPooledConnection& conn, const char* journalFailureText) const {
        int result = CDBManagerNE::Instance()->modifyNESeqGDN(m_nesByRegion, conn);
        if (result != rc::kOk) return result;
        uint32_t timer = 0;
        const CDBManagerSync* journal = CDBManagerSync::Instance();
        // A missing journal manager counts as a database failure. The NEs are already updated by
        // then, so undoing that is left to the caller's rollback.
        result =
            !journal ? rc::kDatabase : journal->recordSyncMessageForModification(m_journal, objtype::kNE, timer, conn);
        if (result != rc::kOk) KIV_ERROR(journalFailureText, result);
        return result;
    }

private:
    std::map<std::string, DNVec> m_nesByRegion;
    ChangesByDN m_journal;
};

}  // namespace

bool MTRegionExtend::checkValid(const NEGroup_C& group, int& code) {
    // The root is looked up by the group's own class, in the cache rather than the database.
    const bool isBelowRoot = group.parent == NEGroupCacheMgr::instance()->queryRootByClassID(group._cxx_class);
    code = isBelowRoot ? rc::kOk : rc::kRegionNotBelowRoot;
    if (!isBelowRoot) KIV_ERROR("MTRegionExtend::checkValid>> neGroup parent is not root, ret=%ld.", code);
    return isBelowRoot;
}

int MTRegionExtend::createToDB(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) {
    GdnChanges changes;
    for (const NEGroup_C& region : groups) changes.add(region.childNE, region.dn);
    return changes.write(conn, " MTRegionExtend::createToDB>>recordNESyncMessageForCreation failed! errorCode is %ld");
}

int MTRegionExtend::getUnmodifiableAttrs(const std::string& /*dn*/, std::set<std::string>& attrs) {
    // Adds to the set and keeps what is already in it; the answer does not depend on the DN.
    attrs.insert("parent");
    return rc::kOk;
}

int MTRegionExtend::modifyToDB(const std::vector<ModNEGroup_C>& modifications, SAPooledConnection& conn) {
    GdnChanges changes;
    for (const ModNEGroup_C& modification : modifications) {
        changes.add(modification.addNE, modification.dn);
        changes.add(modification.removeNE, "");
    }
    return changes.write(conn,
                         " MTRegionExtend::modifyToDB>>recordNESyncMessageForModifaction failed! errorCode is %ld");
}

int MTRegionExtend::deleteFromDB(const std::vector<NEGroup_C>& groups, KIV_POLICY_C policy, SAPooledConnection& conn) {
    // Stays empty, which means no region, unless the policy is kReparent.
    std::string successor;
    if (policy == KIV_POLICY_C::kReparent)
        successor = NEGroupCacheMgr::instance()->queryRootByClassID(kMaintenanceRegionClass);
    GdnChanges changes;
    for (const NEGroup_C& region : groups) changes.add(region.childNE, successor);
    return changes.write(conn,
                         " MTRegionExtend::deleteFromDB>>recordNESyncMessageForDeletion failed! errorCode is %ld");
}

}  // namespace Oxelkiv
