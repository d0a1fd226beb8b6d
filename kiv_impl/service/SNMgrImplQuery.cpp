#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/service/BusinessFacade.h"
#include "kiv_impl/service/SNMgrImpl.h"

namespace Oxelkiv {
namespace {

/// NEs and subnets that lie below others.
struct Descendants {
    DNSet nes;
    DNSet subnets;

    /// Visits nothing twice, however many of its ancestors are added.
    void addBelow(const std::string& top) {
        for (DNVec pending = {top}; !pending.empty();) {
            const std::string dn = std::move(pending.back());
            pending.pop_back();
            for (const auto& [kind, found] : {std::pair{DNCacheType::kNE, &nes}, {DNCacheType::kSubnet, &subnets}}) {
                for (const std::string& child : childrenOf(dn, kind)) {
                    if (found->insert(child).second) pending.push_back(child);
                }
            }
        }
    }
};

}  // namespace

/// The walk follows subnets only: what a container NE holds is not in the subnet.
std::vector<int32_t> SNMgrImpl::neIDsInSubnet(int32_t top, KIV_POLICY_C policy) {
    const SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
    std::vector<int32_t> nes;
    std::set<int32_t> seen;
    for (std::vector<int32_t> pending = {top}; !pending.empty();) {
        const int32_t subnet = pending.back();
        pending.pop_back();
        if (!seen.insert(subnet).second) continue;
        std::vector<int32_t> children;
        cache.queryChildNEByObjID(subnet, children);
        nes.insert(nes.end(), children.begin(), children.end());
        if (policy != KIV_POLICY_C::kRecursive) break;
        cache.queryChildSNByObjID(subnet, children);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nes;
}

bool SNMgrImpl::describe(DNInfo_C& info) {
    if (const auto* ne = NECacheMgr::instance()->findByDN(info.dn)) {
        info.spare_flag = ne->secu_reg;
        info.spare_number = ne->type;
    } else if (const auto* subnet = SubnetCacheMgr::instance()->findByDN(info.dn)) {
        info.spare_flag = true;
        info.spare_number = subnet->type;
    } else {
        KIV_WARN("SNMgrImpl::QueryRelationByDN>> getSubnetNodeInfo failed!");
        return false;
    }
    return true;
}

void SNMgrImpl::getDelNEAndSubnet(const std::vector<DNLabelPair_C>& named, std::vector<DNLabelPair_C>& nes,
                                  std::vector<DNLabelPair_C>& subnets) const {
    const DataRead lock;
    const SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
    Descendants below;
    DNSet tops;
    for (const auto& [dn, label] : named) {
        if (dn == kRootSubnetDN || !cache.dnIsExist(dn)) continue;
        if (tops.insert(dn).second && !below.subnets.contains(dn)) below.addBelow(dn);
    }
    subnets = named;
    for (const std::string& dn : below.subnets) {
        if (!tops.contains(dn)) cache.GetLabelByDN(dn, subnets.emplace_back(DNLabelPair_C{.dn = dn}).label);
    }
    for (const std::string& dn : below.nes)
        NECacheMgr::instance()->GetLabelByDN(dn, nes.emplace_back(DNLabelPair_C{.dn = dn}).label);
}

int SNMgrImpl::querySN(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                       std::vector<Subnet_C>& page, IteratorHandle& handle) {
    const DataRead lock;
    const FuncTrace trace("querySN");
    QuerySelection objects;
    if (const int code =
            selectObjects("SNMgrImpl::querySN", *SubnetCacheMgr::instance(), kSubnetTable, dns, filter, objects))
        return code;
    if (const auto listed = objects.listed()) KIV_DETAIL("objID size: %ld", *listed);
    return m_iterators.openQuery(std::move(objects), attrs, count, handle,
                                 [&] { return getSubnetNext(count, handle, page); });
}

int SNMgrImpl::querySNNext(uint32_t count, IteratorHandle& handle, std::vector<Subnet_C>& page) {
    const DataRead lock;
    return getSubnetNext(count, handle, page);
}

int SNMgrImpl::getSubnetNext(uint32_t count, IteratorHandle& handle, std::vector<Subnet_C>& page) {
    const FuncTrace trace("querySNNext");
    const auto read = [&](const auto& objIDs, const auto& idTable, const auto& attrs, auto& conn) {
        return CDBManagerSN::Instance()->querySNByID(objIDs, idTable, attrs, page, conn);
    };
    return readNextPage("SNMgrImpl::getSubnetNext", "getSubnetNext_snint", m_iterators, count, handle, read);
}

bool SNMgrImpl::IsExist(const DNVec& dns, DNVec& missing) const {
    findMissing(*SubnetCacheMgr::instance(), dns, missing);
    return true;
}

int SNMgrImpl::GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const {
    return readTypes("SNMgrImpl::GetTypeInfo", kSubnetTypeTable, typeIDs, types);
}

int SNMgrImpl::GetNEBySubnet(const DNVec& dns, KIV_POLICY_C policy, std::vector<NEMass_C>& found) const {
    constexpr char kOperation[] = "SNMgrImpl::GetNEBySubnet";
    const DataRead lock;
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        int result = rc::kOk;
        for (const std::string& dn : dns) {
            const int32_t objID = SubnetCacheMgr::instance()->queryObjIDByDN(dn);
            NEMass_C mass{dn};
            if (objID == kNotCached) {
                KIV_WARN(" SNMgrImpl::GetNEBySubnet>>queryObjIDByDN failed! the sn_dn is %s.", dn);
            } else if (const int code =
                           readNEs(kOperation, "GetNEBySub_neint", neIDsInSubnet(objID, policy), {}, mass.nes, conn)) {
                KIV_WARN(" SNMgrImpl::GetNEBySubnet>>queryNEByID failed! the sn_dn is %s.", dn);
                result = code;
            } else {
                found.push_back(std::move(mass));
            }
        }
        return result;
    });
}

int SNMgrImpl::QueryRelationByDN(const DNVec& dns, int32_t level, std::vector<DNRelation_C>& found) const {
    const DataRead lock;
    for (const std::string& dn : dns) {
        if (!DNCacheMgr::instance()->dnIsExist(dn)) {
            KIV_WARN("SNMgrImpl::QueryRelationByDN>> DN(%s) not exist in m_dnCacheMap!", dn);
            continue;
        }
        std::vector<DNInfo_C> relatives;
        DNCacheMgr::instance()->QueryRelationByDN(dn, level, relatives);
        DNRelation_C& relation = found.emplace_back(DNRelation_C{.dn = dn});
        for (DNInfo_C& relative : relatives) {
            if (describe(relative)) relation.dnInfos.push_back(std::move(relative));
        }
    }
    return rc::kOk;
}

void SNMgrImpl::compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const {
    compareWithClient(*SubnetCacheMgr::instance(), clientDNs, type, clientOnly, serviceOnly);
}

}  // namespace Oxelkiv
