// How each object cache fills itself from the database when it is created.

#include "kiv_impl/cache/CacheLoading.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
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
#include "platform/util/ScopeExit.h"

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

/// A stored object with its DN, and for those of the DN tree the DN of their parent there.
template <class Node>
struct Row {
    Node node;
    std::string dn;
    std::string parentDN;
};

/// The rows of a table and the types of its kind.
template <class Node>
struct Table {
    std::vector<Row<Node>> rows;
    std::vector<TypeInfo_C> types;
};

struct GroupTables : Table<NEGroupNode> {
    std::map<int32_t, GPClassNode> classes;
};

bool readNETypes(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) {
    return succeeded(CDBManagerNE::Instance()->queryNEType({}, conn, types),
                     " NECacheMgr::Init>> queryNEType fail! errorCode is %ld");
}

bool readSubnets(SAPooledConnection& conn, Table<SubnetNode>& table) {
    const CDBManagerSN& store = *CDBManagerSN::Instance();
    const auto take = [&](SubnetNode node, std::string dn, std::string parentDN) {
        table.rows.push_back({std::move(node), std::move(dn), std::move(parentDN)});
    };
    return succeeded(store.getSNInfo(conn, take), " SubnetCacheMgr::Init>> getSNInfo fail! errorCode is %ld") &&
           succeeded(store.querySNType({}, conn, table.types),
                     " SubnetCacheMgr::Init>> querySNType fail! errorCode is %ld");
}

bool readLinks(SAPooledConnection& conn, Table<LinkNode>& table) {
    const CDBManagerLink& store = *CDBManagerLink::Instance();
    const auto take = [&](LinkNode node, std::string dn) { table.rows.push_back({std::move(node), std::move(dn)}); };
    return succeeded(store.getLinkInfo(conn, take), " LinkCacheMgr::Init>> GetLinkInfo fail! errorCode is %ld") &&
           succeeded(store.queryLinkType({}, conn, table.types),
                     " LinkCacheMgr::init>> queryLinkType fail! errorCode is %ld");
}

bool readGroups(SAPooledConnection& conn, GroupTables& tables) {
    const CDBManagerNEGroup& store = *CDBManagerNEGroup::Instance();
    const auto take = [&](NEGroupNode node, std::string dn) {
        tables.rows.push_back({std::move(node), std::move(dn)});
    };
    return succeeded(store.getGPInfo(conn, take), " NEGroupCacheMgr::Init>> getGPInfo fail! errorCode is %ld") &&
           succeeded(store.queryGPType({}, conn, tables.types),
                     " NEGroupCacheMgr::Init>> queryGPType fail! errorCode is %ld") &&
           succeeded(store.queryGPClass(conn, tables.classes),
                     " NEGroupCacheMgr::Init>> queryGPClass fail! errorCode is %ld");
}

template <class Part>
using PartReader = bool (*)(SAPooledConnection& conn, Part& part);

/// The part, or null when a read failed.
template <class Part>
std::optional<Part> readPart(SAPooledConnection& conn, PartReader<Part> read) {
    Part part;
    return read(conn, part) ? std::optional(std::move(part)) : std::nullopt;
}

/// The tables other than that of the NEs and their features, each null when a read failed.
struct SmallTables {
    std::optional<std::vector<TypeInfo_C>> neTypes;
    std::optional<Table<SubnetNode>> subnets;
    std::optional<Table<LinkNode>> links;
    std::optional<GroupTables> groups;
};

/// The DN and the parent of each subnet, for the DN tree; empty when the subnets could not be read.
using SubnetPlaces = std::vector<std::pair<std::string, std::string>>;

/// Reads the small tables one after the other on a connection of their own, and hands over the places of the subnets
/// as soon as they are read.
SmallTables readSmallTables(std::promise<SubnetPlaces>& subnetPlaces) {
    SmallTables tables;
    bool handedOver = false;
    const auto handOver = [&] {
        if (std::exchange(handedOver, true)) return;
        SubnetPlaces places;
        if (tables.subnets) {
            for (const Row<SubnetNode>& row : tables.subnets->rows) places.emplace_back(row.dn, row.parentDN);
        }
        subnetPlaces.set_value(std::move(places));
    };
    const ScopeExit last(handOver);
    readTables("loadCaches", [&](SAPooledConnection& conn) {
        tables.neTypes = readPart(conn, readNETypes);
        tables.subnets = readPart(conn, readSubnets);
        handOver();
        tables.links = readPart(conn, readLinks);
        tables.groups = readPart(conn, readGroups);
        return true;
    });
    return tables;
}

/// The small tables of the load under way, read beside the table of NEs while the caches are built. Set and used
/// under `g_dataMutex` held for writing.
class SmallTablesRead {
public:
    SmallTablesRead() { s_current = this; }
    ~SmallTablesRead() { s_current = nullptr; }
    SmallTablesRead(const SmallTablesRead&) = delete;
    SmallTablesRead& operator=(const SmallTablesRead&) = delete;

    /// The places of the subnets of the load under way, or null for a cache made on its own.
    static std::shared_future<SubnetPlaces>* subnetPlaces() { return s_current ? &s_current->m_subnetPlaces : nullptr; }

    /// A cache's part, which it then owns: from the load under way, or for a cache made on its own, read now.
    template <class Part>
    static std::optional<Part> take(std::optional<Part> SmallTables::*part, PartReader<Part> read,
                                    const char* operation) {
        if (s_current) return std::move(s_current->tables().*part);
        std::optional<Part> alone;
        readTables(operation, [&](SAPooledConnection& conn) { return (alone = readPart(conn, read)).has_value(); });
        return alone;
    }

private:
    SmallTables& tables() {
        if (!m_tables) m_tables = m_reading.get();
        return *m_tables;
    }

    static inline SmallTablesRead* s_current = nullptr;
    std::promise<SubnetPlaces> m_handOver;
    std::shared_future<SubnetPlaces> m_subnetPlaces = m_handOver.get_future().share();
    std::future<SmallTables> m_reading = std::async(std::launch::async, [this] { return readSmallTables(m_handOver); });
    std::optional<SmallTables> m_tables;
};

/// Passes rows in chunks from the thread that reads them to the one that takes them, in order, and the emptied chunks
/// back for reuse. The giving side waits while a few chunks are waiting, so that the rows in between stay few, and
/// closes it, saying whether all of its rows came. Should the taking side leave early, it abandons the rest.
template <class Item>
class Handover {
public:
    using Chunk = std::vector<Item>;

    void give(Item item) {
        if (m_filling.capacity() == 0) m_filling.reserve(kChunk);
        m_filling.push_back(std::move(item));
        if (m_filling.size() == kChunk) pass();
    }
    void close(bool complete) {
        pass();
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_complete = complete;
        m_changed.notify_all();
    }

    /// Waits for the next chunk, in place of the one taken before; false once the giving side has closed and every
    /// chunk has been taken.
    bool take(Chunk& chunk) {
        chunk.clear();
        std::unique_lock lock(m_mutex);
        if (chunk.capacity() != 0) m_emptied.push_back(std::move(chunk));
        m_changed.wait(lock, [this] { return !m_chunks.empty() || m_closed; });
        if (m_chunks.empty()) return false;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_changed.notify_all();
        return true;
    }
    /// Once `take` gave false.
    bool complete() const {
        const std::lock_guard lock(m_mutex);
        return m_complete;
    }
    void abandon() {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_chunks.clear();
        m_changed.notify_all();
    }

private:
    static constexpr size_t kChunk = 1024;
    static constexpr size_t kWaitingChunks = 8;

    void pass() {
        if (m_filling.empty()) return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_chunks.size() < kWaitingChunks || m_abandoned; });
        if (m_abandoned) {
            m_filling.clear();
            return;
        }
        m_chunks.push_back(std::move(m_filling));
        m_changed.notify_all();
        m_filling = {};
        if (!m_emptied.empty()) {
            m_filling = std::move(m_emptied.back());
            m_emptied.pop_back();
        }
    }

    Chunk m_filling;  ///< of the giving side
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
    std::vector<Chunk> m_emptied;
    bool m_closed = false;
    bool m_complete = false;
    bool m_abandoned = false;
};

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
    // The small tables are read beside the table of NEs, from which the NE cache builds as its rows come.
    const SmallTablesRead small;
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
    // The rows are read on a thread of their own, which hands them over in chunks to three others as they come: their
    // DNs and parents to one that enters them in a tree of its own (in a load of all caches the subnets after them,
    // and links it), their labels to one that makes the index of labels, the rest to this one, which holds the caches'
    // locks and adds them to the cache, and hands each entry on to a fourth that makes the index of DN CRCs. The DN
    // tree and the cache take the tree and the indexes once all rows have come.
    struct TreeEntry {
        std::string dn;
        std::string parentDN;
    };
    using LabelEntry = std::pair<IdIndex::Key, int32_t>;
    Handover<Row<NENode>> rows;
    Handover<TreeEntry> treeEntries;
    Handover<LabelEntry> labelEntries;
    std::vector<std::pair<int32_t, int32_t>> features;
    std::future<void> reading = std::async(std::launch::async, [&] {
        bool complete = false;
        const ScopeExit close([&] {
            rows.close(complete);
            treeEntries.close(complete);
            labelEntries.close(complete);
        });
        const auto takeNE = [&](NENode node, std::string dn, std::string parentDN) {
            treeEntries.give({dn, std::move(parentDN)});
            labelEntries.give({IdIndex::keyOf(node.label), node.obj_id});
            rows.give({std::move(node), std::move(dn)});
        };
        const auto takeFeature = [&](int32_t objID, int32_t featureCrc) { features.emplace_back(objID, featureCrc); };
        complete = readTables("NECacheMgr::init", [&](SAPooledConnection& conn) {
            return succeeded(CDBManagerNE::Instance()->getNEInfo(conn, takeNE, takeFeature),
                             " NECacheMgr::Init>> GetNEInfo fail! errorCode is %ld");
        });
    });
    std::future<DNCacheMgr::Batch> entering =
        std::async(std::launch::async, [&, subnets = SmallTablesRead::subnetPlaces()] {
            const ScopeExit leave([&] { treeEntries.abandon(); });
            DNCacheMgr::Batch tree;
            for (Handover<TreeEntry>::Chunk chunk; treeEntries.take(chunk);) {
                for (TreeEntry& entry : chunk)
                    tree.add(std::move(entry.dn), std::move(entry.parentDN), DNCacheType::kNE);
            }
            // In a load of all caches the subnets come next, so that the tree is linked here too.
            if (subnets) {
                for (const auto& [dn, parentDN] : subnets->get()) tree.add(dn, parentDN, DNCacheType::kSubnet);
                tree.link();
            }
            return tree;
        });
    std::future<IdIndex> labelling = std::async(std::launch::async, [&] {
        const ScopeExit leave([&] { labelEntries.abandon(); });
        IdIndex labels;
        for (Handover<LabelEntry>::Chunk chunk; labelEntries.take(chunk);) {
            for (const auto& [label, objID] : chunk) labels.add(label, objID);
        }
        return labels;
    });
    using CrcEntry = std::pair<int32_t, const Entry*>;
    Handover<CrcEntry> crcEntries;
    std::future<CrcIndex> checksumming = std::async(std::launch::async, [&] {
        const ScopeExit leave([&] { crcEntries.abandon(); });
        CrcIndex byCrc;
        for (Handover<CrcEntry>::Chunk chunk; crcEntries.take(chunk);) byCrc.insert(chunk.begin(), chunk.end());
        return byCrc;
    });
    {
        const ScopeExit leave([&] {
            rows.abandon();
            crcEntries.close(true);
        });
        for (Handover<Row<NENode>>::Chunk chunk; rows.take(chunk);) {
            for (Row<NENode>& row : chunk) {
                if (const Entry* ne = insertUnindexed(std::move(row.node), std::move(row.dn))) {
                    crcEntries.give({ne->dn_crc, ne});
                }
            }
        }
    }
    reading.get();
    DNCacheMgr::Batch tree = entering.get();
    IdIndex labels = labelling.get();
    CrcIndex byCrc = checksumming.get();
    if (!rows.complete()) return rc::kDatabase;
    DNCacheMgr::instance()->initDN(std::move(tree));
    takeIndexes(std::move(labels), std::move(byCrc));
    for (const auto& [objID, featureCrc] : features) {
        if (Entry* ne = edit(objID)) addFeature(*ne, featureCrc);
    }

    const auto types = SmallTablesRead::take(&SmallTables::neTypes, readNETypes, "NECacheMgr::init");
    if (!types) return rc::kDatabase;
    for (const TypeInfo_C& type : *types) loadType(type);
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
    auto table = SmallTablesRead::take(&SmallTables::subnets, readSubnets, "SubnetCacheMgr::Init");
    if (!table) return rc::kDatabase;
    DNCacheMgr& tree = *DNCacheMgr::instance();
    for (Row<SubnetNode>& row : table->rows) {
        if (const Entry* subnet = add(std::move(row.node), std::move(row.dn))) {
            tree.initDN(subnet->dn, std::move(row.parentDN), DNCacheType::kSubnet);
        }
    }
    for (const TypeInfo_C& type : table->types) addType(type);
    return rc::kOk;
}

int LinkCacheMgr::init() {
    auto table = SmallTablesRead::take(&SmallTables::links, readLinks, "LinkCacheMgr::init");
    if (!table) return rc::kDatabase;
    for (Row<LinkNode>& row : table->rows) add(std::move(row.node), std::move(row.dn));
    for (const auto& [objID, link] : entries()) joinSet(link);
    for (const TypeInfo_C& type : table->types) addType(type.type_id, type.type_name);
    AddLinkType(table->types);
    return rc::kOk;
}

int NEGroupCacheMgr::init() {
    auto tables = SmallTablesRead::take(&SmallTables::groups, readGroups, "NEGroupCacheMgr::Init");
    if (!tables) return rc::kDatabase;
    for (Row<NEGroupNode>& row : tables->rows) insert(std::move(row.node), std::move(row.dn));
    m_gpClassMap = std::move(tables->classes);
    for (const auto& [objID, group] : entries()) joinParent(group);
    for (const TypeInfo_C& type : tables->types) addTypeName(type.type_id, type.type_name);
    return rc::kOk;
}

}  // namespace Oxelkiv
