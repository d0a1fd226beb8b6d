// How each object cache fills itself from the database when it is created.

#include "kiv_impl/cache/CacheLoading.h"

#include <algorithm>
#include <utility>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/api/KIVAPI.h"

namespace Oxelkiv {
namespace {

/// Whether a read succeeded; a failure is traced with its code.
bool succeeded(int result, const char* failureText) {
    if (result != rc::kOk) KIV_ERROR(failureText, result);
    return result == rc::kOk;
}

/// Runs `read(conn)`, which says whether all of its reads succeeded, on a connection of its own.
template <class Read>
bool readTables(const char* operation, Read read) {
    return withConnection(operation, [&](SAPooledConnection& conn) { return read(conn) ? rc::kOk : rc::kDatabase; }) ==
           rc::kOk;
}

/// A cache taken out of use while its successor loads. Unless the successor is kept, it is ended and this one put back.
template <class Cache>
class SetAside {
public:
    SetAside() = default;
    ~SetAside() { Cache::dispose(m_kept ? m_old : Cache::exchange(m_old)); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

    void keepSuccessor() { m_kept = true; }

private:
    Cache* const m_old = Cache::exchange(nullptr);
    bool m_kept = false;
};

}  // namespace

const char* loadCaches() {
    if (!DNCacheMgr::instance()) return "DNCache";
    if (!NECacheMgr::instance()) return "NECache";
    if (!SubnetCacheMgr::instance()) return "SubnetCache";
    DNCacheMgr::instance()->buildDNChildSet();
    if (!LinkCacheMgr::instance()) return "LinkCacheMgr";
    if (!NEGroupCacheMgr::instance()) return "NEGroupCacheMgr";
    return nullptr;
}

int reloadCachesInDoubt() {
    if (!cachesInDoubt()) return rc::kOk;
    // Cleared first, so that a doubt that arises meanwhile is not lost.
    clearCachesInDoubt();
    KIV_WARN("reloadCachesInDoubt>>a commit's outcome was unknown: reading every cache again");
    SetAside<DNCacheMgr> tree;
    SetAside<NECacheMgr> nes;
    SetAside<SubnetCacheMgr> subnets;
    SetAside<LinkCacheMgr> links;
    SetAside<NEGroupCacheMgr> groups;
    if (const char* failed = loadCaches()) {
        markCachesInDoubt();
        KIV_ERROR("reloadCachesInDoubt>>init %s fail! The caches stay in doubt.", failed);
        return rc::kDatabase;
    }
    tree.keepSuccessor();
    nes.keepSuccessor();
    subnets.keepSuccessor();
    links.keepSuccessor();
    groups.keepSuccessor();
    return rc::kOk;
}

int NECacheMgr::init() {
    // The rows are read whole first, so that each index is made once at the size that they need.
    struct Row {
        NENode node;
        std::string dn;
        std::string parentDN;
    };
    std::vector<Row> rows;
    std::vector<std::pair<int32_t, int32_t>> features;
    const auto takeNE = [&rows](NENode node, std::string dn, std::string parentDN) {
        rows.push_back({std::move(node), std::move(dn), std::move(parentDN)});
    };
    const auto takeFeature = [&features](int32_t objID, int32_t featureCrc) {
        features.emplace_back(objID, featureCrc);
    };
    const CDBManagerNE& store = *CDBManagerNE::Instance();
    std::vector<TypeInfo_C> types;
    const auto read = [&](SAPooledConnection& conn) {
        return succeeded(store.getNEInfo(conn, takeNE, takeFeature),
                         " NECacheMgr::Init>> GetNEInfo fail! errorCode is %ld") &&
               succeeded(store.queryNEType({}, conn, types), " NECacheMgr::Init>> queryNEType fail! errorCode is %ld");
    };
    if (!readTables("NECacheMgr::init", read)) return rc::kDatabase;

    reserve(rows.size());
    DNCacheMgr& tree = *DNCacheMgr::instance();
    tree.reserve(rows.size());
    for (Row& row : rows) {
        if (const Entry* ne = insert(std::move(row.node), std::move(row.dn)))
            tree.initDN(ne->dn, std::move(row.parentDN), DNCacheType::kNE);
    }
    std::vector<Row>().swap(rows);
    for (const auto& [objID, featureCrc] : features) {
        if (Entry* ne = edit(objID)) addFeature(*ne, featureCrc);
    }

    for (const TypeInfo_C& type : types) loadType(type);
    for (const auto& [objID, ne] : entries()) indexChildNE(ne);
    if (!KIVAPI::Instance()->IsInitSuccess()) {
        KIV_ERROR(" NECacheMgr::Init>> KIVAPI::initMapNetype() fail!");
        return rc::kFailed;
    }
    return rc::kOk;
}

void NECacheMgr::loadType(const TypeInfo_C& type) {
    addType(type);
    const auto marker = std::ranges::find(type.features, "isChildNE", &FeatureInfo_C::featurename);
    if (marker != type.features.end() && marker->featurevalue == "true") {
        m_childNETypeSet.insert(type.type_id);
        KIV_INFO("NECacheMgr::init>>type(%d) is Child NE Type!", type.type_id);
    }
}

int SubnetCacheMgr::init() {
    const auto takeSubnet = [this](SubnetNode node, std::string dn, std::string parentDN) {
        if (const Entry* subnet = add(std::move(node), std::move(dn))) {
            DNCacheMgr::instance()->initDN(subnet->dn, std::move(parentDN), DNCacheType::kSubnet);
        }
    };
    const CDBManagerSN& store = *CDBManagerSN::Instance();
    std::vector<TypeInfo_C> types;
    const auto read = [&](SAPooledConnection& conn) {
        return succeeded(store.getSNInfo(conn, takeSubnet),
                         " SubnetCacheMgr::Init>> getSNInfo fail! errorCode is %ld") &&
               succeeded(store.querySNType({}, conn, types),
                         " SubnetCacheMgr::Init>> querySNType fail! errorCode is %ld");
    };
    if (!readTables("SubnetCacheMgr::Init", read)) return rc::kDatabase;

    for (const TypeInfo_C& type : types) addType(type);
    return rc::kOk;
}

int LinkCacheMgr::init() {
    const auto takeLink = [this](LinkNode node, std::string dn) { add(std::move(node), std::move(dn)); };
    const CDBManagerLink& store = *CDBManagerLink::Instance();
    std::vector<TypeInfo_C> types;
    const auto read = [&](SAPooledConnection& conn) {
        return succeeded(store.getLinkInfo(conn, takeLink),
                         " LinkCacheMgr::Init>> GetLinkInfo fail! errorCode is %ld") &&
               succeeded(store.queryLinkType({}, conn, types),
                         " LinkCacheMgr::init>> queryLinkType fail! errorCode is %ld");
    };
    if (!readTables("LinkCacheMgr::init", read)) return rc::kDatabase;

    for (const auto& [objID, link] : entries()) joinSet(link);
    for (const TypeInfo_C& type : types) addType(type.type_id, type.type_name);
    AddLinkType(types);
    return rc::kOk;
}

int NEGroupCacheMgr::init() {
    const auto takeGroup = [this](NEGroupNode node, std::string dn) { insert(std::move(node), std::move(dn)); };
    const CDBManagerNEGroup& store = *CDBManagerNEGroup::Instance();
    std::vector<TypeInfo_C> types;
    const auto read = [&](SAPooledConnection& conn) {
        return succeeded(store.getGPInfo(conn, takeGroup),
                         " NEGroupCacheMgr::Init>> getGPInfo fail! errorCode is %ld") &&
               succeeded(store.queryGPType({}, conn, types),
                         " NEGroupCacheMgr::Init>> queryGPType fail! errorCode is %ld") &&
               succeeded(store.queryGPClass(conn, m_gpClassMap),
                         " NEGroupCacheMgr::Init>> queryGPClass fail! errorCode is %ld");
    };
    if (!readTables("NEGroupCacheMgr::Init", read)) return rc::kDatabase;

    for (const auto& [objID, group] : entries()) joinParent(group);
    for (const TypeInfo_C& type : types) addTypeName(type.type_id, type.type_name);
    return rc::kOk;
}

}  // namespace Oxelkiv
