#pragma once

// What the rules of NEs and of subnets share, because both kinds live in the one DN tree.
// The caller holds `g_dataMutex` or `g_intfMutex`.

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

inline constexpr char kRootSubnetDN[] = "/";

/// The DNs of objects, under the DN of their parent.
using DNsByParent = std::map<std::string, DNVec>;

/// Each DN where it first stands.
DNVec withoutRepeats(DNVec dns);

/// The NEs, or the subnets, directly below a DN.
DNSet childrenOf(const std::string& dn, DNCacheType kind);

/// The DNs above a DN. An object cannot move below a parent among whose ancestors it is.
DNSet ancestorsOf(const std::string& dn);

/// The DN's parent in the tree, or "".
std::string parentOf(const std::string& dn);

/// The nearest subnet above the DN, or "".
std::string subnetAbove(const std::string& dn);

/// The two parent attributes of an NE that lies directly below a subnet or an NE.
std::vector<ModifyAttr_C> parentAttrsBelow(const std::string& parentDN, bool parentIsSubnet);

/// What goes with NEs that are deleted whole: all that lies below them in the tree, the NEs of child-NE types that
/// name them as their parent NE wherever those lie, and so on all the way down.
struct Cascade {
    DNSet nes;
    DNSet subnets;

    /// Adds an NE with what goes with it, and gives the NEs below it that were not in the cascade yet.
    DNSet add(const std::string& neDN);
};

/// New parents for the surviving children of deleted objects: each goes below the nearest ancestor that survives.
class Reparenting {
public:
    /// Plans the moves of the children of `dn`, one of `deleted`. Gives the subnets among them, and their new parent.
    DNSet add(const std::string& dn, const DNSet& deleted, std::string& newParent);

    /// Writes the moves with their journal rows. `master` is the class name for the traces.
    int store(const char* master, SAPooledConnection& conn) const;
    void applyToCaches() const;

private:
    ChangesByObjID m_nes;
    ChangesByObjID m_subnets;
};

/// The links that end at NEs or subnets which are being deleted, and go with them.
class AttachedLinks {
public:
    explicit AttachedLinks(const DNSet& ends);

    /// Deletes the links and journals that.
    int deleteFromDB(SAPooledConnection& conn) const;
    void deleteFromCache() const;

    /// Their DNs and labels, by ascending object ID.
    const std::vector<DNLabelPair_C>& pairs() const { return m_pairs; }

private:
    std::vector<int32_t> m_objIDs;
    std::vector<DNLabelPair_C> m_pairs;
};

}  // namespace Oxelkiv
