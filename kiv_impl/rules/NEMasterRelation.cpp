/*
 * Adds, deletes and queries the relations between pairs of NEs, which this code writes to the
 * database without changing a cache. An addition sorts its input with checkNERelation, then stores
 * the survivors and their journal rows in one transaction. A deletion works the other way round:
 * the database call reports what it removed, and the journal rows are made from that list. The
 * journal gets the DN of the first NE of a relation, not of the second. Both queries translate
 * their error codes through relationsRead.
 */
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/NEMaster.h"

namespace Oxelkiv {

// The second NE must be cached in either case, while forNewNE lets the first be absent, as for an
// NE that is still being created. The order of the checks decides the code: a relation from a DN
// to itself gives kRelationToItself if that DN is cached, but kNoSuchObject if it is not, because
// existence is tested first.
int NEMaster::checkNERelation(const NERelation_C& relation, bool forNewNE) {
    const auto& [first, second, type, paras] = relation;
    const NECacheMgr& cache = *NECacheMgr::instance();
    if (isBlank(first) || isBlank(second) || isBlank(type)) {
        return refusal(rc::kBadRelation,
                       "NEMaster::checkNERelation>>exist empty value! first_dn:%s, second_dn:%s , type:%s!", first,
                       second, type);
    }
    if (!cache.dnIsExist(second) || !(forNewNE || cache.dnIsExist(first))) {
        return refusal(rc::kNoSuchObject, "NEMaster::checkNERelation>>first_dn:%s or second_dn:%s not exist!", first,
                       second);
    }
    if (first == second) {
        return refusal(rc::kRelationToItself, "NEMaster::checkNERelation>>first_dn:%s as same as second_dn:%s!", first,
                       second);
    }
    if (fitsColumns(relation)) return rc::kOk;
    return refusal(rc::kInvalid, "NEMaster::checkNERelation>>checkNEFeatureItems failed!first_dn:%s, second_dn:%s.",
                   first, second);
}

// The set drops repeats and sorts: the relations A-B, A-C and B-C give the two DNs A and B, so an
// NE with many relations is journalled once.
DNVec NEMaster::getNERelDNVec(const std::vector<NERelation_C>& relations) {
    DNSet dns;
    for (const NERelation_C& relation : relations) dns.insert(relation.first_dn);
    return {dns.begin(), dns.end()};
}

// Both steps use the caller's connection and its open transaction. A failing journal step returns
// its code after the relations were sent, so the caller has to let the whole transaction fail.
int NEMaster::addNERelToDB(const std::vector<NERelation_C>& relations, SAPooledConnection& conn) {
    KIV_STEP(CDBManagerNE::Instance()->addNERelation(conn, relations),
             "NEMaster::addNERelToDB>>addNERelation failed! errorCode: %ld");
    KIV_STEP(journalCreation(getNERelDNVec(relations), objtype::kNERelation, conn),
             "NEMaster::addNERelToDB>>recordNERelSyncForCreation failed! errorCode: %ld");
    return rc::kOk;
}

int NEMaster::addNERelation(const std::vector<NERelation_C>& relations, std::vector<NERelation_C>& added,
                            std::vector<NERelResultDesc_C>& refused) const {
    requireDataWrite();
    std::vector<NERelation_C> valid;
    for (const NERelation_C& relation : relations) {
        // A refusal does not stop the request: the other relations go on, and the caller learns
        // the reason from the code stored with the refused one.
        if (const int code = checkNERelation(relation, false)) {
            refused.push_back({relation.first_dn, relation.second_dn, relation.type, relation.paras, code});
        } else {
            valid.push_back(relation);
        }
    }
    // Ends here before a transaction is opened; the reasons are already in the refused list, and
    // the added list stays as the caller passed it.
    if (valid.empty()) return refusal(rc::kFailed, "NEMaster::addNERelation>> all ne relation invalid!");
    const int result = withTransaction("NEMaster::addNERelToDB", [&](auto& conn) { return addNERelToDB(valid, conn); });
    if (result == rc::kOk) {
        // The list is handed over only after success, since the failure path below still needs it
        // to report the same relations.
        added = std::move(valid);
        return result;
    }
    // As every other write does, the answer names each object that the failed step did not store.
    for (const NERelation_C& relation : valid)
        refused.push_back({relation.first_dn, relation.second_dn, relation.type, relation.paras, result});
    // The caller gets kFailed whichever step failed; the code of that step is in the entries just
    // added to the refused list.
    return refusal(rc::kFailed, "NEMaster::addNERelation>>add ne relation failed!");
}

int NEMaster::deleteNERelation(const std::string& firstDN, const std::string& secondDN,
                               const std::vector<std::string>& types, std::vector<NERelation_C>& deleted) const {
    requireDataWrite();
    return withTransaction("NEMaster::deleteNERelation", [&](SAPooledConnection& conn) {
        // This has to come before the journal step, which takes its DNs from the list that this
        // call is given to fill.
        if (const int code = CDBManagerNE::Instance()->deleteNERelation(firstDN, secondDN, types, conn, deleted)) {
            return refusal(rc::kFailed, " NEMaster::deleteNERelation>>delete relation failed! ErrorCode is %ld.", code);
        }
        if (const int code = journalDeletion(getNERelDNVec(deleted), objtype::kNERelation, conn)) {
            return refusal(rc::kFailed,
                           " NEMaster::deleteNERelation>>recordNERelSyncForDeletion failed! ErrorCode is %ld.", code);
        }
        return rc::kOk;
    });
}

int NEMaster::queryNERelation(const std::string& condition, std::vector<NERelation_C>& relations) const {
    requireDataRead();
    const FuncTrace trace("queryNERelation");
    return withConnection("NEMaster::queryNERelation", [&](SAPooledConnection& conn) {
        return relationsRead(CDBManagerNE::Instance()->queryNERelation(condition, conn, relations));
    });
}

// Reads one portion of the result. The position is passed on by reference, so the database call
// can change it for the caller's next request.
int NEMaster::queryNERelation(const std::string& condition, std::optional<int64_t>& after, size_t count,
                              std::vector<NERelation_C>& relations) const {
    requireDataRead();
    return withConnection("NEMaster::queryNERelation", [&](SAPooledConnection& conn) {
        return relationsRead(CDBManagerNE::Instance()->queryNERelation(condition, after, count, conn, relations));
    });
}

// Keeps kOk and kInvalid, so that a caller can tell a bad condition from a failed read, and turns
// other codes into kFailed. The original code remains in the trace.
int NEMaster::relationsRead(int code) {
    if (code == rc::kOk) return code;
    return refusal(code == rc::kInvalid ? code : rc::kFailed,
                   " NEMaster::queryNERelation>>query ne reation failed! ErrorCode is %ld.", code);
}

}  // namespace Oxelkiv
