/*
 * Answers questions about the tree of NE groups and keeps that tree in step with changes. Each
 * link is held on both sides: a group has the CRC of its parent's DN, and the parent has the
 * object IDs of its children. joinParent() and leaveParent() maintain the parent's side by reading
 * the CRC on the child's side, so a move has to leave, set the new CRC and then join. Entries are
 * found through the look-ups of ObjectCache.
 */
#include "kiv_impl/cache/NEGroupCacheMgr.h"

#include <algorithm>

#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

bool NEGroupCacheMgr::isAllowNEMultiGP(int32_t classID) const {
    requireCacheRead();
    const auto found = m_gpClassMap.find(classID);
    return found != m_gpClassMap.end() && found->second.allow_ne_multigroup;
}

std::string NEGroupCacheMgr::queryRootByClassID(int32_t classID) const {
    requireCacheRead();
    const auto found = m_gpClassMap.find(classID);
    return found == m_gpClassMap.end() ? std::string() : found->second.root;
}

void NEGroupCacheMgr::queryDNByObjID(int32_t objID, std::string& dn) const {
    if (const Entry* group = findByID(objID)) dn = group->dn;
}

void NEGroupCacheMgr::getLabelByobjID(int32_t objID, std::string& label) const {
    const Entry* group = findByID(objID);
    if (!group) {
        KIV_WARN(" NEGroupCacheMgr::getLabelByobjID>> gp not exist in m_gpCacheMap!              gp_objID:%ld", objID);
    }
    // Assigned on a miss too, so an earlier text in `label` does not survive, whereas
    // queryDNByObjID() leaves its output alone.
    label = group ? group->label : std::string();
}

int32_t NEGroupCacheMgr::queryClassIDByDN(const std::string& dn) const {
    const Entry* group = findByDN(dn);
    return group ? group->class_id : kNotCached;
}

bool NEGroupCacheMgr::dnIsRoot(const std::string& dn) const {
    const Entry* group = findByDN(dn);
    // A root names itself as its parent, so the two CRCs agree.
    return group && group->parent_crc == group->dn_crc;
}

bool NEGroupCacheMgr::hasChildGP(const std::string& dn) const {
    const Entry* group = findByDN(dn);
    if (!group) KIV_WARN(" NEGroupCacheMgr::hasChildGP>> group not exist in m_gpDNObjID!              gdn:%s", dn);
    return group && !group->child_groups.empty();
}

bool NEGroupCacheMgr::isChildGPExistInGP(const std::string& groupDN, const std::string& childDN) const {
    const Entry* group = findByDN(groupDN);
    // The set holds direct children only, so a group further down gives false.
    return group && group->child_groups.contains(queryObjIDByDN(childDN));
}

int32_t NEGroupCacheMgr::getParentObjID(int32_t objID) const {
    const Entry* group = findByID(objID);
    if (!group) {
        KIV_WARN(" NEGroupCacheMgr::getParentObjID>> objID not exist in m_gpCacheMap!              gp_objID:%ld",
                 objID);
        return kNotCached;
    }
    // For a root this leads back to the root itself, so a loop that climbs with this method has to
    // stop there.
    const Entry* parent = findByCrc(group->parent_crc);
    return parent ? parent->obj_id : kNotCached;
}

void NEGroupCacheMgr::queryChildGPByObjID(int32_t objID, std::vector<std::string>& dns) const {
    if (const Entry* group = findByID(objID)) {
        // The braces build a vector and so select the overload that appends to `dns` and passes
        // over IDs that are not cached.
        queryDNByObjID({group->child_groups.begin(), group->child_groups.end()}, dns);
    } else {
        KIV_WARN(" NEGroupCacheMgr::queryChildGPByObjID>> gp not exist in m_gpCacheMap!              gp_objID:%ld",
                 objID);
    }
}

void NEGroupCacheMgr::queryChildGPByDN(const std::string& dn, std::vector<std::string>& dns, bool recursive) const {
    const Entry* group = findByDN(dn);
    if (group && recursive) {
        appendDescendants(*group, dns);
    } else if (group) {
        queryChildGPByObjID(group->obj_id, dns);
    }
}

// Walks the tree with a stack instead of recursion and then reverses the result. Take start 1 with
// children 2 and 5, and 2 with children 3 and 4: the stack yields 5, 2, 4, 3, and read backwards
// this is 3, 4, 2, 5, so each group follows its own descendants.
void NEGroupCacheMgr::appendDescendants(const Entry& start, std::vector<std::string>& dns) const {
    // Parents first and the last child first is the wanted order read backwards.
    std::vector<int32_t> backwards;
    // Guards against parent links that form a ring: a group is expanded once, and the start, being
    // in the set already, is not listed among its own descendants.
    std::set<int32_t> seen{start.obj_id};
    std::vector<int32_t> pending(start.child_groups.begin(), start.child_groups.end());
    while (!pending.empty()) {
        const Entry* group = findByID(pending.back());
        pending.pop_back();
        if (group && seen.insert(group->obj_id).second) {
            backwards.push_back(group->obj_id);
            pending.insert(pending.end(), group->child_groups.begin(), group->child_groups.end());
        }
    }
    queryDNByObjID({backwards.rbegin(), backwards.rend()}, dns);
}

// A root is its own parent, and the ID test keeps it out of its own children; otherwise
// hasChildGP() would be true for a root with nothing below it. The result still says true then,
// since it only tells whether the parent is cached.
bool NEGroupCacheMgr::joinParent(const NEGroupNode& group) {
    Entry* parent = editByCrc(group.parent_crc);
    if (parent && parent->obj_id != group.obj_id) parent->child_groups.insert(group.obj_id);
    return parent != nullptr;
}

// Uses the parent CRC that the group holds now, so it must run before that is changed. Erasing an
// ID that is not among the children, as for a root, does nothing.
bool NEGroupCacheMgr::leaveParent(const NEGroupNode& group) {
    Entry* parent = editByCrc(group.parent_crc);
    if (parent) parent->child_groups.erase(group.obj_id);
    return parent != nullptr;
}

void NEGroupCacheMgr::addNEGroup(const std::vector<NEGroup_C>& groups) {
    requireCacheChange();
    for (const NEGroup_C& group : groups) {
        // Checked group by group, so a list must name a new parent before its children. With A new
        // and B below it, {A, B} adds both, but {B, A} adds only A. A new group that names itself
        // as parent is passed over as well.
        if (!dnIsExist(group.parent)) {
            KIV_WARN(" NEGroupCacheMgr::addNEGroup>> parent not exist in m_gpDNObjID!                     parent:%s",
                     group.parent);
        } else if (const Entry* entry = insert({.dn_crc = crcOf(group.dn),
                                                .class_id = group._cxx_class,
                                                .type = group.type,
                                                .parent_crc = crcOf(group.parent),
                                                .obj_id = group.obj_id,
                                                .label = group.label},
                                               group.dn)) {
            // Reached only when the entry was really added. For an object ID already in use
            // insert() gives null, and the parent's children stay as they are.
            joinParent(*entry);
        }
    }
}

void NEGroupCacheMgr::deleteNEGroup(const std::vector<std::string>& dns) {
    requireCacheChange();
    for (const std::string& dn : dns) {
        const Entry* group = findByDN(dn);
        if (!group) {
            KIV_WARN(" NEGroupCacheMgr::deleteNEGroup>> dn:%s not exist in m_gpDNObjID! ", dn);
            continue;
        }
        // Must precede erase(), because it reads the parent CRC and the ID from the entry. A
        // parent that is not cached is traced but does not stop the removal.
        if (!leaveParent(*group)) {
            KIV_WARN(" NEGroupCacheMgr::deleteNEGroup>> parent not exist in m_gpDNObjID!                   parent:%ld",
                     group->parent_crc);
        }
        // Groups below this one stay cached and keep its CRC as their parent.
        erase(*group);
    }
}

void NEGroupCacheMgr::modifyGP(const std::vector<ModNEGroup_C>& modifications) {
    requireCacheChange();
    for (const ModNEGroup_C& modification : modifications) {
        // An unknown DN gives kNotCached, which is passed on: modifyLabel() and modifyParent()
        // then find no group and trace that for each attribute.
        const int32_t objID = queryObjIDByDN(modification.dn);
        for (const ModifyAttr_C& attr : modification.attrs) {
            const std::string name = lowerCase(attr.name);
            if (name == "label") {
                modifyLabel(objID, attr.value);
            } else if (name == "parent") {
                modifyParent(objID, attr.value);
            } else {
                KIV_WARN(" NEGroupCacheMgr::modifyGP>>unknown attrib:%s ", name);
            }
        }
    }
}

void NEGroupCacheMgr::modifyGPRelation(const std::map<std::string, std::set<std::string>>& relations) {
    requireCacheChange();
    for (const auto& [parentDN, childDNs] : relations) {
        for (const std::string& childDN : childDNs) {
            // An unknown child is passed over without a trace. A child listed under several
            // parents ends below the last of them in the map's order.
            if (const Entry* child = findByDN(childDN)) modifyParent(child->obj_id, parentDN);
        }
    }
}

void NEGroupCacheMgr::modifyLabel(int32_t objID, const std::string& label) {
    if (Entry* group = edit(objID)) {
        relabel(*group, label);
    } else {
        KIV_WARN(" NEGroupCacheMgr::modifyLabel>> gp not exist in m_gpCacheMap!              gp_objID:%ld", objID);
    }
}

void NEGroupCacheMgr::modifyParent(int32_t objID, const std::string& parentDN) {
    Entry* group = edit(objID);
    if (!group) {
        KIV_WARN(" NEGroupCacheMgr::modifyParent>> parent not exist in m_gpCacheMap!              gp_objID:%ld", objID);
        return;
    }
    // Comes before the new CRC is set, since the old one is the only way to the parent whose
    // children still hold this group.
    if (!leaveParent(*group)) {
        KIV_WARN(" NEGroupCacheMgr::modifyParent 1>> old dn not exist in m_gpDNObjID!              parent dn:%ld",
                 group->parent_crc);
    }
    // Set even when the new parent is not cached. The group is then in no parent's children, and
    // getParentObjID() gives kNotCached for it.
    group->parent_crc = crcOf(parentDN);
    if (!joinParent(*group)) {
        KIV_WARN(" NEGroupCacheMgr::modifyParent 1>> new parent not exist in m_gpDNObjID!              parent dn:%ld",
                 group->parent_crc);
    }
}

}  // namespace Oxelkiv
