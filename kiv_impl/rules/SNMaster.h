#pragma once

#include "kiv_impl/rules/TreeChanges.h"

namespace Oxelkiv {

/// What a deletion does with what lies directly below a subnet.
enum class SubnetDeleteMode {
    kOnlyEmpty,  ///< The subnet is refused.
    kReparent,   ///< It moves up to the nearest ancestor that survives, where the label rules allow that.
    kRollBack,   ///< It moves up whatever its labels, so that taking back a creation cannot be refused.
};

/// What a deletion of subnets removed.
struct DeletedSubnets {
    /// The accepted pairs, in their order.
    std::vector<DNLabelPair_C> pairs;
    /// As they were stored.
    std::vector<Subnet_C> records;
};

/// What a move of subnets did, and what undoes it.
struct MovedSubnets {
    DNVec dns;
    /// The moved subnets under their former parent.
    DNsByParent oldParents;
};

/// The rules of subnets, with the conventions of `NEMaster`. A subnet's parent is a subnet or a container NE.
class SNMaster {
public:
    /// Completes `subnets` in place with object IDs and default DNs. A parent of the same batch comes before its
    /// children.
    int create(std::vector<Subnet_C>& subnets, std::vector<Subnet_C>& created, Refusals& refused) const;

    /// The links that end at a subnet go with it. A child whose label is taken below its new parent fails the whole
    /// request with `rc::kLabelInUse`.
    int deleteSubnet(const std::vector<DNLabelPair_C>& named, SubnetDeleteMode mode, DeletedSubnets& deleted,
                     Refusals& refused) const;

    int ModifySubnet(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                     std::vector<ModifyAttr_C>& oldValues) const;
    /// The same for a batch, in which parents cannot change. Both outputs are by ascending object ID.
    int ModifySubnetVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                        std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreSubnet(const std::vector<ModifyInfo_C>& oldValues) const;

    /// Where labels are unique below a parent, one that is taken there stops the whole move. `restoreSubnet` takes
    /// subnets back.
    int MoveSubnet(const std::string& newParent, const DNVec& dns, MovedSubnets& moved, Refusals& refused) const;

    bool checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const;

private:
    class Creation;
    class AttrChecks;

    /// Whether a cached object can hold subnets.
    static int checkParentDN(const std::string& parent);
    /// Whether the subnet would become its own ancestor below `parent`, whose `ancestors` the caller has collected.
    static int checkNotItsOwnAncestor(const std::string& dn, const std::string& parent, const DNSet& ancestors);
    /// Sorts the cached subnets of a move into `valid` and `refused`; false when nothing is to move.
    static bool checkNewParent(const std::string& newParent, const DNVec& dns, DNVec& valid, Refusals& refused);
};

}  // namespace Oxelkiv
