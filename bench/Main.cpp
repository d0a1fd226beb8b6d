// kiv_bench: measures the service at growing numbers of stored NEs against the least that storing them costs, and
// prints how far each figure is from its target. scripts/bench builds and runs it; --help lists the options.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "bench/Floor.h"
#include "bench/Requests.h"
#include "platform/container/OxelServiceEx.h"
#include "platform/util/Text.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/Namespace.h"

namespace Oxelkiv::bench {
namespace {

using Json = nlohmann::json;
using Costs = std::vector<std::pair<std::string, double>>;

constexpr size_t kBatch = 200;
constexpr size_t kMaxImport = 200;  ///< the most NEs that one import takes

struct Options {
    std::vector<size_t> scales = {10'000, 100'000, 1'000'000};
    size_t probe = 10'000;     ///< objects per measure of each kind of change at each scale
    size_t bigBatch = 20'000;  ///< the batch compared with one of kBatch
    std::vector<SAClient_t> databases;
};

/// What one database gave: an entry per scale, except for the batch comparison made at the first.
struct Figures {
    std::string database;
    std::string floorRows;
    size_t bigBatchSize = 0;
    std::vector<size_t> stored;
    std::vector<double> create, floor, socketCreate, startUp, inProcessStartUp, bareRead;
    std::vector<int64_t> resident;
    std::vector<Costs> probes;
    Costs smallBatch, bigBatch;
};

void progress(const std::string& line) {
    std::cerr << line << std::endl;
}

std::vector<int64_t> takeNumbers(int64_t& next, size_t count) {
    std::vector<int64_t> numbers(count);
    for (int64_t& number : numbers) number = next++;
    return numbers;
}

/// Each kind of change and query, on `count` new NEs and links, in batches of `batch`; an import only up to its limit.
/// Leaves the NEs as it found them: imported ones are deleted afterwards, without measuring.
Costs probe(Service& service, test::TestDatabase& database, size_t batch, size_t count, int64_t& next) {
    const RequestMaker make(batch);
    const std::vector<int64_t> numbers = takeNumbers(next, count);
    Costs costs;
    const auto measure = [&](const char* what, const std::vector<Request>& requests) {
        costs.emplace_back(what, secondsPerObject(service, requests));
    };
    measure("create NEs", make.createNEs(numbers, "A"));
    measure("look up NEs by DN", make.lookUpNEs(numbers));
    measure("rename NEs", make.renameNEs(numbers));
    measure("move NEs", make.moveNEs(numbers, "B"));
    measure("create links", make.createLinks(numbers));
    measure("delete links", make.deleteLinks(numbers));
    measure("delete NEs", make.deleteNEs(numbers));
    if (batch > kMaxImport) return costs;
    measure("import NEs", make.importNEs(takeNumbers(next, count), "A"));

    Json imported = Json::array();
    for (const std::string& dn : database.rows("select dn from tbl_ne where label like 'i%'")) {
        imported.push_back({{"dn", dn}});
    }
    secondsPerObject(service, {{"NEMgr/DeleteNESeq",
                                Json{{"token", {{"user", "bench"}, {"service", true}}}, {"nes", imported}}.dump(),
                                imported.size()}});
    return costs;
}

/// Reads every column of every row of the NE table, as the start of the service must at least do.
double bareRead(const DatabaseServer& server) {
    SAConnection conn(server);
    const auto started = std::chrono::steady_clock::now();
    SACommand query(conn, "select * from tbl_ne");
    query.ExecuteStreamed();
    size_t bytes = 0;
    while (query.FetchNext()) {
        for (int column = 0; column < query.columnCount(); ++column) bytes += query.view(column).size();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    return bytes ? spent.count() : 0;
}

std::string floorSchema() {
    return "floor_" + std::to_string(getpid());
}

/// A database of its own for the floor, beside the service's.
DatabaseServer floorDatabase(test::TestDatabase& service, const test::TempRoot& root) {
    DatabaseServer floor = service.server();
    if (floor.clientType == SAClient_t::kSqlite) {
        floor.address = root.path() / "data/floor.db";
    } else {
        service.execute("create schema " + floorSchema());
        floor.address += " options=-csearch_path=" + floorSchema();
    }
    return floor;
}

/// Starts a kivd on the installation, which no other service may have open, and notes how long that took and how much
/// memory it then holds. On SQLite it also measures creating `count` NEs through the socket, and deletes them again.
void measureKivd(const test::TempRoot& root, SAClient_t client, size_t count, int64_t& next, Figures& figures) {
    Socket kivd(root.path());
    figures.startUp.push_back(kivd.startUp().count());
    figures.resident.push_back(kivd.residentBytes());
    if (client != SAClient_t::kSqlite) return;
    const RequestMaker make(kBatch);
    const std::vector<int64_t> numbers = takeNumbers(next, count);
    figures.socketCreate.push_back(secondsPerObject(kivd, make.createNEs(numbers, "A")));
    secondsPerObject(kivd, make.deleteNEs(numbers));
}

Figures measure(SAClient_t client, const Options& options) {
    test::TempRoot root;
    test::TestDatabase database(root, client);
    Figures figures{client == SAClient_t::kSqlite ? "SQLite" : "PostgreSQL"};
    InProcess service;
    service.start();
    secondsPerObject(service, {{"SNMgr/CreateSubnetSeq",
                                R"({"subnets": [{"dn": "A", "label": "A", "type": 1, "parent_sn": "/", "owner": "b"},
                                                {"dn": "B", "label": "B", "type": 1, "parent_sn": "/", "owner": "b"}]})",
                                2}});
    const RequestMaker make(kBatch);
    int64_t next = 0;
    secondsPerObject(service, make.createNEs(takeNumbers(next, 1), "A"));
    Floor floor(database.conn(), RequestMaker::neDN(0), floorDatabase(database, root));
    figures.floorRows = floor.describe();
    figures.bigBatchSize = options.bigBatch;

    for (const size_t scale : options.scales) {
        const size_t stored = database.count("tbl_ne");
        progress(formatText("%s: filling %d NEs", figures.database, scale));
        figures.stored.push_back(std::max(scale, stored));
        figures.create.push_back(
            secondsPerObject(service, make.createNEs(takeNumbers(next, scale > stored ? scale - stored : 0), "A")));
        figures.floor.push_back(floor.fillTo(figures.stored.back(), kBatch));

        if (figures.probes.empty()) {
            progress(formatText("%s: batches of %d and of %d", figures.database, kBatch, options.bigBatch));
            figures.smallBatch = probe(service, database, kBatch, options.bigBatch, next);
            figures.bigBatch = probe(service, database, options.bigBatch, options.bigBatch, next);
        }
        progress(formatText("%s: changes at %d NEs", figures.database, scale));
        figures.probes.push_back(probe(service, database, kBatch, options.probe, next));
        service.stop();

        progress(formatText("%s: kivd at %d NEs", figures.database, scale));
        measureKivd(root, client, options.probe, next, figures);
        figures.bareRead.push_back(bareRead(database.server()));
        figures.inProcessStartUp.push_back(service.start().count());
    }
    service.stop();
    if (client == SAClient_t::kPostgreSql) database.execute("drop schema " + floorSchema() + " cascade");
    return figures;
}

// ---- The report

/// A measure with its figures and its ratio; without a target it is there for comparison only.
void line(const std::string& measure, const std::string& figures, double ratio, std::optional<double> target) {
    const std::string verdict =
        target ? formatText("(at most %g: %s)", *target, ratio <= *target ? "holds" : "MISSED") : "";
    std::cout << formatText("  %-54s %-44s %6.2f  %s\n", measure, figures, ratio, verdict);
}

std::string micros(double seconds) {
    return formatText("%.1f µs", seconds * 1e6);
}

void report(const Figures& figures) {
    const size_t last = figures.stored.size() - 1;
    std::cout << formatText("\n%s. The floor stores per NE: %s.\n", figures.database, figures.floorRows);
    const double createTarget = figures.database == "SQLite" ? 4 : 1.5;
    for (size_t at = 0; at <= last; ++at) {
        line(formatText("create NEs, batches of %d, up to %d stored", kBatch, figures.stored[at]),
             formatText("%s/NE, floor %s/NE", micros(figures.create[at]), micros(figures.floor[at])),
             figures.create[at] / figures.floor[at], createTarget);
    }
    for (size_t at = 0; at < figures.socketCreate.size(); ++at) {
        line(formatText("the same through the socket, at %d stored", figures.stored[at]),
             formatText("%s/NE, floor %s/NE", micros(figures.socketCreate[at]), micros(figures.floor[at])),
             figures.socketCreate[at] / figures.floor[at], 12);
    }
    for (size_t kind = 0; kind < figures.probes[0].size(); ++kind) {
        const double small = figures.probes[0][kind].second, large = figures.probes[last][kind].second;
        line(formatText("%s, %d stored against %d", figures.probes[0][kind].first, figures.stored[last],
                        figures.stored[0]),
             formatText("%s against %s", micros(large), micros(small)), large / small, 2);
    }
    for (size_t kind = 0; kind < figures.bigBatch.size(); ++kind) {
        const double small = figures.smallBatch[kind].second, big = figures.bigBatch[kind].second;
        line(formatText("%s, a batch of %d against %d", figures.bigBatch[kind].first, figures.bigBatchSize, kBatch),
             formatText("%s against %s", micros(big), micros(small)), big / small, 1.5);
    }
    // The targets of the start and of the memory are for the largest number of NEs, which dwarfs what an empty
    // service needs.
    for (size_t at = 0; at <= last; ++at) {
        line(formatText("start of kivd at %d NEs, against a bare read", figures.stored[at]),
             formatText("%.2f s against %.2f s (in-process %.2f s)", figures.startUp[at], figures.bareRead[at],
                        figures.inProcessStartUp[at]),
             figures.startUp[at] / figures.bareRead[at], at == last ? std::optional(12.0) : std::nullopt);
    }
    for (size_t at = 0; at <= last; ++at) {
        const double perNE = double(figures.resident[at]) / figures.stored[at];
        line(formatText("resident memory of kivd at %d NEs, KiB per NE", figures.stored[at]),
             formatText("%.0f MiB, %.0f bytes per NE", figures.resident[at] / 1048576.0, perNE), perNE / 1024,
             at == last ? std::optional(1.0) : std::nullopt);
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
            options.probe = 2'000;
        } else if (option == "--scales") {
            options.scales = numbersOf(value());
        } else if (option == "--probe") {
            options.probe = numbersOf(value()).at(0);
        } else if (option == "--databases") {
            databases = value();
        } else {
            throw std::invalid_argument(
                "usage: kiv_bench [--quick] [--scales N,N,...] [--probe N] [--databases sqlite,postgresql]");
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
