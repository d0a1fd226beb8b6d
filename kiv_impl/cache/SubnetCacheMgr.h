#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/cache/ObjectCache.h"
#include "kiv_impl/core/Records.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Every subnet, and the names and map icons of the subnet types, loaded by the first instance(), which gives null
/// when that fails. The DN tree follows each change made here. ObjectCache has the shared look-ups
/// and the locking rule.
class SubnetCacheMgr : public ObjectCache<SubnetNode>, public TypeNames, public Singleton<SubnetCacheMgr> {
public:
    /// Whether the label settings forbid the label: where labels are unique, any subnet that has it
    /// counts; where they are unique below a parent, a subnet below `parentDN` other than the one
    /// whose DN has `selfCrc`; where they are free, none.
    bool labelIsExist(const std::string& label, const std::string& parentDN, int32_t selfCrc) const;
    using ObjectCache::labelIsExist;

    // Single subnets. For one that is not cached an output stays as it is, unless said otherwise.

    /// rc::kOk or rc::kNotInCache.
    int getSubnetNodeInfo(const std::string& dn, SubnetNode& node) const { return copyNode(dn, node); }
    int getSubnetNodeInfo(int32_t objID, SubnetNode& node) const;
    void getDNByObjID(int32_t objID, std::string& dn) const;
    /// The empty text for a subnet that is not cached. Kept for the library's users.
    std::string getStringDN(int32_t crc) const;
    void getLabelByobjID(int32_t objID, std::string& label) const;
    /// Replaces `dns` by the DNs of the cached IDs, in the order given.
    void queryDNByObjID(const std::vector<int32_t>& objIDs, std::vector<std::string>& dns) const;
    int32_t CalcCheckSum(const SubnetNode& node) const;
    /// The value of the type's first feature "map-icon", as stored; null for a type without one.
    const std::string* mapIconOf(int32_t typeID) const;

    // Children and parents.

    /// kNotCached unless the subnet and its parent are cached subnets.
    int32_t getParentObjID(int32_t objID) const;
    /// See DNCacheMgr::getParent().
    void getParent(const std::vector<std::string>& dns,
                   std::map<std::string, std::vector<std::string>>& byParent) const;
    /// Replace `objIDs` by the NEs, or subnets, directly below a cached subnet, in DN order.
    void queryChildNEByObjID(int32_t objID, std::vector<int32_t>& objIDs) const;
    void queryChildSNByObjID(int32_t objID, std::vector<int32_t>& objIDs) const;
    /// Replaces `objIDs` by the subnets at any depth below a cached subnet.
    void getAllChildSNByObjID(int32_t objID, std::set<int32_t>& objIDs) const;
    /// Adds the types of the subnet with this DN CRC and of the subnets above it.
    void getParentTypeSet(int32_t crc, std::set<int32_t>& types) const;
    /// Adds every subnet's labels from the root down, joined by backslashes, to both maps.
    void GetSNPathInfo(std::map<std::string, std::string>& dnToPath,
                       std::map<std::string, std::string>& pathToDN) const;

    // Changes, applied after their commit. A subnet that is not cached is traced and passed over.

    /// A type without the feature "managedflag" is also registered as security-managed. A known type keeps its map
    /// icon, as the rows of its first definition come first.
    void addType(const TypeInfo_C& type);
    /// Passes over a subnet whose parent is not in the DN tree.
    void addSubnet(const std::vector<Subnet_C>& subnets);
    /// Removes just these subnets, not what lies below them.
    void deleteSubnet(const std::vector<std::string>& dns);
    /// Applies "label" and "parent_sn", named in any case.
    void modifySN(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes);
    void modifyParentSN(int32_t objID, const std::string& parentDN);

private:
    friend Singleton;
    SubnetCacheMgr() : ObjectCache("SubnetCacheMgr") {}

    int init();
    /// ObjectCache::insert(), keeping m_byParentAndLabel in step.
    Entry* add(SubnetNode node, std::string dn);
    void modifyLabel(int32_t objID, const std::string& label);
    /// Null when the subnet is missing, which is traced in the name of `operation`.
    const Entry* expect(int32_t objID, const char* operation) const;

    IdIndex m_byParentAndLabel;
    std::map<int32_t, std::string> m_mapIcons;  ///< by type ID
};

}  // namespace Oxelkiv
