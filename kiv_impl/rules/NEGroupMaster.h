#pragma once

#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

/// What a deletion of NE groups removed.
struct DeletedGroups {
    /// The accepted DNs, each after the groups that went with it. Every DN is here once.
    DNVec dns;
    /// As they were stored, with their child groups and members.
    std::vector<NEGroup_C> records;
};

/// What a modification of NE groups did, and what undoes it. Each list has one entry per accepted modification, in the
/// order of the request.
struct GroupChanges {
    /// As the request gave it, but for an empty parent, which has become the root group.
    std::vector<ModNEGroup_C> applied;
    /// The same without the joins and leaves that the request had already named.
    std::vector<ModNEGroup_C> written;
    /// The group before the request: the values of the named attributes and, in `addNE` where they were asked for,
    /// all its members.
    std::vector<ModNEGroup_C> oldValues;
};

/// The rules of NE groups, with the conventions of `NEMaster`. The groups of a class form one tree below its root
/// group, and the class's `BaseGPExtend` takes part in the checks and in every transaction.
class NEGroupMaster {
public:
    /// Completes `groups` in place as far as their checks get: the root group for an empty parent, object ID, default
    /// DN. A parent must exist before the request.
    int create(std::vector<NEGroup_C>& groups, std::vector<NEGroup_C>& created, Refusals& refused) const;

    /// `kRecursive` takes the groups below along. `kReparent` gives the child groups and the members to the nearest
    /// ancestor that survives.
    int deleteNEGroup(const DNVec& named, KIV_POLICY_C mode, DeletedGroups& deleted, Refusals& refused) const;

    /// Succeeds also when every item is refused. Joins and leaves are checked against the members that a group had
    /// before the request. `withFormerMembers` asks for the members in the old values, which only extensions are shown.
    int modifyNEGroup(const std::vector<ModNEGroup_C>& items, bool withFormerMembers, GroupChanges& changes,
                      Refusals& refused) const;

    /// Undoes every modification of `groups` through the inverse of what it wrote. The set grows by the groups whose
    /// change cannot stand without those: one that took over a member in a class that allows one group per NE, or that
    /// would end up as its own ancestor.
    int restoreNEGroup(const GroupChanges& changes, DNSet& groups) const;
};

}  // namespace Oxelkiv
