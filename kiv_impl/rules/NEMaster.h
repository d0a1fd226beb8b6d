#pragma once

#include <optional>

#include "kiv_impl/rules/TreeChanges.h"

namespace Oxelkiv {

/// What a deletion of NEs removed.
struct DeletedNEs {
    /// The accepted pairs, each after the NEs that went with it (whose labels are empty). Every DN is here once.
    std::vector<DNLabelPair_C> pairs;
    /// As they were stored, with their features and every relation that named them.
    std::vector<NE_C> records;
    /// The nearest subnet above each NE.
    std::map<std::string, std::string> parentSubnets;
    std::vector<DNLabelPair_C> links;
    /// The stored SNMP parameters of the deleted NEs among those named, secrets in the internal form.
    std::vector<DevSnmpPara_C> snmpDevices;
};

/// Where a created NE stood in its request, and whether its creation stamped the create time that the request left
/// empty.
struct CreatedPlace {
    size_t at = 0;
    bool stamped = false;
};

/// Goes through the NEs of a request of `count` in its order, from those that a creation moved out, which stood at
/// `places`, and those that stayed: `fromCreated(i)` gives the next one from the `i`th created NE, `fromStayed()` the
/// next one from those that stayed.
template <class FromCreated, class FromStayed>
void inRequestOrder(size_t count, const std::vector<CreatedPlace>& places, FromCreated fromCreated,
                    FromStayed fromStayed) {
    size_t created = 0;
    for (size_t at = 0; at < count; ++at) {
        if (created < places.size() && places[created].at == at) {
            fromCreated(created++);
        } else {
            fromStayed();
        }
    }
}

/// What a change of features did, and what undoes it.
struct FeatureChanges {
    /// The accepted changes, one per NE.
    std::vector<ModifyNEFeature_C> applied;
    /// The former rows of the features that were modified or deleted.
    std::vector<ModifyNEFeature_C> oldFeatures;
    /// The names of the features that were added.
    std::vector<ModifyNEFeature_C> addedNames;
};

/// What a move of NEs did, and what undoes it.
struct MovedNEs {
    DNVec dns;
    /// The moved NEs under their former parent in the tree.
    DNsByParent oldParents;
    /// For each NE, the nearest subnet above it before and after.
    std::map<std::string, std::pair<std::string, std::string>> subnets;
    /// The former parent_ne and parent_sn of each NE.
    ChangesByDN oldParentAttrs;
};

/// The rules of NEs; RuleFrame.h has the frame and the lock. A batch operation appends its refused items to `refused`
/// and succeeds when the rest was stored. After a failure nothing has changed, and the other outputs mean nothing; when
/// the outcome of its commit is unknown, each object that it was storing is refused with `rc::kDatabase` instead.
///
/// The `restore` operations write back what an earlier operation handed out, after an extension refused the change.
/// They check nothing: what was stored may be stored again, whatever the rules say of a new value.
class NEMaster {
public:
    /// Completes `nes` in place as far as their checks get: object ID, default DN, region, time zone, and for the
    /// created ones what follows from their type. The created NEs move to `created`, each with its create time and the
    /// extend attributes "srcSubnet" and "type_name", and `places` tells where each stood in `nes`, which keeps only
    /// the others. When nothing is created, `nes` keeps them all. A parent NE of the same batch comes before its
    /// children.
    int createNE(std::vector<NE_C>& nes, std::vector<NE_C>& created, std::vector<CreatedPlace>& places,
                 Refusals& refused) const;

    /// The extend attributes that `createNE` appends to each created NE, after those that it came with.
    static constexpr size_t kAddedExtendAttrs = 2;

    /// Links, memberships, relations, location data and SNMP parameters go with an NE. `kRecursive` takes the NEs
    /// below it along but not the subnets, which the caller deletes first; one that is still there moves up.
    int deleteNE(const std::vector<DNLabelPair_C>& named, KIV_POLICY_C mode, bool protectLocalManager,
                 DeletedNEs& deleted, Refusals& refused) const;

    /// Completes `attrs`: a blank time zone becomes the server's, and a new type appends what follows from it.
    int ModifyNEAttr(const std::string& dn, std::vector<ModifyAttr_C>& attrs,
                     std::vector<ModifyAttr_C>& oldValues) const;
    /// The same for a batch, in which parents cannot change. Both outputs are by ascending object ID.
    int ModifyNEAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                        std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreNEAttr(const std::vector<ModifyInfo_C>& oldValues) const;

    /// An entry adds or modifies a feature or, with an empty adapter and protocol version, deletes it. Of an NE's
    /// entries for one feature the last counts. `rc::kFailed` when no NE passes. An item that names no feature passes
    /// and changes nothing, so `changes` leaves it out.
    int ModifyNEFeature(const std::vector<ModifyNEFeature_C>& items, FeatureChanges& changes, Refusals& refused) const;
    int restoreNEFeature(const FeatureChanges& changes) const;

    /// Of an NE that is named twice the first status counts. `rc::kFailed` when no NE passes. Writing the old values
    /// through the same operation restores them.
    int ModifyPrimaryStatus(const std::vector<PriStatusPair_C>& items, std::vector<PriStatusPair_C>& changed,
                            std::vector<PriStatusPair_C>& oldValues, Refusals& refused) const;
    int ModifySecondStatus(const std::vector<SecStatusPair_C>& items, std::vector<SecStatusPair_C>& changed,
                           std::vector<SecStatusPair_C>& oldValues, Refusals& refused) const;

    /// The new parent is a subnet or a container NE. `restoreNEAttr` takes NEs back.
    int MoveNE(const std::string& newParent, const DNVec& dns, MovedNEs& moved, Refusals& refused) const;

    /// `rc::kFailed` when no relation passes or the database fails. `added` becomes the relations stored.
    int addNERelation(const std::vector<NERelation_C>& relations, std::vector<NERelation_C>& added,
                      std::vector<NERelResultDesc_C>& refused) const;
    /// An empty DN or type list sets no condition.
    int deleteNERelation(const std::string& firstDN, const std::string& secondDN, const std::vector<std::string>& types,
                         std::vector<NERelation_C>& deleted) const;
    /// Needs the lock only for reading. A condition that is no filter gives `rc::kInvalid`.
    int queryNERelation(const std::string& condition, std::vector<NERelation_C>& relations) const;
    /// The same for up to `count` of them stored after the one of `after` (all for none), which becomes the last one
    /// given.
    int queryNERelation(const std::string& condition, std::optional<int64_t>& after, size_t count,
                        std::vector<NERelation_C>& relations) const;

    bool checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const;

private:
    /// The result of a read of relations that gave `code`, traced when it failed.
    static int relationsRead(int code);
    class Creation;
    class Deletion;
    class AttrChecks;

    /// A blank time zone becomes the server's, which is read into `serverZone` when that is still empty. The offset
    /// changes only with the time of year, so one request reads it once.
    static void checkTimeZone(std::string& timezone, std::string& serverZone);

    /// With `forNewNE` the first NE need not exist yet.
    static int checkNERelation(const NERelation_C& relation, bool forNewNE);
    static int addNERelToDB(const std::vector<NERelation_C>& relations, SAPooledConnection& conn);
    /// Relations are journalled under their first NE: these are the distinct first DNs, ascending.
    static DNVec getNERelDNVec(const std::vector<NERelation_C>& relations);
};

}  // namespace Oxelkiv
