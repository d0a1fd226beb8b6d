/*
 * Answers queries on NEs from the caches where these suffice and from the tables otherwise. A
 * paged query selects its object IDs once, keeps them in m_iterators, and fetches each page
 * through getNENext, for the first page as for later ones. Queries by DN or parent turn the names
 * into object IDs through the caches and then read the records by ID. getDelSubnet and
 * getNEDNByParentNE need caches alone and take g_dataMutex shared, while the methods here that
 * read NE records hold a DataRead.
 */
#include <unordered_map>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/service/BusinessFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"

namespace Oxelkiv {
namespace {

// Affects logging only: 100 children are not reported, 101 are.
constexpr size_t kManyChildren = 100;

/// An NE that has been deleted since its query was opened is left out.
void getNEBaseInfo(const std::vector<int32_t>& objIDs, std::vector<NE_C>& page) {
    page.reserve(objIDs.size());
    for (const int32_t objID : objIDs) {
        const auto* cached = NECacheMgr::instance()->findByID(objID);
        if (!cached) {
            KIV_WARN("NEMgrImpl::getNEBaseInfo>>the dn(%s) is not exist in cache!", "");
            continue;
        }
        // Fields not named here, obj_id among them, keep their defaults.
        NE_C& ne = page.emplace_back(
            NE_C{.dn = cached->dn, .type = cached->type, .version = cached->version, .label = cached->label});
        // The cached object refers to its parents by CRC, so their DNs have to be looked up. When
        // no parent is found the field keeps its default, and the NE is still delivered.
        if (const auto* parent = NECacheMgr::instance()->findByCrc(cached->parent_ne_crc)) ne.parent_ne = parent->dn;
        if (const auto* parent = SubnetCacheMgr::instance()->findByCrc(cached->parent_sn_crc))
            ne.parent_sn = parent->dn;
    }
    if (page.empty()) KIV_WARN("NEMgrImpl::getNENext>>All DNs are not exist in cache!");
}

/// Puts the records, which the tables give in ascending obj_id, in the order of `objIDs`: that of the client's DNs,
/// as the cache gives them.
void putInOrderOf(const std::vector<int32_t>& objIDs, std::vector<NE_C>& nes) {
    // Finds the first neighbours that do not strictly ascend. IDs such as 3, 7, 9 have none, so
    // the records already lie in the right order; 7, 3 or 3, 3 go on to the sorting below.
    if (std::ranges::adjacent_find(objIDs, std::greater_equal()) == objIDs.end()) return;
    std::unordered_map<int32_t, NE_C> byID;
    for (NE_C& ne : nes) byID.emplace(ne.obj_id, std::move(ne));
    nes.clear();
    for (const int32_t objID : objIDs) {
        // Copies instead of moving because an ID may occur twice: for 7, 3, 7 the record of 7 is
        // needed again. An ID without a record is skipped.
        if (const auto found = byID.find(objID); found != byID.end()) nes.push_back(found->second);
    }
}

// Narrows the feature lists but removes no NE: one with none of the wanted features stays with an
// empty list, and an empty features empties them all.
void filterFeature(const std::vector<std::string>& features, std::vector<NE_C>& nes) {
    // The views point into features, which must stay unchanged while the set is in use.
    const std::set<std::string_view> wanted(features.begin(), features.end());
    for (NE_C& ne : nes)
        std::erase_if(ne.features, [&](const FuncUnit_C& unit) { return !wanted.contains(unit.feature); });
}

}  // namespace

DNSet NEMgrImpl::childNEsOf(const std::string& dn, KIV_POLICY_C policy) {
    DNSet children;
    // Any policy other than kPlain counts as recursive.
    if (policy == KIV_POLICY_C::kPlain) {
        DNCacheMgr::instance()->getChildbyObjType(dn, DNCacheType::kNE, children);
    } else {
        DNCacheMgr::instance()->getChildRecursivebyObjType(dn, DNCacheType::kNE, children);
    }
    return children;
}

int NEMgrImpl::queryNERelation(const std::string& condition, std::vector<NERelation_C>& relations) const {
    const DataRead lock;
    return NEMaster().queryNERelation(condition, relations);
}

void NEMgrImpl::getDelSubnet(const std::vector<DNLabelPair_C>& named, bool protectLocalManager,
                             std::vector<DNLabelPair_C>& subnets, DNVec& nes) const {
    const std::shared_lock lock(g_dataMutex);
    Cascade cascade;
    for (const auto& [dn, label] : named) {
        // The local manager is passed over only while protection is on; without it, its subtree is
        // collected like that of other NEs.
        const bool isProtected = protectLocalManager && dn == KIVUtils::m_strLocalNM;
        if (NECacheMgr::instance()->dnIsExist(dn) && !isProtected) cascade.add(dn);
    }
    // The label is written straight into the entry just appended. subnets is thus added to,
    // whereas nes is replaced as a whole.
    for (const std::string& dn : cascade.subnets)
        SubnetCacheMgr::instance()->GetLabelByDN(dn, subnets.emplace_back(DNLabelPair_C{.dn = dn}).label);
    nes.assign(cascade.nes.begin(), cascade.nes.end());
}

int NEMgrImpl::queryNE(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                       std::vector<NE_C>& page, IteratorHandle& handle) {
    const DataRead lock;
    QuerySelection objects;
    if (const int code = selectObjects("NEMgrImpl::queryNE", *NECacheMgr::instance(), kNETable, dns, filter, objects))
        return code;
    // The callback uses getNENext and not queryNENext, which would take a second DataRead while
    // this one is held. It captures handle by reference and so sees the value that openQuery has
    // put there.
    return m_iterators.openQuery(std::move(objects), attrs, count, handle,
                                 [&] { return getNENext(count, handle, page); });
}

int NEMgrImpl::queryNENext(uint32_t count, IteratorHandle& handle, std::vector<NE_C>& page) {
    const DataRead lock;
    return getNENext(count, handle, page);
}

// The caller holds the DataRead. The attributes come from the iterator, so a later page cannot ask
// for others than the first.
int NEMgrImpl::getNENext(uint32_t count, IteratorHandle& handle, std::vector<NE_C>& page) {
    std::vector<int32_t> objIDs;
    AttrNames attrs;
    KIV_STEP(m_iterators.getDataFromIterator(handle, objIDs, count, attrs),
             "NEMgrImpl::queryNENext>>getDataFromIterator failed, return error code %ld");
    // The sets must be equal: a single further name, such as category, sends the whole page to the
    // tables.
    if (attrs == kNEBaseAttrs) {
        getNEBaseInfo(objIDs, page);
        return rc::kOk;
    }
    constexpr char kOperation[] = "NEMgrImpl::queryNENext";
    const int result = withConnection(
        kOperation, [&](auto& conn) { return readNEs(kOperation, "getNENext_neint", objIDs, attrs, page, conn); });
    // Runs after a failed read as well, so whatever was read is still in the client's order. It
    // rearranges the whole of page, which should therefore hold nothing from earlier calls.
    putInOrderOf(objIDs, page);
    return result;
}

bool NEMgrImpl::IsExist(const DNVec& dns, DNVec& missing) const {
    findMissing(*NECacheMgr::instance(), dns, missing);
    return true;
}

// Names the same table, kNETypeTable, that addType stores into.
int NEMgrImpl::GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const {
    return readTypes("NEMgrImpl::GetTypeInfo", kNETypeTable, typeIDs, types);
}

int NEMgrImpl::getFeature(const DNVec& dns, const std::vector<std::string>& features, std::vector<NE_C>& nes) const {
    constexpr char kOperation[] = "NEMgrImpl::GetFeature";
    const DataRead lock;
    std::vector<int32_t> objIDs;
    NECacheMgr::instance()->queryObjIDByDN(dns, objIDs);
    AttrNames attrs = kNEBaseAttrs;
    // The feature attribute has to be read in full first; filterFeature then cuts the lists down
    // in memory.
    attrs.insert({"category", "feature"});
    const int result = withConnection(
        kOperation, [&](auto& conn) { return readNEs(kOperation, "getFeature_neint", objIDs, attrs, nes, conn); });
    filterFeature(features, nes);
    return result;
}

int NEMgrImpl::getNEByParentNE(const DNVec& parents, KIV_POLICY_C policy, std::vector<NEMass_C>& found) const {
    constexpr char kOperation[] = "NEMgrImpl::getNEByParentNE";
    const DataRead lock;
    // One connection serves all parents.
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        int result = rc::kOk;
        for (const std::string& parent : parents) {
            std::vector<int32_t> objIDs;
            NECacheMgr::instance()->CvtDNSetToObjIDVec(childNEsOf(parent, policy), objIDs);
            // The entry is made before the read, so a failure still leaves one for this parent.
            // The reference holds only for this round, as the next emplace_back may move the
            // elements.
            std::vector<NE_C>& nes = found.emplace_back(NEMass_C{.dn = parent}).nes;
            if (const int code = readNEs(kOperation, "getNEByPNE_neint", objIDs, {}, nes, conn)) {
                // Drops what a failed read may have left, so that a partial list is not taken for
                // the full one. The loop goes on: if only the second of three parents fails, the
                // other two keep their NEs and its code is returned.
                nes.clear();
                result = code;
            }
        }
        return result;
    });
}

int NEMgrImpl::getNEDNByParentNE(const DNVec& parents, KIV_POLICY_C policy, std::vector<DNRelation_C>& found) const {
    const std::shared_lock lock(g_dataMutex);
    size_t total = 0;
    for (const std::string& parent : parents) {
        const DNSet children = childNEsOf(parent, policy);
        if (children.size() > kManyChildren) {
            KIV_INFO("NEMgrImpl::getNEDNByParentNE>>pdn(%s), children count(%ld).", parent, children.size());
        }
        // The count is added before the test, and exactly 20000 still passes. With 15000, 5000 and
        // 1 children the total reaches 20001 at the third parent, so two entries remain and the
        // result is kPartial. Parents after that one are not looked at, even if they have no
        // children.
        if ((total += children.size()) > kMaxChildDNs) {
            KIV_WARN("NEMgrImpl::getNEDNByParentNE>>children ne total count (%ld) more than 20000", total);
            break;
        }
        // A parent without children also gets an entry, with an empty list.
        DNRelation_C& relation = found.emplace_back(DNRelation_C{.dn = parent});
        for (const std::string& child : children) relation.dnInfos.push_back({child});
    }
    // Reached with nothing found when the first parent alone exceeds the limit, and also when
    // parents is empty.
    if (found.empty()) return rc::kFailed;
    return total > kMaxChildDNs ? rc::kPartial : rc::kOk;
}

}  // namespace Oxelkiv
