#pragma once

#include "kiv_impl/extend/BaseGPExtend.h"

namespace Oxelkiv {

/// The NE-group class of the maintenance regions.
inline constexpr int32_t kMaintenanceRegionClass = 1;

/// Keeps maintenance regions directly below their root group, and each NE's `gdn` equal to the region that it is in.
/// Every NE whose `gdn` a step writes gets one journal row. It is called on the terms of BaseGPExtend.
class MTRegionExtend final : public BaseGPExtend {
public:
    bool checkValid(const NEGroup_C& group, int& code) override;
    int createToDB(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) override;
    int getUnmodifiableAttrs(const std::string& dn, std::set<std::string>& attrs) override;
    /// An NE that leaves one region and joins another ends in the one that it joins.
    int modifyToDB(const std::vector<ModNEGroup_C>& modifications, SAPooledConnection& conn) override;
    /// The members go to the root group with the re-parenting policy, and otherwise to no region.
    int deleteFromDB(const std::vector<NEGroup_C>& groups, KIV_POLICY_C policy, SAPooledConnection& conn) override;
};

}  // namespace Oxelkiv
