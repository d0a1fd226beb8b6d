/*
 * Deletes subnets and moves what lies below them up to a surviving ancestor. The request is first
 * filtered into the doomed set, then the moves, their label conflicts and the attached links are
 * worked out from the unchanged caches. One transaction stores the moves, removes the links and
 * deletes the subnets; the caches follow in the same order after the commit. The doomed set has to
 * be complete before the second phase starts, because it decides which ancestors survive and which
 * labels become free.
 */
#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/rules/SNMaster.h"

namespace Oxelkiv {
namespace {

/// One deletion of subnets: `getDeleteSet` chooses what goes, `run` stores that and changes the caches. Its caller
/// holds `g_dataMutex` for writing.
class SubnetDeletion {
public:
    SubnetDeletion(SubnetDeleteMode mode, DeletedSubnets& deleted) : m_mode(mode), m_deleted(deleted) {}

    // The doomed set serves lookups and the pairs keep the request's order; both hold the same
    // DNs. A DN named twice is accepted the first time and refused with kNotDeletable the second
    // time, without harm to the first.
    void getDeleteSet(const std::vector<DNLabelPair_C>& named, Refusals& refused) {
        for (const DNLabelPair_C& pair : named) {
            if (const int code = check(pair.dn)) {
                refused.push_back({pair.dn, code});
            } else {
                m_doomed.insert(pair.dn);
                m_deleted.pairs.push_back(pair);
            }
        }
    }

    // A label conflict returns before the transaction opens, so nothing has to be taken back in
    // that case.
    int run() {
        const DNVec dns = dnsOf(m_deleted.pairs);
        const AttachedLinks links(m_doomed);
        Reparenting children;
        // With root above A above B above C, deleting A and B moves C below root, not below A. The
        // doomed set is passed along so that a parent which is going away too is skipped.
        for (const std::string& dn : dns) {
            std::string newParent;
            for (const std::string& child : children.add(dn, m_doomed, newParent)) {
                if (const int code = checkLabelBelow(newParent, child)) return code;
            }
        }
        const int result = withTransaction("SNMaster::deleteFromDB", [&](SAPooledConnection& conn) {
            // The children get their new parent before the old parent's row is deleted, so no
            // later step meets a child whose parent is already gone.
            if (const int code = children.store("SNMaster", conn)) return code;
            if (const int code = links.deleteFromDB(conn)) return code;
            return deleteFromDB(dns, conn);
        });
        if (result != rc::kOk) return result;

        children.applyToCaches();
        // The caches change only after the commit. Until then they still supply the object IDs and
        // labels that the steps above look up.
        SubnetCacheMgr::instance()->deleteSubnet(dns);
        links.deleteFromCache();
        return rc::kOk;
    }

private:
    int check(const std::string& dn) const {
        if (dn == kRootSubnetDN) {
            return refusal(rc::kRootNotDeletable, "SNMaster::deleteSubnet>> can not delete root subnet,dn:%s.", dn);
        }
        if (!SubnetCacheMgr::instance()->dnIsExist(dn)) {
            return refusal(rc::kNoSuchObject, "SNMaster::deleteSubnet>> subnet does not exist,dn %s.", dn);
        }
        if (m_doomed.contains(dn))
            return refusal(rc::kNotDeletable, "SNMaster::deleteSubnet>> delete subnet repeat,dn:%s.", dn);
        // The test looks at the cache and not at the rest of the request: if A holds B and both
        // are named, A is refused and B is deleted.
        if (m_mode == SubnetDeleteMode::kOnlyEmpty && DNCacheMgr::instance()->hasChild(dn)) {
            return refusal(rc::kHasChildren, "SNMaster::deleteSubnet>> subnet dn = %s not empty,can not delete.", dn);
        }
        return rc::kOk;
    }

    /// A child that moves up is compared with the subnets that stay below its new parent, and with the others that
    /// move there.
    int checkLabelBelow(const std::string& parent, const std::string& child) {
        // Taking back a creation must go through, so it skips the comparison; so does a
        // configuration in which siblings may share a label.
        if (m_mode == SubnetDeleteMode::kRollBack || KIVUtils::IsRepeatLabelOnSubnet()) return rc::kOk;
        const std::string& label = SubnetCacheMgr::instance()->findByDN(child)->label;
        // The insertion is both test and reservation. If two children labelled "a" move below the
        // same parent, the first takes the label and the second gets kLabelInUse.
        if (labelsBelow(parent).insert(label).second) return rc::kOk;
        return refusal(rc::kLabelInUse,
                       "SNMaster::deleteFromDB>> label is repeat,dn %s, newParentDN:%s, label:%s, ret=%d", child,
                       parent, label, rc::kLabelInUse);
    }

    /// The labels below a parent once the deletion is done, as far as its children have been checked.
    std::set<std::string>& labelsBelow(const std::string& parent) {
        // The siblings are read once per parent, at the first child that moves there; later calls
        // return the set with the labels added since. Doomed siblings are left out, so a child
        // labelled "a" can replace its deleted parent labelled "a".
        const auto [labels, isNew] = m_labelsBelow.try_emplace(parent);
        DNSet siblings;
        if (isNew) DNCacheMgr::instance()->getChildbyObjType(parent, DNCacheType::kSubnet, siblings);
        for (const std::string& dn : siblings) {
            if (!m_doomed.contains(dn)) labels->second.insert(SubnetCacheMgr::instance()->findByDN(dn)->label);
        }
        return labels->second;
    }

    // The order matters: the IDs go into the temporary table that the next two calls name, and the
    // records are read before their rows are deleted, as they could not be found afterwards. The
    // IDs come from the cache, which still holds the subnets at this point.
    int deleteFromDB(const DNVec& dns, SAPooledConnection& conn) {
        constexpr char kIDTable[] = "tbl_tmpsnint";
        const CDBManagerSN& table = *CDBManagerSN::Instance();
        std::vector<int32_t> objIDs;
        SubnetCacheMgr::instance()->queryObjIDByDN(dns, objIDs);
        KIV_STEP(table.BulkInsertIntToTbl(objIDs, conn, kIDTable, true),
                 " SNMaster::deleteFromDB>>BulkInsertIntToTbl failed! ErrorCode is %ld.");
        KIV_STEP(table.querySNByID(objIDs, kIDTable, {}, m_deleted.records, conn),
                 " SNMaster::deleteFromDB>>querySNByID failed! errorCode is %ld");
        KIV_STEP(table.deleteSubnet(objIDs, kIDTable, conn),
                 " SNMaster::deleteFromDB>>deleteSubnet failed! errorCode is %ld");
        KIV_STEP(journalDeletion({m_doomed.begin(), m_doomed.end()}, objtype::kSubnet, conn),
                 " SNMaster::deleteFromDB>>recordSyncMessageForDeletion failed! errorCode is %ld");
        return rc::kOk;
    }

    const SubnetDeleteMode m_mode;
    DeletedSubnets& m_deleted;
    DNSet m_doomed;
    std::map<std::string, std::set<std::string>> m_labelsBelow;
};

}  // namespace

int SNMaster::deleteSubnet(const std::vector<DNLabelPair_C>& named, SubnetDeleteMode mode, DeletedSubnets& deleted,
                           Refusals& refused) const {
    requireDataWrite();
    SubnetDeletion deletion(mode, deleted);
    deletion.getDeleteSet(named, refused);
    if (deleted.pairs.empty()) return refusal(rc::kInvalid, "SNMaster::deleteSubnet>> deleted subnet dnSet is null");
    const int result = deletion.run();
    if (result == rc::kOk) return result;
    // A label conflict is known to have stored nothing, so its own code is reported. It applies to
    // all accepted pairs, even if a single child caused it, because the request succeeds or fails
    // as a whole. The list of pairs is empty afterwards.
    refuseAll(deleted.pairs, result == rc::kLabelInUse ? result : failedWriteCode(rc::kStoreFailed), refused);
    return refusal(result, "SNMaster::deleteSubnet>> delete from db fail,ret=%ld.", result);
}

}  // namespace Oxelkiv
