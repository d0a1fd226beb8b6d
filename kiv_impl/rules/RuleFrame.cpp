/*
 * Holds the parts of the rule objects' common frame that need no template: the DN checks within a
 * batch, the reservation of object IDs, default DNs and the journal calls. The journal functions
 * write through the connection they are given, so their rows belong to the caller's transaction.
 */
#include "kiv_impl/rules/RuleFrame.h"

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "kiv_impl/persistence/Nodes.h"

namespace Oxelkiv {

// Two different DNs with the same CRC cannot both be in a batch: the second is refused with
// kDNExists although its text is new. Reading the first refusal relies on CheckDN adding one
// whenever it returns false.
int BatchDNs::check(const std::string& dn, const std::string& parentDN) const {
    Refusals refused;
    if (!CKIVCommon::CheckDN(dn, parentDN, m_dns, refused)) return refused.front().code;
    if (m_crcs.contains(crcOf(dn))) return refusal(rc::kDNExists, "BatchDNs::check>> the CRC of dn:%s is taken.", dn);
    return rc::kOk;
}

// Both sets must grow together, or a later item would pass one of the two tests in check. Call it
// only for an accepted item.
void BatchDNs::add(const std::string& dn) {
    m_dns.insert(dn);
    m_crcs.insert(crcOf(dn));
}

bool reserveObjIDs(const char* master, size_t count, std::vector<int32_t>& objIDs) {
    IDMgr* allocator = IDMgr::instance();
    if (allocator && allocator->getObjID(objIDs, static_cast<int>(count), kIDResourceName) == rc::kOk) return true;
    KIV_ERROR(allocator ? "%s::checkValid>>getObjID fail!" : "%s::checkValid>>get IDMgr instance fail!", master);
    return false;
}

std::string defaultDN(const std::string& typeName, const char* tag, int32_t objID) {
    // The result has at most kMaxDNLength - 1 characters. Type name "X", tag "PLTSN" and ID 7 give
    // "/X=PLTSN_7/".
    return formatText("/%s=%s_%ld/", typeName, tag, objID).substr(0, kMaxDNLength - 1);
}

int journalCreation(const DNVec& dns, int objType, SAPooledConnection& conn) {
    uint32_t timer = 0;
    return CDBManagerSync::Instance()->recordCreationSyncMessage(dns, objType, timer, conn);
}

int journalDeletion(const DNVec& dns, int objType, SAPooledConnection& conn) {
    uint32_t timer = 0;
    return CDBManagerSync::Instance()->recordDeletionSyncMessage(dns, objType, timer, conn);
}

int journalModification(const ChangesByDN& changes, int objType, SAPooledConnection& conn) {
    uint32_t timer = 0;
    return CDBManagerSync::Instance()->recordSyncMessageForModification(changes, objType, timer, conn);
}

int journalMembership(const DNSet& groups, SAPooledConnection& conn) {
    ChangesByDN changes;
    // An empty value is enough here, as the row tells that the members changed and not which ones.
    for (const std::string& group : groups) changes[group] = {{"childNE", ""}};
    return journalModification(changes, objtype::kNEGroup, conn);
}

}  // namespace Oxelkiv
