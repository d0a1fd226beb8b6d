// The walks that combine the DN tree with the NE and subnet caches.

#include <ranges>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

// Climbs from the DN to its root, then appends the labels root first. `visited` belongs to the
// caller, so a DN that is already in it ends the climb, even at the first step.
void DNCacheMgr::GetDNPath(const std::string& dn, std::vector<std::string>& labels,
                           std::set<std::string>& visited) const {
    std::vector<const Node*> way;
    const Node* node = find(dn, "GetDNPath");
    while (node) {
        if (!visited.insert(*node->dn).second) {
            KIV_ERROR("DNCacheMgr::GetDNPath>> The relationship of dn and parentdn exist circulation!");
            break;
        }
        way.push_back(node);
        // A root names itself as its parent; a parent that `find` does not know ends the climb as
        // well.
        node = node->parentDN == *node->dn ? nullptr : find(node->parentDN, "GetDNPath");
    }
    for (const Node* step : way | std::views::reverse) {
        std::string& label = labels.emplace_back();
        if (step->type == DNCacheType::kNE) {
            NECacheMgr::instance()->GetLabelByDN(*step->dn, label);
        } else {
            SubnetCacheMgr::instance()->GetLabelByDN(*step->dn, label);
        }
    }
}

void SubnetCacheMgr::GetSNPathInfo(std::map<std::string, std::string>& dnToPath,
                                   std::map<std::string, std::string>& pathToDN) const {
    for (const auto& [objID, subnet] : entries()) {
        std::vector<std::string> labels;
        // A fresh set for each subnet: with a shared one, the ancestors of the first would cut
        // short the paths of the next.
        std::set<std::string> visited;
        DNCacheMgr::instance()->GetDNPath(subnet.dn, labels, visited);
        const std::string path = join(labels, "\\");
        dnToPath.emplace(subnet.dn, path);
        // When two subnets have the same path, the first one visited keeps it here, while
        // `dnToPath` takes both.
        pathToDN.emplace(path, subnet.dn);
    }
}

void NECacheMgr::getParentTypeSet(const std::string& dn, std::set<int32_t>& neTypes,
                                  std::set<int32_t>& subnetTypes) const {
    // An NE that names a subnet counts as having no parent NE, even if it names one, so the climb
    // goes on among the subnets from there.
    const auto parentNEOutsideSubnet = [](const NENode& ne) {
        return ne.parent_sn_crc == kNoParentCrc ? ne.parent_ne_crc : kNoParentCrc;
    };
    if (const Entry* top = collectTypes(findByDN(dn), parentNEOutsideSubnet, neTypes)) {
        SubnetCacheMgr::instance()->getParentTypeSet(top->parent_sn_crc, subnetTypes);
    }
}

}  // namespace Oxelkiv
