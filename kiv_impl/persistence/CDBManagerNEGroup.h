#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "kiv_impl/persistence/Nodes.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

class QueryBatch;

/// DNs of NEs or groups, by the DN of a group.
using DNsByGroup = std::map<std::string, std::set<std::string>>;

/// The tables of NE groups, their members, classes and types. The conventions are those of
/// `CDBManager`. Nothing here checks the rules of the group tree, and a missing row is no failure.
class CDBManagerNEGroup : public CDBManager, public Singleton<CDBManagerNEGroup> {
public:
    /// Stores `types` in place of their former definitions, then rebuilds the class and the root
    /// group of each of `classTypes`. A type defines a class through its features "root-dn" and
    /// "root-type" (an integer: the ID of one of `types`), and optionally "root-label" and
    /// "allow-ne-multigroup"; one that does not is traced and skipped.
    int createNEGrpInfo(const std::vector<TypeInfo_C>& types, const std::vector<TypeInfo_C>& classTypes,
                        SAPooledConnection& conn) const;
    int queryGPType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                    std::vector<TypeInfo_C>& types) const;
    /// Adds every class under its ID; an entry already in the map stays.
    int queryGPClass(SAPooledConnection& conn, std::map<int32_t, GPClassNode>& classes) const;

    /// Inserts the groups with their members.
    int createNEGroup(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    int addNEGroup2NE(const DNsByGroup& members, SAPooledConnection& conn) const;

    /// Hands every group to the sink.
    int getGPInfo(SAPooledConnection& conn, const NodeSink<NEGroupNode>& takeGroup) const;
    /// Fills dn and the named columns (all for none) of `group`; without such a row it stays as it
    /// is. A name that is no column gives `rc::kUnknownAttribute`.
    int queryGPByDN(const std::string& dn, const std::set<std::string>& attrs, NEGroup_C& group,
                    SAPooledConnection& conn) const;
    /// The same as a query of `batch`, which fills `group` when it is read.
    int queryGPByDN(const std::string& dn, const std::set<std::string>& attrs, NEGroup_C& group,
                    QueryBatch& batch) const;
    /// Replaces `groups` with the stored groups, by ascending object ID. It fills obj_id and the
    /// named attributes; all of them when none is named. These are columns, or "childGroup" and
    /// "childNE", which bring dn along. Any other name gives `rc::kUnknownAttribute`.
    int queryNEGroupByID(const std::vector<int32_t>& objIDs, const std::set<std::string>& attrs,
                         std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    /// `queryNEGroupByID` of every attribute as queries of `batch`, which fill `groups` when it is read. The caller
    /// knows the DN of each object ID, so that the members and child groups are read along with the rows.
    void queryNEGroupByID(const std::map<int32_t, std::string>& dnsByID, std::vector<NEGroup_C>& groups,
                          QueryBatch& batch) const;
    /// Replaces the list of child groups of each group.
    int queryChildGroup(std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    /// Appends the DNs of the child groups. A root group is its own parent, so it lists itself.
    int queryChildGPByDN(const std::string& dn, std::vector<std::string>& children, SAPooledConnection& conn) const;
    /// Appends the DNs of the member NEs, in the order in which they joined.
    int queryChildNEByDN(const std::string& dn, std::vector<std::string>& members, SAPooledConnection& conn) const;
    void queryChildNEByDN(const std::string& dn, std::vector<std::string>& members, QueryBatch& batch) const;
    /// Adds those of `nes` that are members of the group, without reading the others.
    int queryChildNEByDN(const std::string& dn, const std::set<std::string>& nes, std::set<std::string>& members,
                         SAPooledConnection& conn) const;
    void queryChildNEByDN(const std::string& dn, const std::set<std::string>& nes, std::set<std::string>& members,
                          QueryBatch& batch) const;
    /// Adds, per class of `classIDs`, those of `nes` that are in one of its groups. The other members of the classes
    /// are not read.
    int queryClass2SingleNE(const std::list<int32_t>& classIDs, const std::set<std::string>& nes,
                            SAPooledConnection& conn, std::map<int32_t, std::set<std::string>>& membersByClass) const;
    void queryClass2SingleNE(const std::list<int32_t>& classIDs, const std::set<std::string>& nes, QueryBatch& batch,
                             std::map<int32_t, std::set<std::string>>& membersByClass) const;

    /// Per group: changes its attributes, adds members, removes members. A name that is no column,
    /// or a type above 32767, gives `rc::kDatabase`.
    int modifyNEGroup(const std::vector<ModNEGroup_C>& changes, SAPooledConnection& conn) const;
    /// Makes each key the parent of the groups listed under it.
    int modifyNEGroup(const DNsByGroup& groupsByParent, SAPooledConnection& conn) const;
    /// Moves memberships, given as pairs of an NE and its present group, to the group of their key.
    int modifyNEGroup2NE(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& moves,
                         SAPooledConnection& conn) const;

    /// Deletes the groups, but not their memberships.
    int deleteNEGroup(const std::vector<std::string>& dns, SAPooledConnection& conn) const;
    /// Deletes every membership of these groups (`byGroup`) or of these NEs.
    int deleteNEGroup2NE(const std::vector<std::string>& dns, SAPooledConnection& conn, bool byGroup) const;
    int deleteNEGroup2NE(const DNsByGroup& members, SAPooledConnection& conn) const;

private:
    friend Singleton;
    CDBManagerNEGroup() = default;

    int addNEGroup(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    int addNEGroup2NE(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    int queryNEGroup2NE(std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;

    int createNEGrpClass(const std::vector<TypeInfo_C>& classTypes, const std::set<int32_t>& typeIDs,
                         SAPooledConnection& conn) const;
    int deleteNEGroupClass(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const;
    /// Inserts the classes that `types` define and appends the root group of each to `roots`.
    int initNEGrpClass(const std::vector<TypeInfo_C>& types, const std::set<int32_t>& typeIDs,
                       std::vector<NEGroup_C>& roots, SAPooledConnection& conn) const;
    int initRootNEGrp(std::vector<NEGroup_C>& roots, SAPooledConnection& conn) const;

    int updateAttrByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const;
    int addNEByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const;
    int removeNEByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const;
};

}  // namespace Oxelkiv
