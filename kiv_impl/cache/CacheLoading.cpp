// How each object cache fills itself from the database when it is created.

#include "kiv_impl/cache/CacheLoading.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <ranges>
#include <set>
#include <utility>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/Handover.h"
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

/// The features of NEs, as pairs of object ID and the CRC of the feature's name.
using NEFeatures = std::vector<std::pair<int32_t, int32_t>>;

bool readNEFeatures(SAPooledConnection& conn, NEFeatures& features) {
    const auto take = [&](int32_t objID, int32_t featureCrc) { features.emplace_back(objID, featureCrc); };
    return succeeded(CDBManagerNE::Instance()->getNEFeatures(conn, take),
                     " NECacheMgr::Init>> GetNEInfo fail! errorCode is %ld");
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

/// A part that is read alone, on a connection of its own; null when a read failed.
template <class Part>
std::optional<Part> readAlone(PartReader<Part> read, const char* operation) {
    std::optional<Part> alone;
    readTables(operation, [&](SAPooledConnection& conn) { return (alone = readPart(conn, read)).has_value(); });
    return alone;
}

/// The types of NEs, null when they could not be read.
using NETypes = std::optional<std::vector<TypeInfo_C>>;

/// The tables other than that of the NEs, each null when a read failed.
struct SmallTables {
    std::optional<NEFeatures> neFeatures;
    std::optional<Table<SubnetNode>> subnets;
    std::optional<Table<LinkNode>> links;
    std::optional<GroupTables> groups;
};

/// The DN and the parent of each subnet, for the DN tree; empty when the subnets could not be read.
using SubnetPlaces = std::vector<std::pair<std::string, std::string>>;

/// A value that one thread hands over once, to any that wait for it.
template <class Value>
class Early {
public:
    /// Only the first value counts.
    void give(Value value) {
        if (!std::exchange(m_given, true)) m_promise.set_value(std::move(value));
    }
    /// For each thread a copy of its own.
    std::shared_future<Value> future() const { return m_future; }

private:
    std::promise<Value> m_promise;
    std::shared_future<Value> m_future = m_promise.get_future().share();
    bool m_given = false;
};

/// What the NE cache's load needs of the small tables before it ends: the types of NEs, which tell the child NEs, and
/// the places of the subnets, which complete the DN tree.
struct EarlyParts {
    Early<NETypes> neTypes;
    Early<SubnetPlaces> subnetPlaces;
};

/// Reads the small tables one after the other on a connection of their own, and hands over the early parts as soon as
/// they are read; any that was not read by the end is handed over as a failure, so that nobody waits for it.
SmallTables readSmallTables(EarlyParts& early) {
    SmallTables tables;
    const auto handOverPlaces = [&] {
        SubnetPlaces places;
        if (tables.subnets) {
            for (const Row<SubnetNode>& row : tables.subnets->rows) places.emplace_back(row.dn, row.parentDN);
        }
        early.subnetPlaces.give(std::move(places));
    };
    const ScopeExit last([&] {
        early.neTypes.give(std::nullopt);
        early.subnetPlaces.give({});
    });
    readTables("loadCaches", [&](SAPooledConnection& conn) {
        early.neTypes.give(readPart(conn, readNETypes));
        tables.subnets = readPart(conn, readSubnets);
        handOverPlaces();
        tables.neFeatures = readPart(conn, readNEFeatures);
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

    /// The places of the subnets of the load under way, or none for a cache made on its own.
    static std::optional<std::shared_future<SubnetPlaces>> subnetPlaces() {
        if (!s_current) return std::nullopt;
        return s_current->m_early.subnetPlaces.future();
    }
    /// The types of NEs: of the load under way, or for a cache made on its own, read now beside it.
    static std::shared_future<NETypes> neTypes() {
        if (s_current) return s_current->m_early.neTypes.future();
        return std::async(std::launch::async, [] { return readAlone(readNETypes, "NECacheMgr::init"); }).share();
    }

    /// A cache's part, which it then owns: from the load under way, or for a cache made on its own, read now.
    template <class Part>
    static std::optional<Part> take(std::optional<Part> SmallTables::*part, PartReader<Part> read,
                                    const char* operation) {
        if (s_current) return std::move(s_current->tables().*part);
        return readAlone(read, operation);
    }

private:
    SmallTables& tables() {
        if (!m_tables) m_tables = m_reading.get();
        return *m_tables;
    }

    static inline SmallTablesRead* s_current = nullptr;
    EarlyParts m_early;
    std::future<SmallTables> m_reading = std::async(std::launch::async, [this] { return readSmallTables(m_early); });
    std::optional<SmallTables> m_tables;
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

namespace {

/// The table of NEs is read in this many parts by object ID, side by side.
constexpr int kNEParts = 2;

/// The parts, of about as many IDs each of those stored from `lowest` to `highest`; together they take in every ID.
std::array<ObjIDRange, kNEParts> nePartsOf(int32_t lowest, int32_t highest) {
    std::array<ObjIDRange, kNEParts> parts;
    const int64_t span = int64_t{highest} - lowest + 1;
    int64_t first = std::numeric_limits<int32_t>::min();
    for (int part = 0; part < kNEParts; ++part) {
        const int64_t end = part + 1 == kNEParts ? int64_t{std::numeric_limits<int32_t>::max()} + 1
                                                 : lowest + span * (part + 1) / kNEParts;
        parts[part] = {first, end};
        first = end;
    }
    return parts;
}

bool isChildNEType(const TypeInfo_C& type) {
    const auto marker = std::ranges::find(type.features, "isChildNE", &FeatureInfo_C::featurename);
    return marker != type.features.end() && marker->featurevalue == "true";
}

std::set<int32_t> childNETypesOf(const NETypes& types) {
    std::set<int32_t> childTypes;
    if (types) {
        for (const TypeInfo_C& type : *types) {
            if (isChildNEType(type)) childTypes.insert(type.type_id);
        }
    }
    return childTypes;
}

/// The number of stored NEs; 0 when it could not be read.
size_t countStoredNEs() {
    size_t count = 0;
    readTables("NECacheMgr::init", [&](SAPooledConnection& conn) {
        return succeeded(CDBManagerNE::Instance()->countNEs(conn, count),
                         " NECacheMgr::Init>> countNEs fail! errorCode is %ld");
    });
    return count;
}

/// Makes room in an index that is built as the rows come for all of them, as soon as their number is known; until
/// then, or should the count fail, the index grows as it fills. Used on the index's own thread, which offers it the
/// room before each chunk that it enters.
class Room {
public:
    explicit Room(std::shared_future<size_t> count) : m_count(std::move(count)) {}

    template <class Reserve>
    void offer(Reserve reserve) {
        if (m_made || m_count.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        m_made = true;
        reserve(m_count.get());
    }

private:
    std::shared_future<size_t> m_count;
    bool m_made = false;
};

}  // namespace

/// The threaded load of the table of NEs. Each part of the table is read on a connection and a thread of its own, which
/// hands its rows over in chunks as they come: their DNs and parents to a thread of the part that enters them in a tree
/// of its own, their labels to one that makes the index of labels, the rest to a thread of the part that makes the
/// part's entries and its index of child NEs, and hands each entry on to one that makes the index of DN CRCs. A last
/// thread joins the parts' trees, and in a load of all caches adds the subnets and links it. Once all rows have come,
/// the calling thread joins the parts. The stored NEs are counted beside, so that the hash tables among them make room
/// for all at once.
class NECacheMgr::Load {
public:
    /// What the cache takes, under the caches' locks.
    struct Loaded {
        Entries entries;
        IdIndex labels;
        CrcIndex byCrc;
        IdIndex childNEs;
        DNCacheMgr::Batch tree;
    };

    Load(int32_t lowest, int32_t highest, std::shared_future<NETypes> types, std::shared_future<size_t> count)
        : m_ranges(nePartsOf(lowest, highest)), m_types(std::move(types)), m_count(std::move(count)) {}
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    /// Runs every thread to its end; null when a part could not be read whole.
    std::optional<Loaded> run();

private:
    struct TreeEntry {
        std::string dn;
        std::string parentDN;
    };
    using LabelEntry = std::pair<IdIndex::Key, int32_t>;
    using CrcEntry = std::pair<int32_t, const Entry*>;
    /// What flows between the threads of one part.
    struct PartFlow {
        Handover<TreeEntry> treeEntries;
        Handover<Row<NENode>> rows;
    };
    struct Part {
        Entries entries;
        IdIndex childNEs;
    };

    void read(int part);
    DNCacheMgr::Batch enter(int part);
    Part build(int part);
    DNCacheMgr::Batch joinTrees(std::vector<std::future<DNCacheMgr::Batch>>& entering,
                                std::optional<std::shared_future<SubnetPlaces>> subnets) const;
    IdIndex indexLabels();
    CrcIndex indexCrcs();
    static Part join(std::vector<Part> parts);

    const std::array<ObjIDRange, kNEParts> m_ranges;
    const std::shared_future<NETypes> m_types;
    const std::shared_future<size_t> m_count;
    std::array<PartFlow, kNEParts> m_flows;
    Handover<LabelEntry> m_labelEntries{kNEParts};
    Handover<CrcEntry> m_crcEntries{kNEParts};
};

std::optional<NECacheMgr::Load::Loaded> NECacheMgr::Load::run() {
    std::vector<std::future<void>> reading;
    std::vector<std::future<DNCacheMgr::Batch>> entering;
    std::vector<std::future<Part>> building;
    for (int part = 0; part < kNEParts; ++part) {
        reading.push_back(std::async(std::launch::async, &Load::read, this, part));
        entering.push_back(std::async(std::launch::async, &Load::enter, this, part));
        building.push_back(std::async(std::launch::async, &Load::build, this, part));
    }
    std::future<DNCacheMgr::Batch> joining =
        std::async(std::launch::async, &Load::joinTrees, this, std::ref(entering), SmallTablesRead::subnetPlaces());
    std::future<IdIndex> labelling = std::async(std::launch::async, &Load::indexLabels, this);
    std::future<CrcIndex> checksumming = std::async(std::launch::async, &Load::indexCrcs, this);

    for (std::future<void>& part : reading) part.get();
    std::vector<Part> parts;
    for (std::future<Part>& part : building) parts.push_back(part.get());
    DNCacheMgr::Batch tree = joining.get();
    IdIndex labels = labelling.get();
    CrcIndex byCrc = checksumming.get();
    if (!std::ranges::all_of(m_flows, [](const PartFlow& flow) { return flow.rows.complete(); })) return std::nullopt;
    Part joined = join(std::move(parts));
    return Loaded{.entries = std::move(joined.entries),
                  .labels = std::move(labels),
                  .byCrc = std::move(byCrc),
                  .childNEs = std::move(joined.childNEs),
                  .tree = std::move(tree)};
}

/// Reads a part's rows and hands each over to the part's tree, to the index of labels and to the part's entries.
void NECacheMgr::Load::read(int part) {
    PartFlow& flow = m_flows[part];
    Handover<TreeEntry>::Giver toTree(flow.treeEntries);
    Handover<LabelEntry>::Giver toLabels(m_labelEntries);
    Handover<Row<NENode>>::Giver toPart(flow.rows);
    bool complete = false;
    const ScopeExit close([&] {
        toTree.close(complete);
        toLabels.close(complete);
        toPart.close(complete);
    });
    const auto takeNE = [&](NENode node, std::string dn, std::string parentDN) {
        toTree.give({dn, std::move(parentDN)});
        toLabels.give({IdIndex::keyOf(node.label), node.obj_id});
        toPart.give({std::move(node), std::move(dn)});
    };
    complete = readTables("NECacheMgr::init", [&](SAPooledConnection& conn) {
        return succeeded(CDBManagerNE::Instance()->getNEInfo(conn, m_ranges[part], takeNE),
                         " NECacheMgr::Init>> GetNEInfo fail! errorCode is %ld");
    });
}

/// The DN tree of a part. The first part's tree is the one that the others join, and makes room for all.
DNCacheMgr::Batch NECacheMgr::Load::enter(int part) {
    Handover<TreeEntry>& entries = m_flows[part].treeEntries;
    const ScopeExit leave([&] { entries.abandon(); });
    DNCacheMgr::Batch tree;
    Room room(m_count);
    for (Handover<TreeEntry>::Chunk chunk; entries.take(chunk);) {
        room.offer([&](size_t stored) { tree.reserve(part == 0 ? stored : stored / kNEParts); });
        for (TreeEntry& entry : chunk) tree.add(std::move(entry.dn), std::move(entry.parentDN), DNCacheType::kNE);
    }
    return tree;
}

/// The entries of a part and its index of child NEs; hands each entry on to the index of DN CRCs.
NECacheMgr::Load::Part NECacheMgr::Load::build(int part) {
    Handover<Row<NENode>>& rows = m_flows[part].rows;
    Handover<CrcEntry>::Giver toIndex(m_crcEntries);
    const ScopeExit leave([&] {
        rows.abandon();
        toIndex.close(true);
    });
    const std::set<int32_t> childTypes = childNETypesOf(m_types.get());
    Part built;
    for (Handover<Row<NENode>>::Chunk chunk; rows.take(chunk);) {
        for (Row<NENode>& row : chunk) {
            const int32_t objID = row.node.obj_id;
            const size_t before = built.entries.size();
            // IDs mostly come in ascending order, where the hint saves the search.
            const auto at = built.entries.try_emplace(built.entries.end(), objID,
                                                      Entry{std::move(row.node), std::move(row.dn), before + 1});
            if (built.entries.size() == before) continue;
            const Entry& ne = at->second;
            toIndex.give({ne.dn_crc, &ne});
            if (childTypes.contains(ne.type)) built.childNEs.add(IdIndex::keyOf(ne.parent_ne_crc), objID);
        }
    }
    return built;
}

/// The parts' trees joined; in a load of all caches the subnets come next, so that the tree is linked here too.
DNCacheMgr::Batch NECacheMgr::Load::joinTrees(std::vector<std::future<DNCacheMgr::Batch>>& entering,
                                              std::optional<std::shared_future<SubnetPlaces>> subnets) const {
    DNCacheMgr::Batch tree = entering.front().get();
    for (std::future<DNCacheMgr::Batch>& part : entering | std::views::drop(1)) tree.join(part.get());
    if (subnets) {
        for (const auto& [dn, parentDN] : subnets->get()) tree.add(dn, parentDN, DNCacheType::kSubnet);
        tree.link();
    }
    return tree;
}

IdIndex NECacheMgr::Load::indexLabels() {
    const ScopeExit leave([&] { m_labelEntries.abandon(); });
    IdIndex labels;
    Room room(m_count);
    for (Handover<LabelEntry>::Chunk chunk; m_labelEntries.take(chunk);) {
        room.offer([&](size_t stored) { labels.reserve(stored); });
        for (const auto& [label, objID] : chunk) labels.add(label, objID);
    }
    return labels;
}

NECacheMgr::CrcIndex NECacheMgr::Load::indexCrcs() {
    const ScopeExit leave([&] { m_crcEntries.abandon(); });
    CrcIndex byCrc;
    Room room(m_count);
    for (Handover<CrcEntry>::Chunk chunk; m_crcEntries.take(chunk);) {
        room.offer([&](size_t stored) { byCrc.reserve(stored); });
        byCrc.insert(chunk.begin(), chunk.end());
    }
    return byCrc;
}

/// The parts' IDs follow each other, so that each later part's entries join at the end, one after the other.
NECacheMgr::Load::Part NECacheMgr::Load::join(std::vector<Part> parts) {
    Part& joined = parts.front();
    Entries& entries = joined.entries;
    for (Part& part : parts | std::views::drop(1)) {
        while (!part.entries.empty()) entries.insert(entries.end(), part.entries.extract(part.entries.begin()));
        joined.childNEs.merge(part.childNEs);
    }
    return std::move(joined);
}

int NECacheMgr::init() {
    const std::shared_future<size_t> count = std::async(std::launch::async, countStoredNEs).share();
    int32_t lowest = 0;
    int32_t highest = 0;
    if (!readTables("NECacheMgr::init", [&](SAPooledConnection& conn) {
            return succeeded(CDBManagerNE::Instance()->getNEIDSpan(conn, lowest, highest),
                             " NECacheMgr::Init>> GetNEInfo fail! errorCode is %ld");
        })) {
        return rc::kDatabase;
    }
    const std::shared_future<NETypes> types = SmallTablesRead::neTypes();
    std::optional<Load::Loaded> loaded = Load(lowest, highest, types, count).run();
    if (!loaded) return rc::kDatabase;
    const auto features = SmallTablesRead::take(&SmallTables::neFeatures, readNEFeatures, "NECacheMgr::init");
    if (!features) return rc::kDatabase;
    Entries& entries = loaded->entries;
    for (const auto& [objID, featureCrc] : *features) {
        if (const auto ne = entries.find(objID); ne != entries.end()) addFeature(ne->second, featureCrc);
    }
    // The cache takes the loaded parts and indexes, and the DN tree its own, under the caches' locks, which this thread
    // holds.
    DNCacheMgr::instance()->initDN(std::move(loaded->tree));
    takeLoaded(std::move(entries), std::move(loaded->labels), std::move(loaded->byCrc));
    m_childNEs = std::move(loaded->childNEs);

    if (!types.get()) return rc::kDatabase;
    for (const TypeInfo_C& type : *types.get()) loadType(type);
    if (!KIVAPI::Instance()->IsInitSuccess()) {
        KIV_ERROR(" NECacheMgr::Init>> KIVAPI::initMapNetype() fail!");
        return rc::kFailed;
    }
    return rc::kOk;
}

void NECacheMgr::loadType(const TypeInfo_C& type) {
    addType(type);
    if (isChildNEType(type)) {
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
