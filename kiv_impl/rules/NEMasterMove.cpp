#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/rules/NEMaster.h"

namespace Oxelkiv {
namespace {

constexpr char kIDTable[] = "tbl_tmpint";

bool isValidParent(const std::string& dn, bool isNE) {
    if (isNE ? NECacheMgr::instance()->isContainerNE(dn) : SubnetCacheMgr::instance()->dnIsExist(dn)) return true;
    KIV_ERROR(isNE ? "NEMaster::checkNewParent>> newParentDN(dn:%s) is not container ne!"
                   : "NEMaster::checkNewParent>> invalid parent dn:%s",
              dn);
    return false;
}

int checkNotItsOwnAncestor(const std::string& dn, const std::string& parent, bool parentIsNE, const DNSet& ancestors) {
    if (dn == parent)
        return refusal(rc::kNEBelowItself, "NEMaster::checkNewParent>> move ne to self, parent is %s", parent);
    if (!ancestors.contains(dn)) return rc::kOk;
    return parentIsNE
               ? refusal(rc::kNEBelowOwnChild, "NEMaster::checkNewParent>> move ne to child, parent is %s, child is %s",
                         parent, dn)
               : refusal(rc::kNEBelowOwnChild,
                         "NEMaster::checkNewParent>> move ne to childsubnet, ne is %s, childsubnet is %s", dn, parent);
}

/// The NEs that may move. Unknown DNs are refused ahead of the others.
DNVec checkMoveNE(const std::string& parent, bool parentIsNE, DNVec dns, Refusals& refused) {
    const auto refuseThose = [&](const auto& codeOf) {
        std::erase_if(dns, [&](const std::string& dn) {
            const int code = codeOf(dn);
            if (code != rc::kOk) refused.push_back({dn, code});
            return code != rc::kOk;
        });
    };
    refuseThose(
        [](const std::string& dn) { return NECacheMgr::instance()->dnIsExist(dn) ? rc::kOk : rc::kNoSuchObject; });
    if (isValidParent(parent, parentIsNE)) {
        const DNSet ancestors = ancestorsOf(parent);
        refuseThose([&](const std::string& dn) { return checkNotItsOwnAncestor(dn, parent, parentIsNE, ancestors); });
    } else {
        refuseThose([](const std::string&) { return rc::kNoValidParent; });
    }
    return dns;
}

/// Moves the NEs, and notes the parents that they had in their rows: the tree knows only one of an NE's two.
int moveToDB(const std::string& parent, bool parentIsNE, const std::vector<int32_t>& objIDs, ChangesByDN& oldParents,
             SAPooledConnection& conn) {
    const CDBManagerNE& table = *CDBManagerNE::Instance();
    std::vector<NE_C> stored;
    KIV_STEP(table.BulkInsertIntToTbl(objIDs, conn, kIDTable, true),
             " NEMaster::moveToDB>>tmpModifyNe failed! ErrorCode is %ld.");
    KIV_STEP(table.queryNEByID(objIDs, kIDTable, {"dn", "parent_ne", "parent_sn"}, stored, conn),
             " NEMaster::moveToDB>>queryNEByID failed! ErrorCode is %ld.");
    for (const NE_C& ne : stored) oldParents[ne.dn] = {{"parent_ne", ne.parent_ne}, {"parent_sn", ne.parent_sn}};

    KIV_STEP(table.modifyNEParent(conn, parentIsNE ? parent : "", parentIsNE ? "" : parent, objIDs, kIDTable),
             " NEMaster::moveToDB>>modifyNE failed! ErrorCode is %ld.");
    // The journal takes only the names of the attributes.
    KIV_STEP(journalModification(oldParents, objtype::kNE, conn),
             " NEMaster::moveToDB>>recordSyncMessageForModification failed! ErrorCode is %ld.");
    return rc::kOk;
}

}  // namespace

int NEMaster::MoveNE(const std::string& newParent, const DNVec& dns, MovedNEs& moved, Refusals& refused) const {
    requireDataWrite();
    NECacheMgr& cache = *NECacheMgr::instance();
    const bool parentIsNE = cache.dnIsExist(newParent);
    moved.dns = withoutRepeats(checkMoveNE(newParent, parentIsNE, dns, refused));
    if (moved.dns.empty()) return refusal(rc::kInvalid, "NEMaster::MoveNE>> all ne are invalid!");

    cache.getParent(moved.dns, moved.oldParents);
    const std::string newSubnet = parentIsNE ? subnetAbove(newParent) : newParent;
    for (const std::string& dn : moved.dns) moved.subnets.try_emplace(dn, subnetAbove(dn), newSubnet);

    std::vector<int32_t> objIDs;
    cache.queryObjIDByDN(moved.dns, objIDs);
    const auto store = [&](auto& conn) { return moveToDB(newParent, parentIsNE, objIDs, moved.oldParentAttrs, conn); };
    if (const int result = withTransaction("NEMaster::moveToDB", store); result != rc::kOk) {
        refuseIfInDoubt(moved.dns, refused);
        return refusal(result, "NEMaster::MoveNE>> moveToDB fail, ErrorCode is %ld!", result);
    }
    if (parentIsNE) {
        cache.moveToNE(objIDs, newParent);
    } else {
        cache.moveToSN(objIDs, newParent);
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
