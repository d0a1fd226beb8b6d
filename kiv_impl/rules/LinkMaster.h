#pragma once

#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

/// What a deletion of links removed.
struct DeletedLinks {
    /// The accepted pairs, in their order.
    std::vector<DNLabelPair_C> pairs;
    /// As they were stored.
    std::vector<Link_C> records;
};

/// The rules of links, with the conventions of `NEMaster`. A link joins two NEs or subnets, and may be a member of a
/// link set that joins the same two.
class LinkMaster {
public:
    /// Completes `links` in place with object IDs, default DNs and directions. `created` holds first the links of the
    /// types that allow several between two ends, then the others. A member's set must exist before the request.
    int createLink(std::vector<Link_C>& links, std::vector<Link_C>& created, Refusals& refused) const;

    /// Deletes nothing that is not named, so a link set is refused unless all the links below it are named too.
    int deleteLink(const std::vector<DNLabelPair_C>& named, DeletedLinks& deleted, Refusals& refused) const;

    int ModifyLinkAttr(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                       std::vector<ModifyAttr_C>& oldValues) const;
    /// The same for a batch, in which no link can change its set. Both outputs are by ascending object ID.
    int ModifyLinkAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                          std::vector<ModifyInfo_C>& done, Refusals& refused) const;
    int restoreLinkAttr(const std::vector<ModifyInfo_C>& oldValues) const;

    bool checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const;

private:
    class Creation;
    class AttrChecks;

    /// Whether `parent` is a link set that can hold a link between the ends with these CRCs; "" is no set and passes.
    /// `parentName` calls the set in the traces.
    static int checkParent(const char* operation, const char* parentName, const std::string& parent, int32_t leftCrc,
                           int32_t rightCrc);
};

}  // namespace Oxelkiv
