#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/extend/GPExtendFactory.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/rules/NEGroupMaster.h"

namespace Oxelkiv {
namespace {

/// Hands the child groups and members of deleted groups to the nearest ancestor that survives, their heir.
/// Its caller holds `g_dataMutex` for writing.
class Inheritance {
public:
    explicit Inheritance(const DNSet& doomed) : m_doomed(doomed) {}

    /// `groups` are the stored records of the deleted groups.
    int store(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) {
        DNVec heirs;
        for (const NEGroup_C& group : groups) heirs.push_back(heirOf(group));
        if (const int code = readMembers(groups, heirs, conn)) return code;
        for (size_t at = 0; at < groups.size(); ++at) plan(groups[at], heirs[at]);
        ChangesByDN newParents;
        for (const auto& [heir, children] : m_children) {
            for (const std::string& child : children) newParents[child] = {{"parent", heir}};
        }
        const CDBManagerNEGroup& table = *CDBManagerNEGroup::Instance();
        KIV_STEP(table.deleteNEGroup2NE(m_dropped, conn),
                 " NEGroupMaster::deleteFromDB>>deleteNEGroup2NE failed! errorCode is %ld");
        KIV_STEP(table.modifyNEGroup2NE(m_moved, conn),
                 " NEGroupMaster::deleteFromDB>>modifyNEGroup2NE failed! errorCode is %ld");
        KIV_STEP(table.modifyNEGroup(m_children, conn),
                 " NEGroupMaster::deleteFromDB>>modifyNEGroup failed! errorCode is %ld");
        KIV_STEP(journalModification(newParents, objtype::kNEGroup, conn),
                 " NEGroupMaster::deleteFromDB>>recordSyncMessageForModification failed! errorCode is %ld");
        return rc::kOk;
    }

    void applyToCache() const { NEGroupCacheMgr::instance()->modifyGPRelation(m_children); }

private:
    /// Finds out which of the NEs that each heir is given were its members before the request, heirs in the order in
    /// which they first come. The heirs' other members are not read.
    int readMembers(const std::vector<NEGroup_C>& groups, const DNVec& heirs, SAPooledConnection& conn) {
        DNVec order;
        DNsByGroup given;
        for (size_t at = 0; at < groups.size(); ++at) {
            const auto [nes, isNew] = given.try_emplace(heirs[at]);
            if (isNew) order.push_back(heirs[at]);
            nes->second.insert(groups[at].childNE.begin(), groups[at].childNE.end());
        }
        for (const std::string& heir : order) {
            const int code =
                CDBManagerNEGroup::Instance()->queryChildNEByDN(heir, given.at(heir), m_members[heir], conn);
            if (code) return refusal(code, "NEGroupMaster::deleteFromDB>>queryChildNEByDN fail, parentDN: %s .", heir);
        }
        return rc::kOk;
    }

    void plan(const NEGroup_C& group, const std::string& heir) {
        DNSet& members = m_members[heir];
        for (const std::string& ne : group.childNE) {
            if (members.insert(ne).second) {
                m_moved[heir].emplace_back(ne, group.dn);
            } else {
                m_dropped[group.dn].insert(ne);
            }
        }
        for (const std::string& child : group.childGroup) m_children[heir].insert(child);
    }

    /// Climbs past no group twice. The root group inherits from what damaged data has cut off from it.
    std::string heirOf(const NEGroup_C& group) {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        DNSet passed;
        std::string dn = group.dn;
        while (m_doomed.contains(dn) && !m_heirs.contains(dn) && passed.insert(dn).second) {
            cache.queryDNBycrcDN(cache.findByDN(dn)->parent_crc, dn);
        }
        if (m_heirs.contains(dn)) dn = m_heirs.at(dn);
        if (dn.empty() || m_doomed.contains(dn)) dn = cache.queryRootByClassID(group._cxx_class);
        for (const std::string& each : passed) m_heirs.emplace(each, dn);
        return dn;
    }

    const DNSet& m_doomed;
    std::map<std::string, std::string> m_heirs;
    DNsByGroup m_members;   ///< Of each heir, those of its given NEs that it had, and those that it has taken so far.
    DNsByGroup m_children;  ///< The groups that move below each heir.
    DNsByGroup m_dropped;   ///< The members of each deleted group that its heir already has.
    /// For each heir, its new members with the group that each leaves.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_moved;
};

/// One deletion of NE groups: `getDeleteSet` chooses what goes, `run` stores that and changes the caches. Its caller
/// holds `g_dataMutex` for writing.
class GroupDeletion {
public:
    GroupDeletion(KIV_POLICY_C mode, DeletedGroups& deleted) : m_mode(mode), m_deleted(deleted) {}

    void getDeleteSet(const DNVec& named, Refusals& refused) {
        for (const std::string& dn : named) {
            if (const int code = check(dn)) {
                refused.push_back({dn, code});
            } else {
                accept(dn);
            }
        }
    }

    int run() {
        const int result =
            withTransaction("NEGroupMaster::deleteFromDB", [&](auto& conn) { return deleteFromDB(conn); });
        if (result != rc::kOk) return result;
        m_inheritance.applyToCache();
        NEGroupCacheMgr::instance()->deleteNEGroup(m_deleted.dns);
        return rc::kOk;
    }

private:
    int check(const std::string& dn) const {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        if (!cache.dnIsExist(dn))
            return refusal(rc::kNoSuchObject, "NEGroupMaster::getDeleteSet>> negroup does not exist,dn %s.", dn);
        if (cache.dnIsRoot(dn))
            return refusal(rc::kRootNotDeletable, "NEGroupMaster::getDeleteSet>> can not delete root negroup -- dn:%s.",
                           dn);
        if (m_accepted.contains(dn))
            return refusal(rc::kNotDeletable, "NEGroupMaster::getDeleteSet>> delete NEGroup repeat,dn:%s.", dn);
        if (m_mode == KIV_POLICY_C::kPlain && cache.hasChildGP(dn)) {
            return refusal(rc::kHasChildren, "NEGroupMaster::getDeleteSet>> negroup dn = %s not empty,can not delete.",
                           dn);
        }
        return rc::kOk;
    }

    /// Visits no group twice, however many of its ancestors are named.
    void accept(const std::string& named) {
        m_accepted.insert(named);
        DNVec parentsFirst;
        for (DNVec pending = {named}; !pending.empty();) {
            const std::string dn = std::move(pending.back());
            pending.pop_back();
            if (!m_doomed.insert(dn).second) continue;
            parentsFirst.push_back(dn);
            if (m_mode == KIV_POLICY_C::kRecursive) NEGroupCacheMgr::instance()->queryChildGPByDN(dn, pending, false);
        }
        m_deleted.dns.insert(m_deleted.dns.end(), parentsFirst.rbegin(), parentsFirst.rend());
    }

    /// The records are read inside the transaction, so that the caller announces exactly what was removed; their rows,
    /// members and child groups together.
    int deleteFromDB(SAPooledConnection& conn) {
        constexpr bool kByGroup = true;
        const CDBManagerNEGroup& table = *CDBManagerNEGroup::Instance();
        auto& [dns, records] = m_deleted;
        std::map<int32_t, std::string> dnsByID;
        for (const std::string& dn : dns) {
            if (const NEGroupCacheMgr::Entry* group = NEGroupCacheMgr::instance()->findByDN(dn)) {
                dnsByID.emplace(group->obj_id, dn);
            }
        }
        QueryBatch reads("CDBManagerNEGroup::queryNEGroupByID", conn);
        table.queryNEGroupByID(dnsByID, records, reads);
        if (const int code = reads.read()) return code;
        if (m_mode != KIV_POLICY_C::kReparent) {
            KIV_STEP(table.deleteNEGroup2NE(dns, conn, kByGroup),
                     " NEGroupMaster::deleteFromDB>>deleteNEGroup2NE failed! errorCode is %ld");
        } else if (const int code = m_inheritance.store(records, conn)) {
            return code;
        }
        KIV_STEP(table.deleteNEGroup(dns, conn),
                 " NEGroupMaster::deleteFromDB>>deleteNEGroup failed! errorCode is %ld");
        KIV_STEP(GPExtendFactory::instance()->deleteFromDB(records, m_mode, conn),
                 " NEGroupMaster::deleteFromDB>>extendDeleteGP failed! errorCode is %ld");
        KIV_STEP(journalDeletion(dns, objtype::kNEGroup, conn),
                 " NEGroupMaster::deleteFromDB>>recordSyncMessageForDeletion failed! errorCode is %ld");
        return rc::kOk;
    }

    const KIV_POLICY_C m_mode;
    DeletedGroups& m_deleted;
    DNSet m_accepted;  ///< The named groups that passed, without those that only go along.
    DNSet m_doomed;
    Inheritance m_inheritance{m_doomed};
};

}  // namespace

int NEGroupMaster::deleteNEGroup(const DNVec& named, KIV_POLICY_C mode, DeletedGroups& deleted,
                                 Refusals& refused) const {
    requireDataWrite();
    GroupDeletion deletion(mode, deleted);
    deletion.getDeleteSet(named, refused);
    if (deleted.dns.empty())
        return refusal(rc::kInvalid, "NEGroupMaster::deleteNEGroup>> deleted NEGroup dnSet is null");
    const int result = deletion.run();
    if (result == rc::kOk) return result;
    refuseAll(deleted.dns, failedWriteCode(rc::kStoreFailed), refused);
    return refusal(result, "NEGroupMaster::deleteNEGroup>> delete from db fail,ret=%ld.", result);
}

}  // namespace Oxelkiv
