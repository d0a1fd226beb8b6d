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

/// The line attributes of a link type, from its features of the same names.
struct SLinkType {
    int16_t line_direction = 1;
    int16_t line_type = 1;
    int16_t line_width = 1;
    int16_t ismulti = 1;  ///< 0: at most one link of the type between two ends.
};

/// Every link, link set and link type, loaded by the first instance(), which gives null when that
/// fails. ObjectCache has the shared look-ups and the locking rule.
class LinkCacheMgr : public ObjectCache<LinkNode>, public TypeNames, public Singleton<LinkCacheMgr> {
public:
    // Types. A new one is registered with both addType() and AddLinkType().

    void addType(int32_t typeID, const std::string& name) { addTypeName(typeID, name); }
    /// Stores, or replaces, each type's line attributes.
    void AddLinkType(const std::vector<TypeInfo_C>& types);
    /// True also for an unknown type.
    bool typeIsMulti(int32_t typeID) const;
    /// Gives each value that is 0 the type's default, then forces all three into their ranges.
    void CheckValidLinkType(int32_t typeID, int16_t& direction, int16_t& lineType, int16_t& width) const;

    // Single links. For a link that is not cached an output stays as it is, unless said otherwise.

    /// rc::kOk or rc::kNotInCache. Kept for the library's users, as are isLinkSet() and getTypeLeftRightSet().
    int getLinkNodeInfo(const std::string& dn, LinkNode& node) const { return copyNode(dn, node); }
    int queryDNByObjID(int32_t objID, std::string& dn) const;
    using ObjectCache::queryDNByObjID;
    /// The empty text for a link that is not cached.
    void getDNByObjID(int32_t objID, std::string& dn) const;
    void getLabelByobjID(int32_t objID, std::string& label) const;
    /// The CRCs of the ends; 0 and 0 for a link that is not cached.
    void getLeftRightDNByObjID(int32_t objID, int32_t& leftCrc, int32_t& rightCrc) const;
    int32_t CalcCheckSum(const LinkNode& node) const;

    // Link sets.

    bool isLinkSet(const std::string& dn) const;
    /// The ID of the link's set, else 0.
    void getParentlkobjIDByObjID(int32_t objID, int32_t& parentID) const;
    /// Whether the link is cached and `objIDs` holds every link below it, at any depth.
    bool isAllChildPresent(int32_t objID, const std::set<int32_t>& objIDs) const;
    /// Adds the types of the link and of the sets above it.
    void getParentTypeSet(const std::string& dn, std::set<int32_t>& types) const;

    // Ends.

    /// Appends the links that end at one of the DNs, each once, in ascending object ID.
    void getLinkObjIDByDN(const std::set<std::string>& endDNs, std::vector<int32_t>& objIDs) const;
    /// Whether a link or link set of the type joins the two ends, in either direction.
    bool hasLinkBetween(int32_t typeID, int32_t leftCrc, int32_t rightCrc) const;
    /// Adds, by type, the KIVUtils::getConnectString() of the ends of all links of these types. It
    /// looks at every link; hasLinkBetween() answers for one pair without doing so.
    void getTypeLeftRightSet(const std::set<int32_t>& types, std::map<int32_t, std::set<std::string>>& keys) const;

    // Changes, applied after their commit. A link that is not cached is passed over.

    /// A link set and its members may come in any order.
    void addLink(const std::vector<Link_C>& links);
    void deleteLinkByObjID(const std::vector<int32_t>& objIDs);
    /// Applies "label" and "parent_lk", named in any case.
    void modifyLink(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes);

private:
    friend Singleton;
    LinkCacheMgr() : ObjectCache("LinkCacheMgr") {}

    int init();
    /// ObjectCache::insert(), keeping the indexes of the ends in step.
    Entry* add(LinkNode node, std::string dn);
    /// Enter the link in, or take it out of, the set that it names. False when that is not cached.
    bool joinSet(const LinkNode& link);
    bool leaveSet(const LinkNode& link);
    void modifyLabel(int32_t objID, const std::string& label);
    void modifyParentLink(int32_t objID, const std::string& parentDN);

    std::map<int32_t, SLinkType> m_mapType2Attr;
    IdIndex m_byEnd;
    IdIndex m_byTypeAndEnds;
};

}  // namespace Oxelkiv
