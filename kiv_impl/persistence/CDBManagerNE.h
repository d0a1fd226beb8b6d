#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "kiv_impl/persistence/Nodes.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

class QueryBatch;

/// Features of NEs, by the object ID of their NE.
using FeaturesByObjID = std::map<int32_t, std::vector<FuncUnit_C>>;

/// The tables of NEs, their features and relations, NE types and device types.
/// The conventions are those of `CDBManager`.
class CDBManagerNE : public CDBManager, public Singleton<CDBManagerNE> {
public:
    /// Empties the tables of NEs, NE types, NE features and ID reservations.
    int clearAllTableData(SAPooledConnection& conn) const;

    // NEs

    /// Completes secu_class, secu_reg and paras of new NEs from the features of their types. These
    /// come from the NE cache, so the caller holds the data lock.
    int extendNEInfo(std::vector<NE_C>& nes, SAPooledConnection& conn) const;
    /// Inserts the NEs and their features, as they are.
    int createNE(const std::vector<NE_C>& nes, SAPooledConnection& conn) const;
    int createNE(const std::vector<const NE_C*>& nes, SAPooledConnection& conn) const;
    /// Replaces `nes` with the stored NEs, by ascending object ID. It fills obj_id and the named
    /// attributes, which are columns or "feature"; all of them when none is named. Any other name
    /// gives `rc::kUnknownAttribute`.
    int queryNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable, const std::set<std::string>& attrs,
                    std::vector<NE_C>& nes, SAPooledConnection& conn) const;
    /// `queryNEByID` as queries of `batch`, which fill `nes` when it is read.
    int queryNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable, const std::set<std::string>& attrs,
                    std::vector<NE_C>& nes, QueryBatch& batch) const;
    /// The lowest and the highest object ID of a stored NE; both 0 when there is none.
    int getNEIDSpan(SAPooledConnection& conn, int32_t& lowest, int32_t& highest) const;
    /// The number of stored NEs, so that a load may make room for them before their rows come.
    int countNEs(SAPooledConnection& conn, size_t& count) const;
    /// Hands every NE of the range to the sink, so that a load may read a table in parts side by side.
    int getNEInfo(SAPooledConnection& conn, const ObjIDRange& range, const TreeNodeSink<NENode>& takeNE) const;
    /// Hands every stored feature of an NE to the sink.
    int getNEFeatures(SAPooledConnection& conn, const FeatureSink& takeFeature) const;
    /// Adds the security class of every NE, read on a connection of its own.
    int GetNESecuClass(std::map<int32_t, std::string>& classes) const;

    /// Fails unless every NE exists and every change fits a column; see `modifyEachRow`.
    int modifyNE(const ChangesByObjID& changes, SAPooledConnection& conn, RowCheck check = RowCheck::kCount) const;
    /// Sets both parents, writing only those that change. On a move to a subnet (no `parentNE`), an NE that hangs
    /// below both a subnet and an NE keeps its parent NE.
    int modifyNEParent(SAPooledConnection& conn, const std::string& parentNE, const std::string& parentSN,
                       const std::vector<int32_t>& objIDs, std::string_view idTable) const;
    /// Writes each key as the maintenance region (gdn) of the NEs listed under it.
    int modifyNESeqGDN(const std::map<std::string, std::vector<std::string>>& nesByGroup,
                       SAPooledConnection& conn) const;
    /// Adds each of these NEs that has a maintenance region under the DN of that region.
    int queryNEGdnNotNull(const std::vector<std::string>& dns, std::map<std::string, std::set<std::string>>& nesByGroup,
                          SAPooledConnection& conn) const;
    int updateTZInfoByType(int32_t type, const std::string& timezone, SAPooledConnection& conn) const;
    /// The features of NEs by the object ID of their NE and then by age, for `attachFeatures`.
    using FeaturesByAge = std::map<std::pair<int32_t, int64_t>, FuncUnit_C>;
    /// Deletes the NEs with their features as queries of `batch`, which give the rows that went when it is read: the
    /// NEs, whole and in no particular order, into `nes`, and their features into `features`.
    void takeNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable, std::vector<NE_C>& nes,
                    FeaturesByAge& features, QueryBatch& batch) const;
    /// Puts `nes` in the order of their object IDs, as `queryNEByID` gives them, and hands each its features in the
    /// order in which they were stored.
    static void attachFeatures(const FeaturesByAge& features, std::vector<NE_C>& nes);

    // Features

    /// Replaces `features` with those of one NE that have one of `names` (all for none), in the
    /// order in which they were stored.
    int queryFeatureByObjID(int32_t objID, SAPooledConnection& conn, std::vector<FuncUnit_C>& features,
                            const std::set<std::string>& names) const;
    /// Updates, then adds, then deletes. A feature is addressed by its NE and name; one that has no
    /// row is no failure.
    int setNEFeature(SAPooledConnection& conn, const FeaturesByObjID& updated, const FeaturesByObjID& added,
                     const FeaturesByObjID& deleted) const;

    // Relations

    int addNERelation(SAPooledConnection& conn, const std::vector<NERelation_C>& relations) const;
    /// Deletes the relations that meet every criterion that is not empty, and so all of them when
    /// none is given. `deleted` is replaced with the rows that went.
    int deleteNERelation(const std::string& firstDN, const std::string& secondDN, const std::vector<std::string>& types,
                         SAPooledConnection& conn, std::vector<NERelation_C>& deleted) const;
    /// Deletes every relation that has one of the DNs at either end.
    int deleteNERelation(const std::vector<std::string>& dns, SAPooledConnection& conn) const;
    /// Replaces `relations` with those that meet `condition` (see `parseFilter`), oldest first.
    /// A condition that is not accepted gives `rc::kInvalid`.
    int queryNERelation(std::string_view condition, SAPooledConnection& conn,
                        std::vector<NERelation_C>& relations) const;
    /// The same for up to `count` of them stored after the one of `after` (all for none), which becomes the last one
    /// given.
    int queryNERelation(std::string_view condition, std::optional<int64_t>& after, size_t count,
                        SAPooledConnection& conn, std::vector<NERelation_C>& relations) const;
    /// Appends to each NE the relations that have it at either end, oldest first.
    int queryRelationsOfNEs(std::vector<NE_C>& nes, SAPooledConnection& conn) const;
    /// Relations by their age, the order in which they were stored.
    using RelationsByAge = std::map<int64_t, NERelation_C>;
    /// Adds to `batch` the queries of the relations that have one of the DNs at either end, which fill `relations`.
    void queryRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch, RelationsByAge& relations) const;
    /// `queryRelationsOfNEs` that deletes the relations that it reads.
    void takeRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch, RelationsByAge& relations) const;
    /// Appends to each NE those of `relations` that have it at either end, oldest first.
    static void attachRelations(const RelationsByAge& relations, std::vector<NE_C>& nes);

    // Types

    int createNEType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn, bool clearFirst) const;
    int deleteNEType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const;
    int queryNEType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                    std::vector<TypeInfo_C>& types) const;
    int queryNEType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const;
    /// Sets, for each of these types (all for none) that has all three, the values of the features
    /// "regist-to-security", "security-object-class" and "map-icon". Other entries stay.
    int getSecuRegClass(std::map<int32_t, std::map<std::string, std::string>>& featuresByType,
                        const std::vector<int32_t>& typeIDs, SAPooledConnection& conn) const;
    /// Replaces the rows of each pair of DevTypeID and DevVersionID. Like `deleteDevType`, it does
    /// nothing on a database without the device-type table.
    int createDevType(const std::list<DevTypeInfo_C>& devTypes, SAPooledConnection& conn) const;
    int deleteDevType(const std::list<DevTypeInfo_C>& devTypes, SAPooledConnection& conn) const;

private:
    friend Singleton;
    CDBManagerNE() = default;

    int createNEFeature(const std::vector<const NE_C*>& nes, SAPooledConnection& conn) const;
    /// `nes` are in ascending order of object ID.
    void queryFeatureByObjID(QueryBatch& batch, const std::vector<int32_t>& objIDs, std::vector<NE_C>& nes,
                             std::string_view idTable) const;
    /// The statements of `queryRelationsOfNEs`, or of `takeRelationsOfNEs` when `deleting`.
    static void readRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch, RelationsByAge& relations,
                                   bool deleting);
    /// Deletes the features of the NEs that `where` picks, as a query of `batch` that gives them to `features`.
    static void takeFeatures(QueryBatch& batch, const Sql& where, FeaturesByAge& features);
    int updateFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const;
    int addFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const;
    int deleteFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const;
};

}  // namespace Oxelkiv
