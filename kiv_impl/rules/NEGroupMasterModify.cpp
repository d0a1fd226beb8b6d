#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/extend/GPExtendFactory.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/Modification.h"
#include "kiv_impl/rules/NEGroupMaster.h"
#include "kiv_impl/rules/SingleGroupRule.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

using CachedGroup = NEGroupCacheMgr::Entry;

/// In the order in which their old values are handed out.
constexpr std::string_view kChangeableAttrs[] = {"label", "parent", "memo"};

/// The group tree as it will be once some groups have another parent; the rest comes from the cache. Its caller holds
/// `g_dataMutex` for writing.
class PlannedTree {
public:
    void setParent(const std::string& dn, const std::string& parent) { m_parents[dn] = parent; }

    /// A group and all that lie above it. The climb also ends where it comes back to a group that it has passed.
    DNSet pathFrom(std::string dn) const {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        DNSet path;
        while (!dn.empty() && path.insert(dn).second) {
            if (const auto planned = m_parents.find(dn); planned != m_parents.end()) {
                dn = planned->second;
            } else if (const CachedGroup* group = cache.findByDN(dn)) {
                cache.queryDNBycrcDN(group->parent_crc, dn);
            }
        }
        return path;
    }

private:
    std::map<std::string, std::string> m_parents;
};

/// The checks of one request's modifications. Only one that passes them all counts for the later ones.
/// Its caller holds `g_dataMutex` for writing.
class GroupChecks {
public:
    /// Adds to `reads` what the checks need from the tables: which of the NEs that the items name were members of
    /// their group before the request, and which of those that join a group are in another of its class.
    void prepare(const std::vector<ModNEGroup_C>& items, QueryBatch& reads) {
        for (const ModNEGroup_C& item : items) {
            if (!item.addNE.empty())
                m_singleGroup.watch(NEGroupCacheMgr::instance()->queryClassIDByDN(item.dn), item.addNE);
            DNSet& named = m_members[item.dn].named;
            for (const DNVec* nes : {&item.addNE, &item.removeNE}) named.insert(nes->begin(), nes->end());
        }
        m_singleGroup.queryClass2SingleNE(reads);
        for (auto& [dn, members] : m_members) {
            if (!members.named.empty())
                CDBManagerNEGroup::Instance()->queryChildNEByDN(dn, members.named, members.stored, reads);
        }
    }

    /// Appends an item that passes to `changes`; its old values have yet to get their attributes. One of an existing
    /// group that names no attribute and no member passes without being appended, as it changes nothing.
    int checkModifyAttr(ModNEGroup_C item, GroupChanges& changes) {
        const CachedGroup* group = NEGroupCacheMgr::instance()->findByDN(item.dn);
        if (!group)
            return refusal(rc::kNoSuchObject, " NEGroupMaster::checkModifyAttr>>the gp_dn: %s not exist.", item.dn);
        if (item.attrs.empty() && item.addNE.empty() && item.removeNE.empty()) return rc::kOk;
        if (const int code = checkAttrs(*group, item.attrs)) return code;
        KIV_STEP(checkAddNEByModify(*group, item.addNE),
                 " NEGroupMaster::checkModifyAttr>> check addNEVec invalid,ret=%ld.");
        KIV_STEP(checkRemoveNEByModify(*group, item.removeNE),
                 " NEGroupMaster::checkModifyAttr>> check removeNEVec invalid,ret=%ld.");
        changes.written.push_back(accept(*group, item));
        changes.oldValues.push_back({.dn = item.dn});
        changes.applied.push_back(std::move(item));
        return rc::kOk;
    }

private:
    /// What the request knows of the members of one group.
    struct Members {
        DNSet named;    ///< The NEs that its items name.
        DNSet stored;   ///< Those of them that were members before the request.
        DNSet changed;  ///< The NEs that have joined or left since.
    };

    int checkAttrs(const CachedGroup& group, std::vector<ModifyAttr_C>& attrs) const {
        if (!attrs.empty() && NEGroupCacheMgr::instance()->dnIsRoot(group.dn)) {
            return refusal(rc::kRootGroupNotModifiable,
                           " NEGroupMaster::checkModifyAttr>>gdn:%s is root, can not be modify!.", group.dn);
        }
        std::set<std::string> fixed = {"dn", "class", "obj_id", "type"};
        KIV_STEP(GPExtendFactory::instance()->getUnmodifiableAttrs(group.dn, fixed),
                 " NEGroupMaster::checkModifyAttr>> extendCheckModifyAttr fail, ret=%ld.");
        for (ModifyAttr_C& attr : attrs) {
            const std::string name = lowerCase(attr.name);
            if (fixed.contains(name)) {
                return refusal(rc::kNotModifiable,
                               " NEGroupMaster::checkModifyAttr>> unmodify attr exist! gdn:%s, attrname: %s.", group.dn,
                               name);
            }
            if (const int code = check(group, name, attr.value)) return code;
        }
        if (fitsColumns(attrs, kGroupTable)) return rc::kOk;
        return refusal(rc::kInvalid, "NEGroupMaster::checkModifyAttr>> checkAtrrItems failed!");
    }

    int check(const CachedGroup& group, const std::string& name, std::string& value) const {
        if (name == "parent") return checkParent(group, value);
        if (name == "label") return checkLabel(group, value);
        if (name == "memo") return rc::kOk;
        return refusal(rc::kUnknownAttribute, " NEGroupMaster::checkModifyAttr>> attr no exist! gdn:%s, attrname: %s.",
                       group.dn, name);
    }

    /// An empty parent becomes the root group of the class.
    int checkParent(const CachedGroup& group, std::string& parent) const {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        if (parent.empty()) parent = cache.queryRootByClassID(group.class_id);
        if (parent.empty()) {
            return refusal(rc::kNoParentGroup,
                           "NEGroupMaster::checkModifyAttr>>gdn：%s parent is empty, rootDN is empty!", group.dn);
        }
        if (!cache.dnIsExist(parent)) {
            return refusal(rc::kNoParentGroup,
                           " NEGroupMaster::checkModifyAttr>> gdn:%s parent not exist! the parent_dn is %s.", group.dn,
                           parent);
        }
        if (cache.queryClassIDByDN(parent) != group.class_id) {
            return refusal(rc::kBadParentGroup,
                           " NEGroupMaster::checkModifyAttr>> gdn:%s and parent:%s are different classID.", group.dn,
                           parent);
        }
        if (!m_tree.pathFrom(parent).contains(group.dn)) return rc::kOk;
        return refusal(rc::kNoParentGroup,
                       " NEGroupMaster::checkModifyAttr>> gdn:%s would be its own ancestor below %s.", group.dn,
                       parent);
    }

    int checkLabel(const CachedGroup& group, const std::string& label) const {
        if (label.empty()) {
            return refusal(rc::kEmptyValue,
                           " NEGroupMaster::checkModifyAttr>>value of attrname: label can not be empty!.");
        }
        if (KIVUtility::CompareLabel(label, group.label)) return rc::kOk;
        const int code = CKIVCommon::CheckNEGroupLabel(label, m_labels);
        return code == rc::kOk
                   ? code
                   : refusal(code, "NEGroupMaster::checkModifyAttr>>CheckLabel(%s) fail(%d)!.", label, code);
    }

    int checkAddNEByModify(const CachedGroup& group, const DNVec& nes) const {
        const DNSet& members = m_members.at(group.dn).stored;
        for (const std::string& ne : nes) {
            if (isBlank(ne))
                return refusal(rc::kBadMemberList, "NEGroupMaster::checkAddNEByModify>>gdn:%s childNEVec is empty!",
                               group.dn);
            if (!NECacheMgr::instance()->dnIsExist(ne)) {
                return refusal(rc::kNoSuchMember, "NEGroupMaster::checkAddNEByModify>> child dn: %s does not exist.",
                               ne);
            }
            if (members.contains(ne)) {
                return refusal(rc::kAlreadyMember,
                               "NEGroupMaster::checkAddNEByModify>> group_ne relation exist. gdn:%s, nedn:%s", group.dn,
                               ne);
            }
            if (m_singleGroup.forbids(group.class_id, ne)) {
                return refusal(rc::kOneGroupPerNE,
                               "NEGroupMaster::checkAddNEByModify>> class :%ld not allow ne multigrp, nedn:%s.",
                               group.class_id, ne);
            }
        }
        return rc::kOk;
    }

    int checkRemoveNEByModify(const CachedGroup& group, const DNVec& nes) const {
        const DNSet& members = m_members.at(group.dn).stored;
        for (const std::string& ne : nes) {
            if (isBlank(ne))
                return refusal(rc::kBadMemberList, "NEGroupMaster::checkRemoveNEByModify>>gdn:%s childNEVec is empty!",
                               group.dn);
            if (!NECacheMgr::instance()->dnIsExist(ne)) {
                return refusal(rc::kNoSuchMember,
                               "NEGroupMaster::checkRemoveNEByModify>> child dn: %s does not exist. gdn:%s, ", ne,
                               group.dn);
            }
            if (!members.contains(ne)) {
                return refusal(
                    rc::kNoSuchMember,
                    "NEGroupMaster::checkRemoveNEByModify>> group_ne relation does not exist. gdn:%s, nedn:%s",
                    group.dn, ne);
            }
        }
        return rc::kOk;
    }

    /// Gives what is to be written for the item.
    ModNEGroup_C accept(const CachedGroup& group, const ModNEGroup_C& item) {
        if (const std::string* label = lastValueOf(item.attrs, "label")) m_labels.insert(*label);
        if (const std::string* parent = lastValueOf(item.attrs, "parent")) m_tree.setParent(group.dn, *parent);
        DNSet& changed = m_members.at(group.dn).changed;
        ModNEGroup_C written{.dn = item.dn, .attrs = item.attrs};
        for (const std::string& ne : item.addNE) {
            if (changed.insert(ne).second) m_singleGroup.join(group.class_id, written.addNE.emplace_back(ne));
        }
        for (const std::string& ne : item.removeNE) {
            if (changed.insert(ne).second) m_singleGroup.leave(group.class_id, written.removeNE.emplace_back(ne));
        }
        return written;
    }

    std::set<std::string> m_labels;
    PlannedTree m_tree;
    SingleGroupRule m_singleGroup;
    std::map<std::string, Members> m_members;
};

/// Finds the groups whose modifications depend on others that are being undone. Its caller holds `g_dataMutex` for
/// writing.
class Dependants {
public:
    explicit Dependants(const GroupChanges& changes) {
        const NEGroupCacheMgr& cache = *NEGroupCacheMgr::instance();
        for (const ModNEGroup_C& old : changes.oldValues) {
            if (const std::string* parent = lastValueOf(old.attrs, "parent")) m_oldParents.emplace(old.dn, *parent);
        }
        std::map<std::pair<int32_t, std::string>, std::string> releasedBy;
        for (const ModNEGroup_C& change : changes.written) {
            const int32_t classID = cache.queryClassIDByDN(change.dn);
            if (cache.isAllowNEMultiGP(classID)) continue;
            for (const std::string& ne : change.removeNE) releasedBy[{classID, ne}] = change.dn;
            for (const std::string& ne : change.addNE) {
                if (const auto giver = releasedBy.find({classID, ne}); giver != releasedBy.end())
                    m_takers[giver->second].insert(change.dn);
            }
        }
    }

    /// The groups with all that depend on them.
    DNSet closureOf(const DNSet& groups) {
        for (const std::string& dn : groups) undo(dn);
        while (!m_pending.empty()) {
            const std::string dn = std::move(m_pending.back());
            m_pending.pop_back();
            for (const std::string& taker : m_takers[dn]) undo(taker);
            const DNSet above = m_oldParents.contains(dn) ? m_tree.pathFrom(m_oldParents.at(dn)) : DNSet();
            if (!above.contains(dn)) continue;
            for (const std::string& inCycle : above) {
                if (m_oldParents.contains(inCycle)) undo(inCycle);
            }
        }
        return m_undone;
    }

private:
    void undo(const std::string& dn) {
        if (!m_undone.insert(dn).second) return;
        m_pending.push_back(dn);
        if (m_oldParents.contains(dn)) m_tree.setParent(dn, m_oldParents.at(dn));
    }

    std::map<std::string, std::string> m_oldParents;  ///< Of the groups that moved.
    DNsByGroup m_takers;                              ///< The groups that took over members which a group gave up.
    PlannedTree m_tree;
    DNSet m_undone;
    DNVec m_pending;
};

/// The groups as they were before the request, read along with what the checks need, so that several changes of one
/// group all see it as it was then.
class FormerGroups {
public:
    /// Adds to `reads` the rows of the groups whose attributes the items change and, `withMembers`, the members of
    /// every group that they name.
    int prepare(const std::vector<ModNEGroup_C>& items, bool withMembers, QueryBatch& reads) {
        const CDBManagerNEGroup& table = *CDBManagerNEGroup::Instance();
        for (const ModNEGroup_C& item : items) {
            if (!item.attrs.empty()) {
                if (const auto [stored, isFirst] = m_stored.try_emplace(item.dn); isFirst) {
                    KIV_STEP(table.queryGPByDN(item.dn, {}, stored->second, reads),
                             " NEGroupMaster::getOldAttrVal>>queryGPByDN fail! retCode is %ld.");
                }
            }
            if (!withMembers) continue;
            if (const auto [members, isFirst] = m_members.try_emplace(item.dn); isFirst)
                table.queryChildNEByDN(item.dn, members->second, reads);
        }
        return rc::kOk;
    }

    /// Gives each accepted change the old values of the attributes that it names and, where they were read, all the
    /// members of its group.
    void fill(const std::vector<ModNEGroup_C>& written, std::vector<ModNEGroup_C>& oldValues) const {
        for (size_t i = 0; i < written.size(); ++i) {
            if (!written[i].attrs.empty())
                oldValues[i].attrs = oldValuesOf(m_stored.at(written[i].dn), written[i].attrs, kChangeableAttrs);
            if (const auto members = m_members.find(written[i].dn); members != m_members.end())
                oldValues[i].addNE = members->second;
        }
    }

private:
    std::map<std::string, NEGroup_C> m_stored;
    std::map<std::string, DNVec> m_members;
};

/// One row per group, with the columns of all its modifications.
int recordSyncMessageForModification(const std::vector<ModNEGroup_C>& changes, SAPooledConnection& conn) {
    ChangesByDN columns;
    for (const auto& [dn, attrs, joined, left] : changes) {
        for (const ModifyAttr_C& attr : attrs)
            columns[dn].push_back({CFieldAndBit::getFieldName(attr.name, objtype::kNEGroup)});
        if (!joined.empty() || !left.empty()) columns[dn].push_back({"childNE"});
    }
    return journalModification(columns, objtype::kNEGroup, conn);
}

/// Stores checked changes, with their journal rows, in the open transaction on `conn`.
int writeChanges(const std::vector<ModNEGroup_C>& changes, SAPooledConnection& conn) {
    KIV_STEP(CDBManagerNEGroup::Instance()->modifyNEGroup(changes, conn),
             "NEGroupMaster::modifyToDB>>modifyNEGroup failed! errorCode is %ld");
    KIV_STEP(GPExtendFactory::instance()->modifyToDB(changes, conn),
             "NEGroupMaster::modifyToDB>>Extend modifyNEGroup failed! errorCode is %ld");
    KIV_STEP(recordSyncMessageForModification(changes, conn),
             " NEGroupMaster::modifyToDB>>recordSyncMessageForModification failed! errorCode is %ld");
    return rc::kOk;
}

}  // namespace

/// The checks run inside the transaction, after one batch of reads that the transaction's begin travels with, so
/// that a modification waits for the server twice, as every other single change does.
int NEGroupMaster::modifyNEGroup(const std::vector<ModNEGroup_C>& items, bool withFormerMembers, GroupChanges& changes,
                                 Refusals& refused) const {
    requireDataWrite();
    const int result = withTransaction("NEGroupMaster::modifyToDB", [&](SAPooledConnection& conn) {
        GroupChecks checks;
        FormerGroups former;
        QueryBatch reads("NEGroupMaster::checkModifyAttr", conn);
        checks.prepare(items, reads);
        KIV_STEP(former.prepare(items, withFormerMembers, reads),
                 " NEGroupMaster::modifyToDB>>query old attr value fail! retCode is %d.");
        KIV_STEP(reads.read(), " NEGroupMaster::checkModifyAttr>> reading the memberships failed, ret=%ld.");
        for (const ModNEGroup_C& item : items) {
            if (const int code = checks.checkModifyAttr(item, changes)) {
                KIV_ERROR("NEGroupMaster::modifyNEGroup>> checkModifyAttr invalid,ret=%ld.", code);
                refused.push_back({item.dn, code});
            }
        }
        former.fill(changes.written, changes.oldValues);
        return writeChanges(changes.written, conn);
    });
    KIV_STEP(result, "NEGroupMaster::modifyNEGroup>> modify negroup from db fail,ret=%ld.");
    NEGroupCacheMgr::instance()->modifyGP(changes.written);
    return rc::kOk;
}

int NEGroupMaster::restoreNEGroup(const GroupChanges& changes, DNSet& groups) const {
    requireDataWrite();
    groups = Dependants(changes).closureOf(groups);
    std::vector<ModNEGroup_C> inverse;
    for (size_t i = changes.written.size(); i-- > 0;) {
        const auto& [dn, attrs, joined, left] = changes.written[i];
        if (groups.contains(dn))
            inverse.push_back({.dn = dn, .attrs = changes.oldValues[i].attrs, .addNE = left, .removeNE = joined});
    }
    const int result = withTransaction("NEGroupMaster::modifyToDB",
                                       [&](SAPooledConnection& conn) { return writeChanges(inverse, conn); });
    if (result == rc::kOk) NEGroupCacheMgr::instance()->modifyGP(inverse);
    return result;
}

}  // namespace Oxelkiv
