#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/cache/ObjectCache.h"
#include "kiv_impl/core/Records.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Every NE group (without its member NEs), every group class and the names of the group types,
/// loaded by the first instance(), which gives null when that fails. A class's root group is its own
/// parent but not its own child. ObjectCache has the shared look-ups and the locking rule.
class NEGroupCacheMgr : public ObjectCache<NEGroupNode>, public TypeNames, public Singleton<NEGroupCacheMgr> {
public:
    // Classes. An unknown one gives false or the empty text.

    bool classIsExist(int32_t classID) const {
        requireCacheRead();
        return m_gpClassMap.contains(classID);
    }
    bool isAllowNEMultiGP(int32_t classID) const;
    std::string queryRootByClassID(int32_t classID) const;

    // Single groups.

    /// Leaves `dn` as it is for a group that is not cached.
    void queryDNByObjID(int32_t objID, std::string& dn) const;
    using ObjectCache::queryDNByObjID;
    /// The empty text for a group that is not cached.
    void getLabelByobjID(int32_t objID, std::string& label) const;
    /// The group's class, else kNotCached.
    int32_t queryClassIDByDN(const std::string& dn) const;

    // Children and parents.

    bool dnIsRoot(const std::string& dn) const;
    bool hasChildGP(const std::string& dn) const;
    bool isChildGPExistInGP(const std::string& groupDN, const std::string& childDN) const;
    /// kNotCached unless the group and its parent are cached.
    int32_t getParentObjID(int32_t objID) const;
    /// Appends the direct children in ascending object ID.
    void queryChildGPByObjID(int32_t objID, std::vector<std::string>& dns) const;
    /// The same, or with `recursive` all groups below, each after its own descendants.
    void queryChildGPByDN(const std::string& dn, std::vector<std::string>& dns, bool recursive) const;

    // Changes, applied after their commit. A group that is not cached is passed over.

    /// Passes over a group whose parent is not cached.
    void addNEGroup(const std::vector<NEGroup_C>& groups);
    void deleteNEGroup(const std::vector<std::string>& dns);
    /// Applies "label" and "parent", named in any case.
    void modifyGP(const std::vector<ModNEGroup_C>& modifications);
    /// Moves each set of groups below the group that is its key.
    void modifyGPRelation(const std::map<std::string, std::set<std::string>>& relations);

private:
    friend Singleton;
    NEGroupCacheMgr() : ObjectCache("NEGroupCacheMgr") {}

    int init();
    /// Enter the group in, or take it out of, its parent's children. False when that is not cached.
    bool joinParent(const NEGroupNode& group);
    bool leaveParent(const NEGroupNode& group);
    void appendDescendants(const Entry& start, std::vector<std::string>& dns) const;
    void modifyLabel(int32_t objID, const std::string& label);
    void modifyParent(int32_t objID, const std::string& parentDN);

    std::map<int32_t, GPClassNode> m_gpClassMap;
};

}  // namespace Oxelkiv
