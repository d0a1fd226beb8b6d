/*
 * Deletes those of the named links that may go: the names become object IDs, sets with an unnamed
 * link below them are dropped, and the rest leave the database in one transaction and then the
 * cache. The accepted pairs and their IDs are built side by side, in the order of the request. The
 * checks rely on the cache, so the data lock must be held for writing from the first look-up to
 * the last step.
 */
#include <algorithm>

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/rules/LinkMaster.h"

namespace Oxelkiv {
namespace {

/// Those of the named links that hold, at any depth, one that is not named. Each is visited once however deep sets
/// nest.
std::set<int32_t> incompleteSets(const std::set<int32_t>& namedIDs) {
    // Starts at each named link with an unnamed child and marks upwards. If set 1 holds set 2,
    // which holds 3 and 4, and 1, 2 and 3 are named, then 2 lacks 4 and is marked, and the climb
    // marks 1; only 3 may go. The climb can stop at an unnamed parent, because the nearest named
    // set above it has an unnamed child too and starts a climb of its own.
    const LinkCacheMgr& cache = *LinkCacheMgr::instance();
    const auto isNamed = [&](int32_t objID) { return namedIDs.contains(objID); };
    std::set<int32_t> incomplete;
    for (const int32_t objID : namedIDs) {
        const auto* link = cache.findByID(objID);
        if (std::ranges::all_of(link->child_links, isNamed)) continue;
        // A failed insertion means that the named sets directly above have been marked before,
        // which ends the climb.
        while (link && isNamed(link->obj_id) && incomplete.insert(link->obj_id).second) {
            link = cache.findByCrc(link->parent_lk_crc);
        }
    }
    return incomplete;
}

/// Appends the pairs that may go to `accepted`, and gives their object IDs. A member that is named goes even when its
/// set is refused.
std::vector<int32_t> getDeleteSet(const std::vector<DNLabelPair_C>& named, std::vector<DNLabelPair_C>& accepted,
                                  Refusals& refused) {
    const LinkCacheMgr& cache = *LinkCacheMgr::instance();
    const auto refuse = [&](const std::string& dn, int code, std::string_view format) {
        refused.push_back({dn, refusal(code, format, dn)});
    };
    std::set<int32_t> namedIDs;
    std::vector<std::pair<int32_t, const DNLabelPair_C*>> known;
    for (const DNLabelPair_C& pair : named) {
        const int32_t objID = cache.queryObjIDByDN(pair.dn);
        if (objID == kNotCached) {
            refuse(pair.dn, rc::kNoSuchObject, "LinkMaster::getDeleteSet>> delete link not exist,dn:%s.");
        } else if (!namedIDs.insert(objID).second) {
            // The first mention stays in play, so one DN can be both deleted and refused.
            refuse(pair.dn, rc::kNotDeletable, "LinkMaster::getDeleteSet>> delete link repeat,dn:%s.");
        } else {
            known.emplace_back(objID, &pair);
        }
    }
    // Needs the complete namedIDs, since a set may be named before its members.
    const std::set<int32_t> incomplete = incompleteSets(namedIDs);
    std::vector<int32_t> objIDs;
    for (const auto& [objID, pair] : known) {
        if (!incomplete.contains(objID)) {
            KIV_INFO("LinkMaster::getDeleteSet>>dn = %s", pair->dn);
            objIDs.push_back(objID);
            accepted.push_back(*pair);
        } else {
            refuse(pair->dn, rc::kHasChildren, "LinkMaster::getDeleteSet>>linkSet's dn:%s has children");
        }
    }
    if (objIDs.empty()) KIV_ERROR("LinkMaster::getDeleteSet>> all delete links checked fail!");
    return objIDs;
}

int deleteFromDB(const std::vector<int32_t>& objIDs, DeletedLinks& deleted) {
    constexpr char kIDTable[] = "tbl_tmpint";
    const CDBManagerLink& table = *CDBManagerLink::Instance();
    DNVec dns = dnsOf(deleted.pairs);
    std::ranges::sort(dns);
    return withTransaction("LinkMaster::deleteFromDB", [&](SAPooledConnection& conn) {
        KIV_STEP(table.BulkInsertIntToTbl(objIDs, conn, kIDTable, true),
                 " LinkMaster::deleteFromDB>>BulkInsertIntToTbl failed! ErrorCode is %ld.");
        // Reads the rows while they still exist; after deleteLink there would be nothing left to
        // give the caller.
        KIV_STEP(table.queryLinkByID(objIDs, kIDTable, {}, deleted.records, conn),
                 "LinkMaster::deleteFromDB>> queryLinkByID fail! ErrorCode=%ld");
        KIV_STEP(table.deleteLink(objIDs, kIDTable, conn),
                 "LinkMaster::deleteFromDB>> delete link fail! ErrorCode=%ld");
        KIV_STEP(journalDeletion(dns, objtype::kLink, conn),
                 " LinkMaster::deleteFromDB>>recordSyncMessageForDeletion failed! errorCode is %ld");
        return rc::kOk;
    });
}

}  // namespace

int LinkMaster::deleteLink(const std::vector<DNLabelPair_C>& named, DeletedLinks& deleted, Refusals& refused) const {
    requireDataWrite();
    const std::vector<int32_t> objIDs = getDeleteSet(named, deleted.pairs, refused);
    if (const int result = objIDs.empty() ? rc::kInvalid : deleteFromDB(objIDs, deleted)) {
        refuseAll(deleted.pairs, failedWriteCode(rc::kStoreFailed), refused);
        return refusal(result, "LinkMaster::deleteLink>> deleted link dnSet is null");
    }
    // Comes last, so after a failed transaction the cache still holds the links.
    LinkCacheMgr::instance()->deleteLinkByObjID(objIDs);
    return rc::kOk;
}

}  // namespace Oxelkiv
