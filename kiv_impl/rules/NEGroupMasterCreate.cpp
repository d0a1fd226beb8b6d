/*
 * Creates a batch of NE groups: each is checked, and those that pass go to the database and to the
 * group cache. Groups are checked in request order, and one that passes adds its DN, label and
 * memberships to the batch state, so that later ones are measured against it too. A failing group
 * is listed with its code and does not stop the others. The write lock has to cover the whole run,
 * because the checks read the same group cache that is changed at the end.
 */
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/extend/GPExtendFactory.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/NEGroupMaster.h"
#include "kiv_impl/rules/SingleGroupRule.h"

namespace Oxelkiv {
namespace {

/// A blank parent becomes the root group of the class.
int checkParent(NEGroup_C& group) {
    const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
    if (!isBlank(group.parent)) {
        // Only the cache is asked, so a parent made by the same request does not count: with new
        // groups A and B in one batch and B below A, B is refused with `kNoParentGroup`.
        if (cache.dnIsExist(group.parent)) return rc::kOk;
        return refusal(rc::kNoParentGroup,
                       "NEGroupMaster::checkParent>> parentGroup dn: %s does not exist,group dn: %s.", group.parent,
                       group.dn);
    }
    const std::string root = cache.queryRootByClassID(group._cxx_class);
    if (root.empty())
        return refusal(rc::kNoParentGroup, "NEGroupMaster::checkParent>>dn：%s parent is empty!", group.dn);
    // Written into the record itself, because the DN check, the class check and the copy that gets
    // stored all use the parent.
    group.parent = root;
    return rc::kOk;
}

int checkClass(const NEGroup_C& group) {
    const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
    if (!cache.classIsExist(group._cxx_class)) {
        return refusal(rc::kNoSuchGroupClass, "NEGroupMaster::checkClass>>checkClass fail,classID = %ld is not exist",
                       group._cxx_class);
    }
    // Relies on `checkParent` having run, so that the parent is filled in and known to the cache.
    const int32_t parentClass = cache.queryClassIDByDN(group.parent);
    if (parentClass == group._cxx_class) return rc::kOk;
    return refusal(rc::kBadParentGroup, "NEGroupMaster::checkClass>>checkClass fail,parentclass:%ld != groupClass:%ld ",
                   parentClass, group._cxx_class);
}

/// One creation of NE groups, in the three steps of `runCreation`. Its caller holds `g_dataMutex` for writing.
class GroupCreation {
public:
    GroupCreation(std::vector<NEGroup_C>& groups, std::vector<NEGroup_C>& created, Refusals& refused)
        : m_groups(groups), m_created(created), m_refused(refused) {}

    // False means that the creation cannot go on: reserving IDs or the membership query failed,
    // which lists no single group as refused, or no group passed. With three groups and one
    // refusal it returns true and two go on.
    bool checkValid() {
        std::vector<int32_t> objIDs;
        if (!reserveObjIDs("NEGroupMaster", m_groups.size(), objIDs)) return false;
        // All members are registered before the one query, which in turn has to precede the loop
        // that asks `forbids`.
        for (const NEGroup_C& group : m_groups) {
            if (!group.childNE.empty()) m_singleGroup.watch(group._cxx_class, group.childNE);
        }
        if (m_singleGroup.queryClass2SingleNE() != rc::kOk) return false;
        for (size_t i = 0; i < m_groups.size(); ++i) {
            // IDs are paired by position, so the ID of a refused group is not handed to another.
            if (const int code = check(m_groups[i], objIDs[i])) {
                m_refused.push_back({m_groups[i].dn, code});
            } else {
                accept(m_groups[i]);
            }
        }
        if (m_created.empty()) KIV_ERROR("NEGroupMaster::checkValid>> all neGroup to be create check fail!");
        return !m_created.empty();
    }

    int createToDB() {
        // Group rows, extension data and journal entries share one transaction and cover the
        // accepted groups only.
        return withTransaction("NEGroupMaster::createToDB", [&](SAPooledConnection& conn) {
            KIV_STEP(CDBManagerNEGroup::Instance()->createNEGroup(m_created, conn),
                     " NEGroupMaster::createToDB>>createToDB failed! errorCode is %ld");
            KIV_STEP(GPExtendFactory::instance()->createToDB(m_created, conn),
                     " NEGroupMaster::createToDB>>ExtendGP createToDB failed! errorCode is %ld");
            KIV_STEP(journalCreation(dnsOf(m_created), objtype::kNEGroup, conn),
                     " NEGroupMaster::createToDB>>recordSyncMessageForCreation failed! errorCode is %ld");
            return rc::kOk;
        });
    }

    void createToCache() { NEGroupCacheMgr::instance()->addNEGroup(m_created); }

private:
    // May fill in the group but leaves the batch state alone, so a refused group does not block a
    // later one with the same label.
    int check(NEGroup_C& group, int32_t objID) const {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        if (const int code = checkParent(group)) return code;
        if (const int code = m_dns.identify(group, group.parent, objID, cache, "PLTGP")) return code;
        if (!cache.typeIsExist(group.type)) {
            return refusal(rc::kNoSuchType, "NEGroupMaster::checkType>>checkType fail,type = %ld is not exist",
                           group.type);
        }
        if (const int code = checkClass(group)) return code;
        if (const int code = CKIVCommon::CheckNEGroupLabel(group.label, m_labels)) return code;
        if (const int code = checkRelNE(group)) return code;
        if (!fitsColumns(group))
            return refusal(rc::kInvalid, "NEGroupMaster::checkCreateNEItems>>check negroup field fail! ");
        // The extension reports its code through `verdict`, which counts only when it returns
        // false.
        int verdict = rc::kOk;
        return GPExtendFactory::instance()->checkValid(group, verdict) ? rc::kOk : verdict;
    }

    int checkRelNE(const NEGroup_C& group) const {
        // A set drops repeats: members a, a, b give size 2 against 3, and the group is refused.
        if (DNSet(group.childNE.begin(), group.childNE.end()).size() != group.childNE.size()) {
            return refusal(rc::kBadMemberList, "NEGroupMaster::checkRelNE>>gnDN: %s has repeat childNE!", group.dn);
        }
        for (const std::string& ne : group.childNE) {
            if (isBlank(ne))
                return refusal(rc::kBadMemberList, "NEGroupMaster::checkRelNE>>gnDN: %s has empty childNE!", group.dn);
            if (!NECacheMgr::instance()->dnIsExist(ne)) {
                return refusal(rc::kNoSuchMember,
                               "NEGroupMaster::checkRelNE>> child dn: %s does not exist,group dn: %s.", ne, group.dn);
            }
            // Also covers members taken earlier in this batch, which `accept` has joined.
            if (m_singleGroup.forbids(group._cxx_class, ne)) {
                return refusal(rc::kOneGroupPerNE,
                               "NEGroupMaster::checkRelNE>> class :%ld not allow ne multigrp, nedn:%s.",
                               group._cxx_class, ne);
            }
        }
        return rc::kOk;
    }

    void accept(const NEGroup_C& group) {
        for (const std::string& ne : group.childNE) m_singleGroup.join(group._cxx_class, ne);
        m_labels.insert(group.label);
        m_dns.add(group.dn);
        // Copied only now, after the checks have filled in the parent.
        m_created.push_back(group);
    }

    std::vector<NEGroup_C>& m_groups;
    std::vector<NEGroup_C>& m_created;
    Refusals& m_refused;
    BatchDNs m_dns;
    std::set<std::string> m_labels;
    SingleGroupRule m_singleGroup;
};

}  // namespace

int NEGroupMaster::create(std::vector<NEGroup_C>& groups, std::vector<NEGroup_C>& created, Refusals& refused) const {
    requireDataWrite();
    return runCreation("NEGroupMaster::create", GroupCreation(groups, created, refused), created, refused);
}

}  // namespace Oxelkiv
