/*
 * Creates a batch of links: checks them against the caches, stores the accepted ones with their
 * journal rows in one transaction, then adds them to the link cache. The list of accepted links
 * carries the result from step to step, so the checks alone decide what is stored and cached.
 * Names and end pairs taken by earlier links of the batch are kept in the creation object, because
 * the cache learns of the new links only in the last step. The rule for a link set's ends serves
 * modifications as well.
 */
#include <algorithm>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/LinkMaster.h"
#include "kiv_impl/rules/TypeDefinition.h"

namespace Oxelkiv {
namespace {

// Existence is tested first, so two equal but unknown DNs give rc::kNoLeftEnd and not
// rc::kEqualEnds.
int checkLRDN(const Link_C& link) {
    const DNCacheMgr& tree = *DNCacheMgr::instance();
    if (!tree.dnIsExist(link.left_ne)) {
        return refusal(rc::kNoLeftEnd, "LinkMaster::checkLRDN>>checkLRDN fail,left_dn(%s) is not exist!", link.left_ne);
    }
    if (!tree.dnIsExist(link.right_ne)) {
        return refusal(rc::kNoRightEnd, "LinkMaster::checkLRDN>>checkLRDN fail,right_dn(%s) is not exist!",
                       link.right_ne);
    }
    if (link.left_ne != link.right_ne) return rc::kOk;
    return refusal(rc::kEqualEnds, "LinkMaster::checkLRDN>>checkLRDN fail,left_dn = right_dn");
}

// The line type and width only complete the parameter list: nothing reads them afterwards.
void completeDirection(Link_C& link) {
    int16_t lineType = 1;
    int16_t lineWidth = 1;
    LinkCacheMgr::instance()->CheckValidLinkType(link.type, link.direction, lineType, lineWidth);
}

}  // namespace

/// One creation of links, in the three steps of `runCreation`. Its caller holds `g_dataMutex` for writing.
class LinkMaster::Creation {
public:
    Creation(std::vector<Link_C>& links, std::vector<Link_C>& created, Refusals& refused)
        : m_links(links), m_created(created), m_refused(refused) {}

    // Links that fail or whose type allows several between two ends are settled at once, the
    // others after the loop. With A and C of a single type and B of a multiple one, the request A,
    // B, C becomes B, A, C in m_created. The object IDs are reserved for the whole batch up front,
    // and that of a refused link goes to no other.
    bool checkValid() {
        std::vector<int32_t> objIDs;
        if (!reserveObjIDs("LinkMaster", m_links.size(), objIDs)) return false;
        std::vector<const Link_C*> onePerPair;
        for (size_t i = 0; i < m_links.size(); ++i) {
            Link_C& link = m_links[i];
            const int code = check(link, objIDs[i]);
            if (code == rc::kOk && !m_cache.typeIsMulti(link.type)) {
                onePerPair.push_back(&link);
            } else {
                settle(link, code);
            }
        }
        // The pointers lead into m_links, which must not be resized before this loop ends.
        for (const Link_C* link : onePerPair) settle(*link, checkTypeIsMulti(*link));
        if (m_created.empty()) KIV_ERROR("LinkMaster::checkValid>> all link to be create check fail!");
        return !m_created.empty();
    }

    int createToDB() {
        return withTransaction("LinkMaster::createToDB", [&](SAPooledConnection& conn) {
            KIV_STEP(CDBManagerLink::Instance()->createLink(m_created, conn),
                     " LinkMaster::createToDB>>createLink failed! errorCode is %ld");
            KIV_STEP(journalCreation(dnsOf(m_created), objtype::kLink, conn),
                     " LinkMaster::createToDB>>recordSyncMessageForCreation failed! errorCode is %ld");
            return rc::kOk;
        });
    }

    void createToCache() { m_cache.addLink(m_created); }

private:
    // Takes a copy, so a link must be complete before it is settled.
    void settle(const Link_C& link, int code) {
        if (code == rc::kOk) {
            m_created.push_back(link);
        } else {
            m_refused.push_back({link.dn, code});
        }
    }

    // The DN comes first, since a refusal is reported under it. The names are claimed last, so a
    // link refused by this method blocks neither: if the first of two links labelled L1 has an
    // unknown end, the second can still pass.
    int check(Link_C& link, int32_t objID) {
        if (const int code = m_dns.identify(link, link.parent_lk, objID, m_cache, "PLT")) return code;
        if (!m_cache.typeIsExist(link.type)) {
            return refusal(rc::kNoSuchType, "LinkMaster::checkType>>checkType fail,type = %ld is not exist", link.type);
        }
        if (const int code = CKIVCommon::CheckLabel(link.label, m_labels)) return code;
        if (const int code = checkLRDN(link)) return code;
        if (const int code = checkParent("LinkMaster::checkParent", "parent alink", link.parent_lk, crcOf(link.left_ne),
                                         crcOf(link.right_ne)))
            return code;
        if (!fitsColumns(link)) return refusal(rc::kInvalid, "LinkMaster::checkCreateLKItems>>check link field fail! ");
        completeDirection(link);
        m_dns.add(link.dn);
        m_labels.insert(link.label);
        return rc::kOk;
    }

    /// Whether the link is the first of its type between its ends, in either direction.
    int checkTypeIsMulti(const Link_C& link) {
        const int32_t left = crcOf(link.left_ne);
        const int32_t right = crcOf(link.right_ne);
        // Ordering the CRCs makes the direction irrelevant: ends 9 and 4 give (4, 9), and so do 4
        // and 9. The pair refers to left and right, so these must stay named variables.
        const auto ends = std::minmax(left, right);
        auto& joined = m_endsByType[link.type];
        if (joined.contains(ends)) {
            return refusal(rc::kLinkExistsBetweenEnds, "LinkMaster::checkTypeIsMulti>> link_bach exist! type:%ld",
                           link.type);
        }
        // The cache does not hold the batch's own links yet, so both look-ups are needed.
        if (m_cache.hasLinkBetween(link.type, left, right)) {
            return refusal(rc::kLinkExistsBetweenEnds, "LinkMaster::checkTypeIsMulti>> link_cache exist! type:%ld",
                           link.type);
        }
        joined.insert(ends);
        return rc::kOk;
    }

    std::vector<Link_C>& m_links;
    std::vector<Link_C>& m_created;
    Refusals& m_refused;
    LinkCacheMgr& m_cache = *LinkCacheMgr::instance();
    BatchDNs m_dns;
    std::set<std::string> m_labels;
    /// The CRCs of the ends that the batch has joined, the smaller first.
    std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> m_endsByType;
};

int LinkMaster::createLink(std::vector<Link_C>& links, std::vector<Link_C>& created, Refusals& refused) const {
    requireDataWrite();
    return runCreation("LinkMaster::createLink", Creation(links, created, refused), created, refused);
}

int LinkMaster::checkParent(const char* operation, const char* parentName, const std::string& parent, int32_t leftCrc,
                            int32_t rightCrc) {
    if (parent.empty()) return rc::kOk;
    // Only cached links are found, so a set created in the same batch cannot be a parent yet.
    const auto* set = LinkCacheMgr::instance()->findByDN(parent);
    if (!set)
        return refusal(rc::kNoParentLink, "%s>>checkParent fail,%s = %s is not exist!", operation, parentName, parent);
    if (!set->is_set)
        return refusal(rc::kParentNotLinkSet, "%s>>checkParent fail,%s = %s is not set!", operation, parentName,
                       parent);
    // A member may run against its set: a set from 7 to 3 takes a link from 3 to 7, as both sides
    // become (3, 7).
    if (std::minmax(leftCrc, rightCrc) == std::minmax(set->left_ne_crc, set->right_ne_crc)) return rc::kOk;
    return refusal(rc::kEndsDifferFromParent, "%s>>checkParent fail,left_dn or right_dn is different!", operation);
}

bool LinkMaster::checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const {
    requireDataRead();
    const auto typeIsExist = [](int32_t id) { return LinkCacheMgr::instance()->typeIsExist(id); };
    return checkTypeDefinition("LinkMaster", kLinkTypeTable, typeIsExist, type, result);
}

}  // namespace Oxelkiv
