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

/// Every NE and every NE type, loaded by the first instance(), which gives null when that fails. The
/// DN tree follows each change made here. ObjectCache has the shared look-ups and the locking rule.
class NECacheMgr : public ObjectCache<NENode>, public Singleton<NECacheMgr> {
public:
    /// Feature values by feature name.
    using TypeFeatures = std::map<std::string, std::string>;
    using FeaturesByNE = std::map<int32_t, std::vector<FuncUnit_C>>;

    // Types. A type's name is its feature "type_name", unless it has a feature of that name.

    /// A known type only gains the features that it lacked. Whether the type is a child-NE type is
    /// settled by the next load.
    void addType(const TypeInfo_C& type);
    bool typeIsExist(int32_t typeID) const {
        requireCacheRead();
        return m_typeID2FeatureValueMap.contains(typeID);
    }
    /// Whether the type's feature "isChildNE" was "true" when the cache was loaded.
    bool isChildType(int32_t typeID) const {
        requireCacheRead();
        return m_childNETypeSet.contains(typeID);
    }
    /// rc::kOk and the type's features, or kNotCached and none.
    int getNETypeFeatureValue(int32_t typeID, TypeFeatures& features) const;
    /// The empty text when the type or the feature is unknown.
    void getTypeFeatureValue(int32_t typeID, const std::string& feature, std::string& value) const;

    // Single NEs. For an NE that is not cached an output stays as it is, unless said otherwise.

    /// rc::kOk or rc::kNotInCache.
    int getNENodeInfo(const std::string& dn, NENode& node) const { return copyNode(dn, node); }
    int getDevIP(const std::string& dn, std::string& ipaddr) const;
    /// rc::kOk or kNotCached.
    int getSecuRegByobjID(int32_t objID, bool& secuReg) const;
    /// The empty text for an NE that is not cached.
    void getDNByObjID(int32_t objID, std::string& dn) const;
    void getLabelByobjID(int32_t objID, std::string& label) const;
    /// The NE's type, the CRC of its parent subnet, the ID of its parent NE; each else kNotCached. The first and the
    /// last are kept for the library's users.
    int32_t getTypeByDN(const std::string& dn) const;
    int32_t queryPSNByObjID(int32_t objID) const;
    int32_t getParentNEObjID(int32_t objID) const;
    bool isContainerNE(const std::string& dn) const;
    bool featureIsExist(int32_t objID, const std::string& feature) const;
    int32_t CalcCheckSum(const NENode& node) const;

    // Questions that look at every NE.

    /// Kept for the library's users.
    bool ipIsExist(const std::string& ipaddr) const;
    /// Adds "label#security class" of every NE to both maps; reads the classes from the database.
    void GetNELableInfo(std::map<std::string, std::string>& dnToText,
                        std::map<std::string, std::string>& textToDN) const;

    // Children and parents.

    /// Adds the NEs of child-NE types that name this parent NE, wherever they lie in the DN tree.
    void getDNByChildType(const std::string& parentDN, std::set<std::string>& dns) const;
    /// Replaces `objIDs` by the NEs directly below the DN, or with the recursive policy by all below
    /// it, in DN order. Kept for the library's users.
    void getChildNEByDN(const std::string& dn, KIV_POLICY_C policy, std::vector<int32_t>& objIDs) const;
    /// See DNCacheMgr::getParent().
    void getParent(const std::vector<std::string>& dns,
                   std::map<std::string, std::vector<std::string>>& byParent) const;
    /// Adds the types of the NE and of its parent NEs up to the first that lies in a subnet, and the
    /// types of that subnet and of those above it.
    void getParentTypeSet(const std::string& dn, std::set<int32_t>& neTypes, std::set<int32_t>& subnetTypes) const;

    // Changes, applied after their commit. An NE that is not cached is traced and passed over.

    /// In the DN tree an NE lies below its parent subnet, or without one below its parent NE.
    void addNE(const std::vector<NE_C>& nes);
    /// Removes just these NEs: neither their links nor what lies below them.
    void deleteNE(const std::vector<std::string>& dns);
    /// Takes attribute names in any case and ignores those that the cache does not keep.
    void modifyNE(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes);
    /// Adds, then removes, feature names.
    void setFeature(const FeaturesByNE& added, const FeaturesByNE& removed);
    /// Clears the parent subnet.
    void moveToNE(const std::vector<int32_t>& objIDs, const std::string& parentDN);
    /// Clears the parent NE unless the NE had both parents, as the database does.
    void moveToSN(const std::vector<int32_t>& objIDs, const std::string& parentDN);

private:
    friend Singleton;
    NECacheMgr() : ObjectCache("NECacheMgr") {}

    /// The threaded load of the NE table that `init` runs.
    class Load;
    int init();
    void loadType(const TypeInfo_C& type);

    static void addFeature(NENode& ne, int32_t featureCrc);
    /// Keep m_childNEs in step; a change of type or parent NE lies between the two.
    void indexChildNE(const NENode& ne);
    void unindexChildNE(const NENode& ne);

    void modifyLabel(Entry& ne, const std::string& value);
    void modifyType(Entry& ne, const std::string& value);
    void modifyIP(Entry& ne, const std::string& value);
    void modifyVersion(Entry& ne, const std::string& value);
    void modifyCategory(Entry& ne, const std::string& value);
    void modifySecuReg(Entry& ne, const std::string& value);
    void modifyParentSN(Entry& ne, const std::string& value);
    void modifyParentNE(Entry& ne, const std::string& value);
    void setParentNE(Entry& ne, int32_t parentCrc);

    std::map<int32_t, TypeFeatures> m_typeID2FeatureValueMap;
    std::set<int32_t> m_childNETypeSet;
    IdIndex m_childNEs;  ///< The NEs of child-NE types by the CRC of their parent NE.
};

}  // namespace Oxelkiv
