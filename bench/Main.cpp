// kiv_bench: measures the service at growing numbers of stored NEs, in this process and through kivd's socket, against
// the least that the same rows (and, through the socket, the same bytes) cost, and prints how far each figure is from
// its target. scripts/bench builds and runs it; --help lists the options.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "bench/Floor.h"
#include "bench/Requests.h"
#include "bench/RoundTrip.h"
#include "kiv_impl/core/KIVUtils.h"
#include "platform/container/OxelServiceEx.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/Namespace.h"

namespace Oxelkiv::bench {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kBatch = 200;               ///< the batch of the fill and of the comparisons
constexpr size_t kBatches[] = {1, 20, 200};  ///< the batches of every write path
constexpr size_t kMaxImport = 200;           ///< the most NEs that one import takes
constexpr size_t kSubscribers[] = {0, 10, 40};
constexpr size_t kRounds = 10;  ///< the most rounds in which a measure and its floor take turns
/// The requests of the big batch that its comparison takes the median of, so that one that the server's own work
/// slowed (a checkpoint, a vacuum) drops out, as it does from the rounds of the batches of kBatch.
constexpr size_t kBigBatches = 5;
constexpr int64_t kNEsPerSubnetAndLink = 100;  ///< the fill stores a subnet and a link for this many NEs
constexpr size_t kKeptTimers = 10'000;         ///< the journal keeps the rows of this many newest timer values
constexpr size_t kRoundTrips = 20'000;         ///< of the no-op request, and as many of the bare answerer
constexpr size_t kFirstPage = 100;             ///< the page of a query of every object
constexpr size_t kSyncRounds = 5;              ///< of one `SyncData` call at each trace level, in turns

// The targets of the ratios.
constexpr double kWriteTarget = 2.5;        ///< a write against its floor
constexpr double kSingleWriteTarget = 2.0;  ///< one object to a request on PostgreSQL, through the socket
constexpr double kGrowthTarget = 1.3;       ///< the largest number of stored NEs against the smallest
constexpr double kBigBatchTarget = 1.5;     ///< a batch of 2,000 against batches of 200
constexpr double kFanOutTarget = 1.1;       ///< a change with subscribers that read against one with none
constexpr double kTraceTarget = 1.5;        ///< the default trace level against level 5
constexpr double kStartTarget = 2;          ///< the start beyond an empty one against its selects, with the most NEs
constexpr double kMemoryTarget = 1;         ///< KiB per NE, with the most NEs
constexpr double kRoundTripTarget = 1.5;    ///< a no-op request through kivd's socket against a bare round trip
constexpr double kIndexTarget = 0.1;        ///< what the indexes for filters add to a write, against the write without

const std::string kGroup = "region-bench";  ///< of the class that holds an NE in one group at most
const Json kToken = {{"user", "bench"}, {"service", true}};

/// The parts of the measures that `--only` names; the fill and the settling of the journal always run.
constexpr std::string_view kParts[] = {
    "writes",   ///< every write path in every batch, the look-up by DN, and the memo of a group
    "filters",  ///< the queries with a filter
    "pages",    ///< the first pages without a filter
    "sync",     ///< `SyncData` at each trace level
    "kivd",     ///< the start, the memory, the subscribers and the round trips of kivd
    "whole",    ///< a `GetNEBySubnet` of every NE, in pieces through kivd's socket against one built whole
};

struct Options {
    std::vector<size_t> scales = {10'000, 100'000, 1'000'000};
    size_t probe = 10'000;  ///< objects per measure of each write path in batches; a tenth (two at least, for a
                            ///< link) in batches of one
    /// The batch compared with one of kBatch. A request may cost at most 8 times its body, which for the bench's
    /// small NEs comes to some 3,000 of them.
    size_t bigBatch = 2'000;
    size_t syncChanges = 100'000;
    size_t queries = 500;  ///< repetitions of each query, and changes of the group's memo
    std::vector<SAClient_t> databases;
    std::set<std::string, std::less<>> only;  ///< of kParts; empty for all

    bool runs(std::string_view part) const { return only.empty() || only.contains(part); }
};

// ---- The table of figures

enum class Unit { kMicros, kMillis, kSeconds, kBytes };

/// A figure and what it is compared with; no reference, no ratio.
struct Cell {
    double cost = 0;
    double reference = 0;
    double lean = 0;  ///< the floor on the copy without the indexes for filters, where it was measured
};

/// A measure: what its ratio compares with, its targets, and a figure per number of stored NEs.
struct Row {
    std::string name;
    std::string against;
    Unit unit = Unit::kMicros;
    std::optional<double> target;
    bool flat = false;  ///< the largest number of stored NEs within kGrowthTarget of the smallest
    /// `flat` holds for the growth beyond that of what the row compares with, where that grew: for a read whose floor
    /// is the very select that the service sends, since what the database spends on the same rows is no cost of the
    /// service's
    bool flatBeyondReference = false;
    bool targetAtLargest = false;  ///< the target holds only for the largest number of stored NEs
    std::map<size_t, Cell> cells;  ///< by the index of the number of stored NEs
};

const Row kWrite = {.against = "floor", .target = kWriteTarget, .flat = true};
const Row kRead = {.against = "floor", .flat = true};
const Row kPageRead = {.against = "floor", .flat = true, .flatBeyondReference = true};

/// What one database gave.
struct Figures {
    std::string database;
    bool postgreSql = false;
    std::string floorRows;
    std::vector<size_t> stored;
    std::vector<Row> rows;
    /// The selects that the first page of each query sends, by operation, learnt in process at the number of NEs
    /// stored last.
    std::map<std::string, std::vector<std::string>> pageSelects;

    /// Notes the figure for the number of NEs stored last, in the row `name`, which takes the rest of `kind` when new
    /// and then comes right after the row `after`, or last.
    void note(const std::string& name, const Row& kind, Cell cell, const std::string& after = {}) {
        auto row = std::ranges::find(rows, name, &Row::name);
        if (row == rows.end()) {
            const auto before = std::ranges::find(rows, after, &Row::name);
            row = rows.insert(before == rows.end() ? before : std::next(before), kind);
            row->name = name;
        }
        row->cells[stored.size() - 1] = cell;
    }
};

void progress(const std::string& line) {
    std::cerr << line << std::endl;
}

std::vector<int64_t> takeNumbers(int64_t& next, size_t count) {
    std::vector<int64_t> numbers(count);
    for (int64_t& number : numbers) number = next++;
    return numbers;
}

std::string floorNE(int64_t number) {
    return "NE=f" + std::to_string(number);
}

Request createGroup(const std::string& dn, const std::vector<std::string>& members = {}) {
    const Json group = {{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}, {"childNE", members}};
    return {"NEGroupMgr/CreateNEGroup", Json{{"groups", {group}}}.dump(), 1};
}

/// The middle figure, or the mean of the two middle ones; `figures` is not empty.
double median(std::vector<double> figures) {
    std::ranges::sort(figures);
    const size_t middle = figures.size() / 2;
    return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

/// One way of doing a part of a measure's objects: it gets the part's requests and the floor numbers of their objects,
/// and gives the seconds per object.
using Turn = std::function<double(const std::vector<Request>& requests, std::span<const int64_t> numbers)>;

/// Cuts `requests` into up to kRounds rounds of whole requests, has each turn do every round one after the other, and
/// gives each turn's median over the rounds. `numbers` has a floor number for each object of the requests, in their
/// order, or none. Taking turns makes a machine whose speed drifts weigh on every turn alike, and the median leaves
/// out a round that something else on the machine slowed.
std::vector<double> inTurns(const std::vector<Request>& requests, const std::vector<int64_t>& numbers,
                            const std::vector<Turn>& turns) {
    const size_t rounds = std::clamp<size_t>(requests.size(), 1, kRounds);
    std::vector<std::vector<double>> costs(turns.size());
    size_t firstObject = 0;
    for (size_t round = 0; round < rounds; ++round) {
        const std::vector<Request> part(requests.begin() + requests.size() * round / rounds,
                                        requests.begin() + requests.size() * (round + 1) / rounds);
        size_t objects = 0;
        for (const Request& request : part) objects += request.objects;
        const std::span<const int64_t> partNumbers =
            numbers.empty() ? std::span<const int64_t>() : std::span(numbers).subspan(firstObject, objects);
        for (size_t turn = 0; turn < turns.size(); ++turn) costs[turn].push_back(turns[turn](part, partNumbers));
        firstObject += objects;
    }
    std::vector<double> medians;
    for (std::vector<double>& each : costs) medians.push_back(median(std::move(each)));
    return medians;
}

/// The turn of the floor's `copy`, doing `kind` in batches of `batch`.
Turn floorTurn(Floor& floor, const std::string& kind, size_t batch, Floor::Copy copy = Floor::Copy::kFull) {
    return [&floor, kind, batch, copy](const std::vector<Request>&, std::span<const int64_t> numbers) {
        return floor.apply(kind, numbers, batch, copy);
    };
}

// ---- The two ways to the service

/// How the measures reach the service: in this process, each figure against its floor; or through kivd's socket, as a
/// client meets it, against its floor plus a bare round trip of the same bytes. The bare round trips take their turn
/// last in each round and send the round's requests to a `BareAnswerer`, which gives back the answers that kivd gave
/// them in its turn of the round.
class Way {
public:
    explicit Way(InProcess& service) : m_service(service) {}
    Way(Socket& kivd, const std::filesystem::path& folder)
        : m_service(kivd),
          m_kivd(&kivd),
          m_bare(std::make_unique<BareAnswerer>(folder / "bare.sock")),
          m_bareTrips(std::make_unique<RoundTrips>(m_bare->socket())) {}

    Service& service() const { return m_service; }
    bool inProcess() const { return !m_kivd; }
    /// Notes the figure of the measure called `name`, which is `kind` in process; through the socket in a row of its
    /// own right after that of the service in process, against what `kind` names plus the bare round trips.
    void note(Figures& figures, const std::string& name, Row kind, Cell cell) const {
        if (!m_kivd) return figures.note(name, kind, cell);
        kind.against += " + bare";
        figures.note(name + ", through the socket", kind, cell, name);
    }

    /// Has the service take turns with `others` (see `inTurns`) and gives the medians of the service, of the first of
    /// `others` plus, through the socket, the bare round trips, and of the rest of `others`.
    std::vector<double> inTurns(const std::vector<Request>& requests, const std::vector<int64_t>& numbers,
                                std::vector<Turn> others) {
        const bool compared = !others.empty();
        others.insert(others.begin(), serviceTurn());
        if (m_kivd) others.push_back(bareTurn());
        std::vector<double> costs = Oxelkiv::bench::inTurns(requests, numbers, others);
        if (!m_kivd) return costs;
        const double bare = costs.back();
        costs.pop_back();
        if (!compared) costs.push_back(0);
        costs[1] += bare;
        return costs;
    }

private:
    Turn serviceTurn() {
        return [this](const std::vector<Request>& requests, std::span<const int64_t>) {
            if (m_kivd) m_kivd->keepAnswers(&m_answers);
            const double cost = secondsPerObject(m_service, requests);
            if (m_kivd) m_kivd->keepAnswers(nullptr);
            return cost;
        };
    }

    Turn bareTurn() {
        return [this](const std::vector<Request>& requests, std::span<const int64_t>) {
            m_bare->answerWith(std::exchange(m_answers, {}));
            size_t objects = 0;
            const Clock::time_point started = Clock::now();
            for (const Request& request : requests) {
                m_bareTrips->exchange(postRequest("/" + request.operation, request.body));
                objects += request.objects;
            }
            const std::chrono::duration<double> spent = Clock::now() - started;
            return objects ? spent.count() / objects : 0;
        };
    }

    Service& m_service;
    Socket* m_kivd = nullptr;
    std::unique_ptr<BareAnswerer> m_bare;
    std::unique_ptr<RoundTrips> m_bareTrips;
    std::vector<std::string> m_answers;  ///< that kivd gave in its last turn
};

// ---- The floors

/// Has the service make each kind of change to model objects, NE=b0 and NE=b1 and their link, and the floor learn
/// the rows that it wrote. Creates the group that the NEs join, on both.
void learnChanges(Service& service, BareConnection& serviceDatabase, Floor& floor, int64_t& next) {
    const RequestMaker one(1);
    const std::vector<int64_t> models = takeNumbers(next, 2);
    const std::string ne = RequestMaker::neDN(models[0]), link = "L=" + std::to_string(models[0]);
    const std::vector<std::string> keys = {ne, RequestMaker::neDN(models[1]), link, kGroup};
    const auto learn = [&](const std::string& kind, const std::vector<Request>& requests, const Floor::Names& names) {
        const Snapshot before = snapshotOf(serviceDatabase, keys);
        secondsPerObject(service, requests);
        floor.learn(kind, before, snapshotOf(serviceDatabase, keys), names);
    };
    const auto numbered = [](const char* prefix) {
        return [prefix](int64_t number) { return prefix + std::to_string(number); };
    };
    const Floor::Names nes = {{ne, floorNE}, {"b" + std::to_string(models[0]), numbered("f")}};
    const Floor::Names links = {{link, numbered("L=f")},
                                {ne, floorNE},
                                {RequestMaker::neDN(models[1]), [](int64_t number) { return floorNE(number + 1); }}};

    learn("create a group", {createGroup(kGroup)}, {});
    const std::vector<int64_t> group = floor.take(1);
    for (const Floor::Copy copy : {Floor::Copy::kFull, Floor::Copy::kLean})
        floor.apply("create a group", group, 1, copy);
    learn("create NEs", one.createNEs({models[0]}, "A"), nes);
    secondsPerObject(service, one.createNEs({models[1]}, "A"));
    Floor::Names renamed = nes;
    renamed.emplace_back("r" + std::to_string(models[0]), numbered("r"));
    learn("rename NEs", one.renameNEs({models[0]}), renamed);
    learn("move NEs", one.moveNEs({models[0]}, "B"), nes);
    learn("add NEs to a group", one.addToGroup({models[0]}, kGroup), nes);
    learn("create links", {one.createLinks(models).front()}, links);
    learn("delete links", one.deleteLinks({models[0]}), links);
    learn("delete NEs", one.deleteNEs({models[0]}), nes);
    secondsPerObject(service, one.deleteNEs({models[1]}));
    learn("change the memo of a group", RequestMaker::changeMemo(kGroup, 1), {});

    const Snapshot before = snapshotOf(serviceDatabase, keys);
    const std::vector<int64_t> imported = takeNumbers(next, 1);
    const std::string label = "i" + std::to_string(imported[0]);
    secondsPerObject(service, one.importNEs(imported, "A"));
    const std::string dn = serviceDatabase.rows("select dn from tbl_ne where label = $1", {label}).at(0).at(0);
    std::vector<std::string> withImported = keys;
    withImported.push_back(dn);
    floor.learn("import NEs", before, snapshotOf(serviceDatabase, withImported),
                {{dn, floorNE}, {label, numbered("i")}});
    secondsPerObject(service, {{"NEMgr/DeleteNESeq", Json{{"token", kToken}, {"nes", {{{"dn", dn}}}}}.dump(), 1}});

    floor.learnQuery("look up NEs by DN", "select * from tbl_ne where dn = $1",
                     [](int64_t number) { return std::vector{floorNE(number)}; });
}

/// The least that a query can cost: a bare prepared read of the rows that it gives, by the unique index on their DN,
/// in one round trip. Prepares a statement per table on first use.
class IndexedRead {
public:
    explicit IndexedRead(BareConnection& database) : m_database(database) {}

    /// Gives the seconds per query that reads the rows of `table` whose DNs `selectDNs` gives.
    double secondsPerQuery(const std::string& table, const std::string& selectDNs, size_t repeats) {
        auto statement = m_statements.find(table);
        if (statement == m_statements.end()) {
            statement =
                m_statements.emplace(table, m_database.prepare("select * from " + table + " where dn = $1")).first;
        }
        std::vector<BareConnection::Execution> reads;
        for (const auto& row : m_database.rows(selectDNs)) reads.push_back({statement->second, {row.at(0)}});
        // A query that finds nothing still looks once.
        if (reads.empty()) reads.push_back({statement->second, {""}});
        const Clock::time_point started = Clock::now();
        for (size_t at = 0; at < repeats; ++at) m_database.read(reads);
        const std::chrono::duration<double> spent = Clock::now() - started;
        return spent.count() / repeats;
    }

private:
    BareConnection& m_database;
    std::map<std::string, size_t> m_statements;
};

/// The selects that a request sends, learnt from sending it once in this process, with their parameters written as the
/// bare connection takes them.
std::vector<std::string> selectsOf(Service& service, const Request& request) {
    const test::DatabaseFaults watch;
    secondsPerObject(service, {request});
    std::vector<std::string> selects;
    for (const std::string& call : watch.calls()) {
        if (call.starts_with("select ")) selects.push_back(std::regex_replace(call, std::regex(":([0-9]+)"), "$$$1"));
    }
    return selects;
}

/// The least that the first page of a query can cost: its own selects, prepared bare, each with the page's object IDs
/// for its parameters, read one after the other.
class PageRead {
public:
    PageRead(BareConnection& database, const std::vector<std::string>& selects, const std::string& selectIDs) {
        const std::vector<std::vector<std::string>> ids = database.rows(selectIDs);
        const std::regex parameter("\\$([0-9]+)");
        for (const std::string& select : selects) {
            size_t parameters = 0;
            for (auto at = std::sregex_iterator(select.begin(), select.end(), parameter); at != std::sregex_iterator();
                 ++at) {
                parameters = std::max<size_t>(parameters, std::stoul((*at)[1]));
            }
            if (parameters > ids.size()) throw std::runtime_error("the page has fewer rows than its select: " + select);
            Execution& read = m_reads.emplace_back(database.prepare(select, std::vector<bool>(parameters, true)));
            for (size_t at = 0; at < parameters; ++at) read.values.push_back(ids[at].at(0));
        }
    }

    double secondsPerQuery(BareConnection& database, size_t repeats) const {
        const Clock::time_point started = Clock::now();
        for (size_t at = 0; at < repeats; ++at) database.read(m_reads);
        const std::chrono::duration<double> spent = Clock::now() - started;
        return spent.count() / repeats;
    }

private:
    using Execution = BareConnection::Execution;
    std::vector<Execution> m_reads;
};

/// The queries that a start of the service sends, learnt from an empty start, and what it took.
struct StartQueries {
    std::vector<std::string> selects;
    double emptyStart = 0;
    double emptyKivdStart = 0;
};

/// What reading the rows of the start's queries costs with bare prepared statements, one after the other: the least
/// that a start must do.
struct StartFloor {
    double seconds = 0;
    size_t bytes = 0;  ///< of the values read, the records' own size
};

StartFloor readAsTheStartDoes(const DatabaseServer& server, const std::vector<std::string>& selects) {
    BareConnection conn(server);
    std::vector<BareConnection::Execution> reads;
    for (const std::string& select : selects) reads.push_back({conn.prepare(select), {}});
    const Clock::time_point started = Clock::now();
    const size_t bytes = conn.read(reads);
    const std::chrono::duration<double> spent = Clock::now() - started;
    return {spent.count(), bytes};
}

std::string floorSchema(const std::string& name) {
    return name + "_" + std::to_string(getpid());
}

/// A database of its own for a copy of the floor, beside the service's.
DatabaseServer floorDatabase(test::TestDatabase& service, const test::TempRoot& root, const std::string& name) {
    DatabaseServer floor = service.server();
    if (floor.clientType == SAClient_t::kSqlite) {
        floor.address = root.path() / ("data/" + name + ".db");
    } else {
        service.execute("create schema " + floorSchema(name));
        floor.address += " options=-csearch_path=" + floorSchema(name);
    }
    return floor;
}

// ---- The measures

/// Makes the objects that the filters find: the subnets Q and Q/QS, the container NE q in Q (with an address, in the
/// group region-q) and its child q2, and the link LQ from q to q2.
void createQueried(Service& service) {
    const auto one = [](const std::string& operation, const char* list, const Json& items) {
        return Request{operation, Json{{list, items}}.dump(), items.size()};
    };
    secondsPerObject(
        service, {one("SNMgr/CreateSubnetSeq", "subnets",
                      {{{"dn", "Q"}, {"label", "Q"}, {"type", 1}, {"parent_sn", "/"}, {"owner", "bench"}},
                       {{"dn", "QS"}, {"label", "QS"}, {"type", 1}, {"parent_sn", "Q"}, {"owner", "bench"}}}),
                  one("NEMgr/CreateNESeq", "nes",
                      {{{"dn", "NE=q"},
                        {"label", "q"},
                        {"ipaddr", "10.9.9.9"},
                        {"type", 301},
                        {"category", 1},
                        {"parent_sn", "Q"},
                        {"owner", "bench"}}}),
                  one("NEMgr/CreateNESeq", "nes",
                      {{{"dn", "NE=q2"}, {"label", "q2"}, {"type", 301}, {"parent_ne", "NE=q"}, {"owner", "bench"}}}),
                  createGroup("region-q", {"NE=q"}),
                  one("LinkMgr/CreateLinkSeq", "links",
                      {{{"dn", "LQ"}, {"label", "LQ"}, {"type", 10}, {"left_ne", "NE=q"}, {"right_ne", "NE=q2"}}})});
}

/// An equality filter on each column that clients filter on, with a value that finds one of the objects of
/// `createQueried` or nothing.
struct Filter {
    const char* operation;
    const char* table;
    const char* column;
    const char* value;
};
constexpr Filter kFilters[] = {
    {"NEMgr/QueryNE", "tbl_ne", "label", "'q'"},
    {"NEMgr/QueryNE", "tbl_ne", "ipaddr", "'10.9.9.9'"},
    {"NEMgr/QueryNE", "tbl_ne", "type", "100000"},
    {"NEMgr/QueryNE", "tbl_ne", "parent_sn", "'Q'"},
    {"NEMgr/QueryNE", "tbl_ne", "parent_ne", "'NE=q'"},
    {"NEMgr/QueryNE", "tbl_ne", "gdn", "'region-q'"},
    {"SNMgr/QuerySubnet", "tbl_sn", "label", "'QS'"},
    {"SNMgr/QuerySubnet", "tbl_sn", "parent_sn", "'Q'"},
    {"SNMgr/QuerySubnet", "tbl_sn", "type", "5001"},
    {"LinkMgr/QueryLink", "tbl_link", "label", "'LQ'"},
    {"LinkMgr/QueryLink", "tbl_link", "left_ne", "'NE=q'"},
    {"LinkMgr/QueryLink", "tbl_link", "right_ne", "'NE=q2'"},
    {"LinkMgr/QueryLink", "tbl_link", "parent_lk", "'LQ'"},
    {"LinkMgr/QueryLink", "tbl_link", "type", "5001"},
};

/// The first page of a query of every object, without a filter.
struct FirstPage {
    const char* operation;
    const char* table;
    const char* arguments;  ///< besides the page's size
    const char* condition;  ///< on the table, of what the query delivers
};
constexpr FirstPage kFirstPages[] = {
    {"NEMgr/QueryNE", "tbl_ne", "{}", ""},
    {"SNMgr/QuerySubnet", "tbl_sn", "{}", ""},
    {"LinkMgr/QueryLink", "tbl_link", "{}", ""},
    // Without the members, of which the group of the bench has every NE.
    {"NEGroupMgr/QueryNEGroup", "tbl_negroup", R"({"classID": 1, "attrs": ["label"]})", " where class = 1"},
};

/// Brings the service and the floor to `scale` NEs, all in one group, with a subnet and a link per
/// kNEsPerSubnetAndLink of them.
void fill(InProcess& service, test::TestDatabase& database, Floor& floor, size_t scale, int64_t& next,
          Figures& figures) {
    Way way(service);
    const size_t stored = database.count("tbl_ne");
    figures.stored.push_back(std::max(scale, stored));
    const RequestMaker make(kBatch);
    const std::vector<int64_t> numbers = takeNumbers(next, scale > stored ? scale - stored : 0);
    const std::vector<int64_t> floorNumbers = floor.take(numbers.size());
    const auto measure = [&](const char* kind, const std::vector<Request>& requests) {
        // The copy without the indexes for filters takes its turn only to hold as many rows as the others.
        const std::vector<double> costs =
            way.inTurns(requests, floorNumbers,
                        {floorTurn(floor, kind, kBatch), floorTurn(floor, kind, kBatch, Floor::Copy::kLean)});
        figures.note(formatText("%s while filling, batches of %d", kind, kBatch), kWrite, {costs[0], costs[1]});
    };
    measure("create NEs", make.createNEs(numbers, "A"));
    measure("add NEs to a group", make.addToGroup(numbers, kGroup));

    std::vector<int64_t> linked, floorLinked;
    for (size_t at = 0; at + 1 < numbers.size(); at += kNEsPerSubnetAndLink) {
        linked.push_back(numbers[at]);
        floorLinked.push_back(floorNumbers[at]);
    }
    if (linked.size() < 2) return;  // a link would join an NE to itself
    secondsPerObject(service, make.createLinks(linked));
    for (const Floor::Copy copy : {Floor::Copy::kFull, Floor::Copy::kLean}) {
        floor.apply("create links", floorLinked, kBatch, copy);
    }
    secondsPerObject(service, make.createSubnets(takeNumbers(next, linked.size())));
}

/// Each write path and the look-up by DN on `count` new NEs and links, in batches of `batch`, against the floor when
/// there is one, and in process in batches of kBatch against its copy without the indexes for filters too; an import
/// only up to its limit. Leaves the NEs as it found them: imported ones are deleted afterwards, without measuring.
void probe(Way& way, test::TestDatabase& database, Floor* floor, size_t batch, size_t count, int64_t& next,
           const std::function<void(const std::string& kind, Cell)>& note) {
    Service& service = way.service();
    const RequestMaker make(batch);
    const bool lean = floor && batch == kBatch && way.inProcess();
    const auto measure = [&](const std::string& kind, const std::vector<Request>& requests,
                             const std::vector<int64_t>& floorNumbers) {
        std::vector<Turn> turns;
        if (floor) turns.push_back(floorTurn(*floor, kind, batch));
        if (lean && !kind.starts_with("look up")) turns.push_back(floorTurn(*floor, kind, batch, Floor::Copy::kLean));
        std::vector<double> costs = way.inTurns(requests, floorNumbers, turns);
        costs.resize(3);  // the figure of a floor that did not take its turn stays 0
        note(kind, {costs[0], costs[1], costs[2]});
    };
    const std::vector<int64_t> numbers = takeNumbers(next, count);
    const std::vector<int64_t> floorNumbers = floor ? floor->take(count) : std::vector<int64_t>{};
    measure("create NEs", make.createNEs(numbers, "A"), floorNumbers);
    measure("look up NEs by DN", make.lookUpNEs(numbers), floorNumbers);
    measure("rename NEs", make.renameNEs(numbers), floorNumbers);
    measure("move NEs", make.moveNEs(numbers, "B"), floorNumbers);
    measure("add NEs to a group", make.addToGroup(numbers, kGroup), floorNumbers);
    measure("create links", make.createLinks(numbers), floorNumbers);
    measure("delete links", make.deleteLinks(numbers), floorNumbers);
    measure("delete NEs", make.deleteNEs(numbers), floorNumbers);
    if (batch > kMaxImport) return;

    const std::vector<int64_t> floorImported = floor ? floor->take(count) : std::vector<int64_t>{};
    measure("import NEs", make.importNEs(takeNumbers(next, count), "A"), floorImported);
    Json imported = Json::array();
    for (const std::string& dn : database.rows("select dn from tbl_ne where label like 'i%'")) {
        imported.push_back({{"dn", dn}});
    }
    secondsPerObject(service,
                     {{"NEMgr/DeleteNESeq", Json{{"token", kToken}, {"nes", imported}}.dump(), imported.size()}});
    if (floor) floor->apply("delete NEs", floorImported, kBatch);
    if (lean) floor->apply("delete NEs", floorImported, kBatch, Floor::Copy::kLean);
}

/// `SyncData` of `changes` new NEs at the default trace level, one call in each of kSyncRounds rounds, against the same
/// at level 5. The level is
/// the process's own, so through the socket the call at level 5 is the one measured in process at this number of NEs.
/// The NEs are deleted afterwards.
void measureSync(Way& way, size_t changes, int64_t& next, Figures& figures) {
    Service& service = way.service();
    const Json timer = Json::parse(service.post("NEMgr/SyncTimer", "{}"))["timer"];
    const RequestMaker make(kBatch);
    const std::vector<int64_t> numbers = takeNumbers(next, changes);
    secondsPerObject(service, make.createNEs(numbers, "A"));
    const std::vector<Request> sync(kSyncRounds, {"NEMgr/SyncData", Json{{"timer", timer}}.dump(), 1});
    const std::string name = formatText("SyncData of %d created NEs", changes);
    const std::string atErrors = name + ", trace level 5";
    std::vector<Turn> others;
    if (way.inProcess()) {
        others.push_back([&](const std::vector<Request>& requests, std::span<const int64_t>) {
            TraceClient::open(kTraceError);
            const double cost = secondsPerObject(service, requests);
            TraceClient::open(kTraceWarning);
            return cost;
        });
    }
    std::vector<double> costs = way.inTurns(sync, {}, others);
    secondsPerObject(service, make.deleteNEs(numbers));

    if (!way.inProcess()) {
        costs[1] += std::ranges::find(figures.rows, atErrors, &Row::name)->cells.at(figures.stored.size() - 1).cost;
    }
    // The target weighs the trace, which the socket does not change.
    std::optional<double> target;
    if (way.inProcess()) target = kTraceTarget;
    way.note(figures, name + ", default trace level",
             {.against = "level 5", .unit = Unit::kMillis, .target = target, .flat = true}, {costs[0], costs[1]});
    if (way.inProcess()) figures.note(atErrors, {.unit = Unit::kMillis, .flat = true}, {costs[1]});
}

/// A no-op request (`SyncTimer`) through kivd's socket on one connection, against a bare answerer of the same bytes in
/// `folder` that reads each request on one thread and answers it from another; the two take turns.
void measureRoundTrip(const Socket& kivd, const std::filesystem::path& folder, Figures& figures) {
    const std::string request = postRequest("/NEMgr/SyncTimer", "{}");
    RoundTrips throughKivd(kivd.socket());
    BareAnswerer bare(folder / "bare.sock");
    bare.answerWith({throughKivd.exchange(request)});
    RoundTrips throughBare(bare.socket());
    // Each request of the rounds stands for a hundred round trips.
    constexpr size_t kPerRequest = 100;
    const auto turn = [&request](RoundTrips& trips) {
        return [&request, &trips](const std::vector<Request>& part, std::span<const int64_t>) {
            return trips.run(request, part.size() * kPerRequest);
        };
    };
    const std::vector<double> costs = inTurns(std::vector<Request>(kRoundTrips / kPerRequest, {.objects = kPerRequest}),
                                              {}, {turn(throughKivd), turn(throughBare)});
    figures.note("a no-op request (SyncTimer) through the socket",
                 {.against = "bare", .target = kRoundTripTarget, .flat = true}, {costs[0], costs[1]});
}

/// The median of a no-op request (`SyncTimer`) on a kept-open connection while many clients create and delete NEs, one
/// to a request, each on a connection of its own, against its median with none.
void measureNoOpBesideWriters(const Socket& kivd, int64_t& next, Figures& figures) {
    constexpr size_t kWritingClients = 64;
    constexpr size_t kNoOps = 2'000;
    const std::string noOp = postRequest("/NEMgr/SyncTimer", "{}");
    RoundTrips trips(kivd.socket());
    const auto median = [&] {
        std::vector<double> seconds;
        for (size_t i = 0; i < kNoOps; ++i) {
            const auto start = Clock::now();
            trips.exchange(noOp);
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::ranges::nth_element(seconds, seconds.begin() + kNoOps / 2);
        return seconds[kNoOps / 2];
    };
    const double alone = median();
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    const RequestMaker make(1);
    for (size_t i = 0; i < kWritingClients; ++i) {
        const std::vector<int64_t> numbers = takeNumbers(next, 1);
        writers.emplace_back([&, create = postRequest("/NEMgr/CreateNESeq", make.createNEs(numbers, "A")[0].body),
                              remove = postRequest("/NEMgr/DeleteNESeq", make.deleteNEs(numbers)[0].body)] {
            RoundTrips writer(kivd.socket());
            while (!stop) {
                writer.exchange(create);
                writer.exchange(remove);
            }
        });
    }
    const double beside = median();
    stop = true;
    for (std::thread& writer : writers) writer.join();
    figures.note(formatText("median no-op request (SyncTimer) beside %d writing clients", kWritingClients),
                 {.against = "alone", .flat = true}, {beside, alone});
}

const Row kStart = {.against = "its selects", .unit = Unit::kSeconds, .target = kStartTarget, .targetAtLargest = true};

/// Notes how long the start of `kivd` took beyond an empty one against the start's floor, and how much memory it then
/// holds, against 1 KiB and against the size of the values that the start reads.
void noteKivdStart(Socket& kivd, double emptyStart, const StartFloor& floor, Figures& figures) {
    figures.note("start of kivd, beyond an empty start", kStart, {kivd.startUp().count() - emptyStart, floor.seconds});
    const double perNE = double(kivd.residentBytes()) / figures.stored.back();
    figures.note("resident memory of kivd after its start, per NE",
                 {.against = "1 KiB", .unit = Unit::kBytes, .target = kMemoryTarget, .targetAtLargest = true},
                 {perNE, 1024});
    figures.note("resident memory of kivd after its start, per NE, against the records",
                 {.against = "their size", .unit = Unit::kBytes}, {perNE, double(floor.bytes) / figures.stored.back()});
}

/// For each number of subscribers that read the events, creates `count` NEs through kivd's socket and deletes them
/// again; then measures a no-op request, alone and beside clients that write. It comes after the other measures through
/// the socket, which would otherwise find the journal full of its batches of 200 (see `settleJournal`).
void measureFanOut(Socket& kivd, const std::filesystem::path& folder, size_t count, int64_t& next, Figures& figures) {
    const RequestMaker make(kBatch);
    // The numbers of subscribers take turns in the rounds of a measure of `count` NEs. Each turn creates NEs of its
    // own, as many as the round's requests name, and deletes them unmeasured once its subscribers are gone.
    std::vector<Turn> turns;
    for (const size_t subscribers : kSubscribers) {
        turns.push_back([&, subscribers](const std::vector<Request>& round, std::span<const int64_t>) {
            size_t objects = 0;
            for (const Request& request : round) objects += request.objects;
            const std::vector<int64_t> numbers = takeNumbers(next, objects);
            std::vector<std::unique_ptr<EventReader>> readers;
            for (size_t at = 0; at < subscribers; ++at) readers.push_back(std::make_unique<EventReader>(kivd.socket()));
            const double cost = secondsPerObject(kivd, make.createNEs(numbers, "A"));
            readers.clear();
            secondsPerObject(kivd, make.deleteNEs(numbers));
            return cost;
        });
    }
    const std::vector<double> costs = inTurns(make.createNEs(std::vector<int64_t>(count), "A"), {}, turns);
    for (size_t turn = 1; turn < std::size(kSubscribers); ++turn) {
        figures.note(
            formatText("create NEs, batches of %d, through the socket, %d subscribers", kBatch, kSubscribers[turn]),
            {.against = "none", .target = kFanOutTarget, .flat = true}, {costs[turn], costs[0]});
    }
    measureRoundTrip(kivd, folder, figures);
    measureNoOpBesideWriters(kivd, next, figures);
}

/// What a write of `batch` objects to a request is. Through the socket on PostgreSQL one object to a request waits for
/// the server once or twice, and is held closer to its floor, which waits once.
Row writeOf(const Way& way, size_t batch, const Figures& figures) {
    Row write = kWrite;
    if (!way.inProcess() && batch == 1 && figures.postgreSql) write.target = kSingleWriteTarget;
    return write;
}

/// Each write path in each batch and the look-up by DN, and the memo of the group that holds all NEs, at the number of
/// NEs stored last.
void measureWrites(Way& way, test::TestDatabase& database, Floor& floor, const Options& options, int64_t& next,
                   Figures& figures) {
    const std::string how = way.inProcess() ? "" : " through the socket";
    for (const size_t batch : kBatches) {
        progress(formatText("%s: changes in batches of %d at %d NEs%s", figures.database, batch, figures.stored.back(),
                            how));
        probe(way, database, &floor, batch, batch == 1 ? std::max<size_t>(2, options.probe / 10) : options.probe, next,
              [&](const std::string& kind, Cell cell) {
                  const bool reads = kind.starts_with("look up");
                  way.note(figures, formatText("%s, batches of %d", kind, batch),
                           reads ? kRead : writeOf(way, batch, figures), cell);
                  if (!cell.lean) return;
                  // What the indexes add to the floor, against what the service would cost without them.
                  const double added = cell.reference - cell.lean;
                  figures.note(formatText("indexes for filters in %s, batches of %d", kind, batch),
                               {.against = "without", .target = kIndexTarget}, {added, cell.cost - added});
              });
    }
    const std::vector<double> memo =
        way.inTurns(RequestMaker::changeMemo(kGroup, options.queries), floor.take(options.queries),
                    {floorTurn(floor, "change the memo of a group", 1)});
    way.note(figures, "change the memo of the group that holds them all", writeOf(way, 1, figures), {memo[0], memo[1]});
}

/// The queries with a filter, against a bare read of the rows that they give by their DN.
void measureFilters(Way& way, BareConnection& serviceDatabase, const Options& options, Figures& figures) {
    // Prepared anew at each number of NEs: PostgreSQL keeps the plan that it made for a table of the size then.
    IndexedRead indexedRead(serviceDatabase);
    for (const Filter& filter : kFilters) {
        const std::string condition = formatText("%s = %s", filter.column, filter.value);
        const std::vector<double> costs = way.inTurns(
            RequestMaker::query(filter.operation, condition, options.queries), {},
            {[&](const std::vector<Request>& requests, std::span<const int64_t>) {
                return indexedRead.secondsPerQuery(
                    filter.table, formatText("select dn from %s where %s", filter.table, condition), requests.size());
            }});
        way.note(figures, formatText("%s %s", filter.operation, condition), kRead, {costs[0], costs[1]});
    }
}

/// The first page of a query of every object, against its own selects read bare with the page's object IDs.
void measureFirstPages(Way& way, BareConnection& serviceDatabase, const Options& options, Figures& figures) {
    for (const FirstPage& page : kFirstPages) {
        Json arguments = Json::parse(page.arguments);
        arguments["count"] = kFirstPage;
        const Request request = {page.operation, arguments.dump(), 1};
        std::vector<std::string>& selects = figures.pageSelects[page.operation];
        if (way.inProcess()) selects = selectsOf(way.service(), request);
        const PageRead pageRead(
            serviceDatabase, selects,
            formatText("select obj_id from %s%s order by obj_id limit %d", page.table, page.condition, kFirstPage));
        const std::vector<double> costs =
            way.inTurns(std::vector<Request>(options.queries, request), {},
                        {[&](const std::vector<Request>& requests, std::span<const int64_t>) {
                            return pageRead.secondsPerQuery(serviceDatabase, requests.size());
                        }});
        way.note(figures, formatText("%s, a first page of %d without a filter", page.operation, kFirstPage), kPageRead,
                 {costs[0], costs[1]});
    }
}

/// The measures that run both ways, at the number of NEs stored last, those of them that `options` runs.
void measureWays(Way& way, test::TestDatabase& database, BareConnection& serviceDatabase, Floor& floor,
                 const Options& options, int64_t& next, Figures& figures) {
    const size_t scale = figures.stored.back();
    const std::string how = way.inProcess() ? "" : " through the socket";
    if (options.runs("writes")) measureWrites(way, database, floor, options, next, figures);
    if (options.runs("filters") || options.runs("pages")) {
        progress(formatText("%s: queries at %d NEs%s", figures.database, scale, how));
    }
    if (options.runs("filters")) measureFilters(way, serviceDatabase, options, figures);
    if (options.runs("pages")) measureFirstPages(way, serviceDatabase, options, figures);
    if (options.runs("sync")) measureSync(way, options.syncChanges, next, figures);
}

/// Every NE, below every subnet.
const Request kEveryNEBySubnet = {"SNMgr/GetNEBySubnet", R"({"dns": ["/"], "policy": 1})", 1};

/// The seconds of one call in this process, which builds the answer whole: the least of three.
double wholeInProcess(InProcess& service) {
    double least = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        const auto began = std::chrono::steady_clock::now();
        service.post(kEveryNEBySubnet.operation, kEveryNEBySubnet.body);
        least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    return least;
}

/// The same answer through kivd's socket, which sends it in pieces, against `whole`, and kivd's peak of memory while
/// it went out beyond what it held before, against the size of the answer.
void measureWholeAnswer(Socket& kivd, double whole, Figures& figures) {
    double least = std::numeric_limits<double>::max();
    int64_t highest = 0;
    size_t bytes = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = kivd.residentBytes();
        kivd.countPeakAgain();
        const auto began = std::chrono::steady_clock::now();
        bytes = kivd.post(kEveryNEBySubnet.operation, kEveryNEBySubnet.body).size();
        least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        highest = std::max(highest, kivd.peakBytes() - before);
    }
    figures.note("SNMgr/GetNEBySubnet of every NE, in pieces through the socket",
                 {.against = "built whole in process", .unit = Unit::kSeconds}, {least, whole});
    figures.note("kivd's peak beyond its memory before, while that answer went out",
                 {.against = "the answer's size", .unit = Unit::kBytes},
                 {static_cast<double>(highest), static_cast<double>(bytes)});
}

/// The trim after each change deletes the rows of the oldest timer values beyond the newest 10,000, at most 4,000 rows
/// at a time, and sooner again when it stopped there. After a fill, or after the measures that wrote in batches of 200
/// and `SyncData`'s 100 thousand NEs, those are batches of hundreds of rows each, which would fall on the measures that
/// follow, the more so the more was written, until the daily trim clears them. So as many small changes as the journal
/// keeps values come first, then the daily trim, and every measure finds the journal as steady use leaves it.
void settleJournal(Service& service) {
    secondsPerObject(service, RequestMaker::changeMemo(kGroup, kKeptTimers));
    KIVUtils::clearBulkSyncData();
}

Figures measure(SAClient_t client, const Options& options) {
    test::TempRoot root;
    test::TestDatabase database(root, client);
    Figures figures{.database = client == SAClient_t::kSqlite ? "SQLite" : "PostgreSQL",
                    .postgreSql = client == SAClient_t::kPostgreSql};
    StartQueries start;
    {
        const Socket kivd(root.path());
        start.emptyKivdStart = kivd.startUp().count();
    }
    InProcess service;
    {
        const test::DatabaseFaults watch;
        start.emptyStart = service.start().count();
        // Those that name a value read a row or none, of the schema and the timers.
        for (const std::string& call : watch.calls()) {
            if (call.starts_with("select ") && call.find(":1") == std::string::npos) start.selects.push_back(call);
        }
    }
    secondsPerObject(service, {{"SNMgr/CreateSubnetSeq",
                                R"({"subnets": [{"dn": "A", "label": "A", "type": 1, "parent_sn": "/", "owner": "b"},
                                                {"dn": "B", "label": "B", "type": 1, "parent_sn": "/", "owner": "b"}]})",
                                2}});
    BareConnection serviceDatabase(database.server());
    Floor floor(floorDatabase(database, root, "floor"), floorDatabase(database, root, "lean"));
    int64_t next = 0;
    learnChanges(service, serviceDatabase, floor, next);
    figures.floorRows = floor.describe() + "\nThe start reads:\n  " + join(start.selects, "\n  ");
    createQueried(service);

    for (const size_t scale : options.scales) {
        progress(formatText("%s: filling %d NEs", figures.database, scale));
        fill(service, database, floor, scale, next, figures);
        progress(formatText("%s: settling the journal at %d NEs", figures.database, scale));
        settleJournal(service);

        if (figures.stored.size() == 1 && options.runs("writes")) {
            progress(formatText("%s: a batch of %d against batches of %d", figures.database, options.bigBatch, kBatch));
            std::map<std::string, double> small;
            Way inProcess(service);
            const size_t objects = options.bigBatch * kBigBatches;
            probe(inProcess, database, nullptr, kBatch, objects, next,
                  [&](const std::string& kind, Cell cell) { small[kind] = cell.cost; });
            probe(inProcess, database, nullptr, options.bigBatch, objects, next,
                  [&](const std::string& kind, Cell cell) {
                      figures.note(formatText("%s, a batch of %d", kind, options.bigBatch),
                                   {.against = formatText("%d a batch", kBatch), .target = kBigBatchTarget},
                                   {cell.cost, small.at(kind)});
                  });
        }
        Way inProcess(service);
        measureWays(inProcess, database, serviceDatabase, floor, options, next, figures);
        settleJournal(service);
        const double whole = options.runs("whole") ? wholeInProcess(service) : 0;
        service.stop();

        // The kivd on the same installation, now that the service in this process let go of it.
        progress(formatText("%s: kivd at %d NEs", figures.database, scale));
        const StartFloor startFloor = readAsTheStartDoes(database.server(), start.selects);
        {
            Socket kivd(root.path());
            if (options.runs("kivd")) noteKivdStart(kivd, start.emptyKivdStart, startFloor, figures);
            Way throughSocket(kivd, root.path() / "run");
            measureWays(throughSocket, database, serviceDatabase, floor, options, next, figures);
            if (options.runs("kivd")) measureFanOut(kivd, root.path() / "run", options.probe, next, figures);
            if (options.runs("whole")) measureWholeAnswer(kivd, whole, figures);
        }
        const double started = service.start().count() - start.emptyStart;
        if (options.runs("kivd")) {
            figures.note("start of the service in this process, beyond an empty start", kStart,
                         {started, startFloor.seconds});
        }
    }
    service.stop();
    if (client == SAClient_t::kPostgreSql) {
        for (const char* name : {"floor", "lean"}) database.execute("drop schema " + floorSchema(name) + " cascade");
    }
    return figures;
}

// ---- The report

std::string formatCost(double cost, Unit unit) {
    switch (unit) {
        case Unit::kMicros: return formatText("%.1f µs", cost * 1e6);
        case Unit::kMillis: return formatText("%.1f ms", cost * 1e3);
        case Unit::kSeconds: return formatText("%.2f s", cost);
        case Unit::kBytes: return formatText("%.0f B", cost);
    }
    return "";
}

std::string verdict(const char* what, double target, double worst) {
    return formatText("%s at most %g: %s", what, target, worst <= target ? "holds" : "MISSED");
}

void report(const Figures& figures) {
    const size_t last = figures.stored.size() - 1;
    std::cout << formatText(
        "\n%s. Each figure is the cost per object, query or call, and × its ratio to what the row compares it with; a "
        "measure of many requests is cut into up to %d rounds, in which it and what it is compared with take turns, "
        "and gives the median of its rounds. Growth is the figure with the most NEs stored against the fewest, and "
        "after it that of what the row compares it with, where that is measured at each number.\n"
        "The floors write per object:\n%s\n",
        figures.database, kRounds, figures.floorRows);
    std::cout << "The first pages read, by their object IDs:\n";
    for (const auto& [operation, selects] : figures.pageSelects) {
        std::cout << "  " << operation << ": " << (selects.empty() ? "nothing" : join(selects, "; ")) << "\n";
    }
    std::string header = formatText("  %-72s %-14s", "measure, by the NEs stored", "against");
    for (const size_t stored : figures.stored) header += formatText(" %20d", stored);
    std::cout << header << formatText(" %7s %7s\n", "growth", "its");

    for (const Row& row : figures.rows) {
        std::string line = formatText("  %-72s %-14s", row.name, row.against);
        double worst = 0;
        for (size_t at = 0; at <= last; ++at) {
            const auto cell = row.cells.find(at);
            if (cell == row.cells.end()) {
                line += formatText(" %20s", "");
                continue;
            }
            const double ratio = cell->second.reference ? cell->second.cost / cell->second.reference : 0;
            line += formatText(" %12s %s", formatCost(cell->second.cost, row.unit),
                               ratio ? formatText("×%-6.2f", ratio) : std::string(7, ' '));
            if (!row.targetAtLargest || at == last) worst = std::max(worst, ratio);
        }
        std::vector<std::string> verdicts;
        const bool grew = row.cells.contains(0) && row.cells.contains(last) && last > 0;
        const double growth = grew ? row.cells.at(last).cost / row.cells.at(0).cost : 0;
        const double referenceGrowth =
            grew && row.cells.at(0).reference ? row.cells.at(last).reference / row.cells.at(0).reference : 0;
        line += grew ? formatText(" %7.2f", growth) : std::string(8, ' ');
        line += referenceGrowth ? formatText(" %7.2f", referenceGrowth) : std::string(8, ' ');
        if (row.target && worst > 0) verdicts.push_back(verdict("ratio", *row.target, worst));
        if (row.flat && grew && row.flatBeyondReference && referenceGrowth) {
            verdicts.push_back(
                verdict("growth beyond its floor's", kGrowthTarget, growth / std::max(1.0, referenceGrowth)));
        } else if (row.flat && grew) {
            verdicts.push_back(verdict("growth", kGrowthTarget, growth));
        }
        std::cout << line << "  " << join(verdicts, ", ") << "\n";
    }
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
    return items;
}

std::vector<size_t> numbersOf(const std::string& list) {
    std::vector<size_t> numbers;
    for (const std::string& each : split(list)) numbers.push_back(std::stoul(each));
    return numbers;
}

Options parse(int argc, char** argv) {
    Options options;
    std::string databases = std::getenv("KIV_TEST_PG_HOST") ? "sqlite,postgresql" : "sqlite";
    for (int at = 1; at < argc; ++at) {
        const std::string option = argv[at];
        const auto value = [&] {
            if (at + 1 == argc) throw std::invalid_argument(option + " needs a value");
            return std::string(argv[++at]);
        };
        if (option == "--quick") {
            options.scales = {1'000, 10'000, 50'000};
            options.probe = 1'000;
            options.syncChanges = 10'000;
            options.queries = 100;
        } else if (option == "--scales") {
            options.scales = numbersOf(value());
        } else if (option == "--probe") {
            options.probe = numbersOf(value()).at(0);
            if (options.probe < 2) throw std::invalid_argument("--probe needs two objects at least, for a link");
        } else if (option == "--databases") {
            databases = value();
        } else if (option == "--only") {
            for (const std::string& part : split(value())) {
                if (std::ranges::find(kParts, part) == std::end(kParts)) throw std::invalid_argument("no part " + part);
                options.only.insert(part);
            }
        } else {
            throw std::invalid_argument(
                "usage: kiv_bench [--quick] [--scales N,N,...] [--probe N] [--databases sqlite,postgresql] "
                "[--only writes,filters,pages,sync,kivd,whole]");
        }
    }
    for (const std::string& name : split(databases)) {
        if (name != "sqlite" && name != "postgresql") throw std::invalid_argument("no database " + name);
        options.databases.push_back(name == "sqlite" ? SAClient_t::kSqlite : SAClient_t::kPostgreSql);
    }
    return options;
}

}  // namespace
}  // namespace Oxelkiv::bench

int main(int argc, char** argv) {
    using namespace Oxelkiv;
    try {
        const bench::Options options = bench::parse(argc, argv);
        test::enterNetworkNamespace();  // kivd's UDP port stays apart from any other kivd on the machine
        std::signal(SIGPIPE, SIG_IGN);
        Oxeldov::initMarshalling();
        std::vector<bench::Figures> all;
        for (const SAClient_t client : options.databases) all.push_back(bench::measure(client, options));
        for (const bench::Figures& figures : all) bench::report(figures);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::cerr << "kiv_bench: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
}
