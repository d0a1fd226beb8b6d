#include "kiv_impl/rules/TreeChanges.h"

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerSN.h"

namespace Oxelkiv {
namespace {

DNSet survivingChildrenOf(const std::string& dn, DNCacheType kind, const DNSet& deleted) {
    DNSet children = childrenOf(dn, kind);
    std::erase_if(children, [&](const std::string& child) { return deleted.contains(child); });
    return children;
}

/// An NE in a subnet may also name the NE that holds it, and keeps that one while it stays.
std::string survivingParentNE(const std::string& ne, const DNSet& deleted) {
    const NECacheMgr& cache = *NECacheMgr::instance();
    const auto* cached = cache.findByDN(ne);
    const auto* parent = cached ? cache.findByCrc(cached->parent_ne_crc) : nullptr;
    return parent && !deleted.contains(parent->dn) ? parent->dn : "";
}

}  // namespace

DNVec withoutRepeats(DNVec dns) {
    std::unordered_set<std::string> seen;
    std::erase_if(dns, [&](const std::string& dn) { return !seen.insert(dn).second; });
    return dns;
}

DNSet childrenOf(const std::string& dn, DNCacheType kind) {
    DNSet children;
    DNCacheMgr::instance()->getChildbyObjType(dn, kind, children);
    return children;
}

DNSet ancestorsOf(const std::string& dn) {
    std::vector<DNInfo_C> ancestors;
    DNCacheMgr::instance()->QueryRelationByDN(dn, INT32_MAX, ancestors);
    DNSet dns;
    for (DNInfo_C& ancestor : ancestors) dns.insert(std::move(ancestor.dn));
    return dns;
}

std::string parentOf(const std::string& dn) {
    DNsByParent byParent;
    DNCacheMgr::instance()->getParent({dn}, byParent);
    return byParent.empty() ? "" : byParent.begin()->first;
}

std::string subnetAbove(const std::string& dn) {
    std::string subnet;
    DNCacheMgr::instance()->getParentSN(dn, subnet);
    return subnet;
}

std::vector<ModifyAttr_C> parentAttrsBelow(const std::string& parentDN, bool parentIsSubnet) {
    if (parentIsSubnet) return {{"parent_sn", parentDN}, {"parent_ne", ""}};
    return {{"parent_ne", parentDN}, {"parent_sn", ""}};
}

DNSet Cascade::add(const std::string& neDN) {
    DNSet added;
    DNVec pending;
    if (nes.insert(neDN).second) pending.push_back(neDN);
    while (!pending.empty()) {
        const std::string dn = std::move(pending.back());
        pending.pop_back();
        DNSet childNEs = childrenOf(dn, DNCacheType::kNE);
        if (nes.contains(dn)) NECacheMgr::instance()->getDNByChildType(dn, childNEs);
        for (const std::string& child : childNEs) {
            if (nes.insert(child).second) pending.push_back(*added.insert(child).first);
        }
        for (const std::string& child : childrenOf(dn, DNCacheType::kSubnet)) {
            if (subnets.insert(child).second) pending.push_back(child);
        }
    }
    return added;
}

DNSet Reparenting::add(const std::string& dn, const DNSet& deleted, std::string& newParent) {
    const DNSet nes = survivingChildrenOf(dn, DNCacheType::kNE, deleted);
    DNSet subnets = survivingChildrenOf(dn, DNCacheType::kSubnet, deleted);
    if (nes.empty() && subnets.empty()) return subnets;

    // Only damaged data has no surviving ancestor; the root subnet then takes the children.
    newParent = kRootSubnetDN;
    DNCacheType parentKind = DNCacheType::kSubnet;
    DNCacheMgr::instance()->getNewParentDN(deleted, dn, newParent, parentKind);
    const bool isSubnet = parentKind == DNCacheType::kSubnet;
    for (const std::string& ne : nes) {
        std::vector<ModifyAttr_C> parents = parentAttrsBelow(newParent, isSubnet);
        if (isSubnet) parents[1].value = survivingParentNE(ne, deleted);
        m_nes.try_emplace(NECacheMgr::instance()->queryObjIDByDN(ne), std::move(parents));
    }
    for (const std::string& subnet : subnets) {
        m_subnets[SubnetCacheMgr::instance()->queryObjIDByDN(subnet)] = {{"parent_sn", newParent}};
    }
    return subnets;
}

int Reparenting::store(const char* master, SAPooledConnection& conn) const {
    const auto failed = [&](const char* step) {
        return formatText(" %s::deleteFromDB>>%s failed! errorCode is %%ld", master, step);
    };
    // Each rule object names the update of the NEs in its own words.
    const bool isSubnets = std::string_view(master) == "SNMaster";
    KIV_STEP(CDBManagerNE::Instance()->modifyNE(m_nes, conn),
             failed(isSubnets ? "modifyNE parent_sn" : "modifyNE parent"));
    KIV_STEP(journalModification(changesByDN(*NECacheMgr::instance(), m_nes), objtype::kNE, conn),
             failed("recordSyncMessageForModification_ne"));
    KIV_STEP(CDBManagerSN::Instance()->modifySubnet(m_subnets, conn), failed("modifySN parent_sn"));
    KIV_STEP(journalModification(changesByDN(*SubnetCacheMgr::instance(), m_subnets), objtype::kSubnet, conn),
             failed("recordSyncMessageForModification_sn"));
    return rc::kOk;
}

void Reparenting::applyToCaches() const {
    NECacheMgr::instance()->modifyNE(m_nes);
    SubnetCacheMgr::instance()->modifySN(m_subnets);
}

AttachedLinks::AttachedLinks(const DNSet& ends) {
    LinkCacheMgr::instance()->getLinkObjIDByDN(ends, m_objIDs);
    for (const int32_t objID : m_objIDs) {
        const auto* link = LinkCacheMgr::instance()->findByID(objID);
        m_pairs.push_back({link->dn, link->label});
    }
}

int AttachedLinks::deleteFromDB(SAPooledConnection& conn) const {
    constexpr char kIDTable[] = "tbl_tmplinkint";
    const CDBManagerLink& links = *CDBManagerLink::Instance();
    KIV_STEP(links.BulkInsertIntToTbl(m_objIDs, conn, kIDTable, true),
             " NEMaster::deleteFromDB>>Link BulkInsertIntToTbl failed! ErrorCode is %ld.");
    KIV_STEP(links.deleteLink(m_objIDs, kIDTable, conn), "NEMaster::deleteFromDB>> delete link fail! ErrorCode=%ld");
    return journalDeletion(dnsOf(m_pairs), objtype::kLink, conn);
}

void AttachedLinks::deleteFromCache() const {
    LinkCacheMgr::instance()->deleteLinkByObjID(m_objIDs);
}

}  // namespace Oxelkiv
