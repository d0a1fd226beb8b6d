#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "host/remote/Operation.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

/// Stores `count` NEs numbered from 1, in batches.
template <class Service>
void storeNEs(Service& service, int count) {
    constexpr int kBatch = 1000;
    for (int first = 1; first <= count; first += kBatch) {
        std::vector<Json> nes;
        for (int i = first; i < std::min(first + kBatch, count + 1); ++i) {
            nes.push_back(newNE(formatText("NE=%d", i), "/", {{"memo", "a memo"}, {"location", "a rack"}}));
        }
        ASSERT_EQ(service.createNEs(nes), "0");
    }
}

/// The answer of a query with pages with the number of its handle, which each process counts on its own, as 0 or 1.
std::string withHandleSeen(std::string answer) {
    for (const std::string_view name : {R"("handle":)", R"("iterator":)"}) {
        const size_t found = answer.rfind(name);
        if (found == std::string::npos) continue;
        const size_t handle = found + name.size();
        answer.replace(handle, answer.find_first_of(",}", handle) - handle, answer[handle] == '0' ? "0" : "1");
    }
    return answer;
}

/// The arguments of a query, where a handle of -1 becomes that of the first 100 NEs, opened with `post`.
Json withHandleOpened(Json arguments, const std::function<std::string(const std::string&, const std::string&)>& post) {
    if (arguments.value("handle", 0) == -1) {
        arguments["handle"] = Json::parse(post("/NEMgr/QueryNE", R"({"count": 100})"))["handle"];
    }
    return arguments;
}

/// Where two texts first differ, or their common length.
size_t firstDifference(std::string_view one, std::string_view other) {
    return std::ranges::mismatch(one, other).in1 - one.begin();
}

class AnswerInPiecesTest : public ServiceTest {};
KIV_ON_BOTH_DATABASES(AnswerInPiecesTest);

TEST_P(AnswerInPiecesTest, AnAnswerInPiecesIsWhatOneCallGives) {
    storeNEs(*this, 2'500);
    const std::pair<std::string, Json> cases[] = {
        {"/NEMgr/QueryNE", {{"count", 5'000}}},                        // every column, read from the tables
        {"/NEMgr/QueryNE", {{"count", 1'000}}},                        // as many rows as a piece holds: whole
        {"/NEMgr/QueryNE", {{"count", 1'001}}},                        // one more: in pieces
        {"/NEMgr/QueryNE", {{"count", 2'100}, {"attrs", {"label"}}}},  // from the caches, with a handle left
        {"/NEMgr/QueryNE", {{"count", 3'000}, {"filter", "location = 'a rack'"}}},  // a filter that the last misses
        {"/SNMgr/QuerySubnet", {{"count", 3'000}}},
        {"/NEMgr/QueryNENext", {{"count", 2'000}, {"handle", -1}}},  // the handle, which comes first, is left
        {"/NEMgr/QueryNENext", {{"count", 3'000}, {"handle", -1}}},  // and is not
        // The page's size comes back first; the secrets are encrypted under the client's key.
        {"/SnmpMgr/QueryDevSnmpInfo", {{"count", 3'000}, {"key", m_root.encryptForService("0123456789abcdef")}}},
    };
    const auto inProcess = [](const std::string& path, const std::string& body) {
        return findOperation(path)->invoke(body);
    };
    std::vector<std::string> inOneCall;
    for (const auto& [path, arguments] : cases) {
        inOneCall.push_back(withHandleSeen(inProcess(path, withHandleOpened(arguments, inProcess).dump())));
    }
    stop();

    Daemon daemon(m_root.path());
    const auto throughKivd = [&](const std::string& path, const std::string& body) {
        return daemon.post(path, body).body;
    };
    for (size_t at = 0; at < std::size(cases); ++at) {
        const auto& [path, arguments] = cases[at];
        const std::string answer = withHandleSeen(throughKivd(path, withHandleOpened(arguments, throughKivd).dump()));
        EXPECT_TRUE(answer == inOneCall[at])
            << path << " " << arguments << " differs from byte " << firstDifference(answer, inOneCall[at]) << " of "
            << inOneCall[at].size() << ": " << answer.substr(0, 200);
        // It came in pieces, unless it asks for no more rows than a piece holds or has fewer.
        const bool inPieces = path != "/SNMgr/QuerySubnet" && arguments["count"] != 1'000;
        const std::string body = withHandleOpened(arguments, throughKivd).dump();
        const std::string reply = daemon.exchangeRaw(formatText("POST %s HTTP/1.1\r\nConnection: close\r\n"
                                                                "Content-Length: %d\r\n\r\n",
                                                                path, body.size()),
                                                     body);
        const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
        EXPECT_EQ(head.find("Transfer-Encoding: chunked") != std::string::npos, inPieces)
            << path << " " << arguments << ": " << reply.substr(0, 300);
    }
}

/// The queries whose answers grow with the inventory or with what the request names, and come in pieces beyond one.
TEST_P(AnswerInPiecesTest, AnAnswerThatGrowsIsInPiecesWhatOneCallGives) {
    constexpr int kNEs = 4'500;  // more than a piece of DNs holds
    storeNEs(*this, kNEs);
    ASSERT_EQ(createNEs({newContainer("rack")}), "0");
    std::vector<Json> cards;
    for (int i = 0; i < 1'200; ++i) cards.push_back(newChildNE(formatText("card%d", i), "rack"));
    ASSERT_EQ(createNEs(cards), "0");
    const int32_t created = syncTimer();
    Json relations;
    for (int i = 1; i <= 1'100; ++i) {
        relations.push_back({{"first_dn", formatText("NE=%d", i)}, {"second_dn", "rack"}, {"type", "t"}});
    }
    ASSERT_EQ(outcomeOf(call("NEMgr/AddNERelation", {{"relations", relations}})), "0");
    ASSERT_EQ(modifyNE("NE=5", {{"label", "five"}}), "0");
    ASSERT_EQ(deleteNEs({"NE=6"}), "0");
    struct Case {
        std::string path;
        Json arguments;
        bool inPieces = true;
    };
    const Case cases[] = {
        // A DN named again is answered again; one that names nothing has no record.
        {"/SNMgr/GetNEBySubnet", {{"dns", {"/", "nowhere", "/"}}, {"policy", 0}}},
        {"/SNMgr/GetNEBySubnet", {{"dns", {"nowhere"}}, {"policy", 1}}, false},
        {"/NEMgr/GetNEByParentNE", {{"dns", {"rack", "NE=1", "rack"}}, {"policy", 1}}},
        {"/NEMgr/GetNEDNByParentNE", {{"dns", {"rack", "nowhere", "rack"}}, {"policy", 0}}},
        {"/SNMgr/QueryRelationByDN", {{"dns", {"/", "card7"}}, {"level", -2}}},
        {"/NEMgr/QueryNERelation", {{"condition", ""}}},
        {"/NEMgr/SyncData", {{"timer", 0}}},
        {"/NEMgr/SyncData", {{"timer", created}, {"attrs", {"label"}}}, false},
        {"/NEMgr/CompareAllData", {{"dns", {"NE=1", "gone", "NE=6"}}, {"type", 301}}},
        {"/NEMgr/CompareAllData", {{"dns", {"NE=1", "gone"}}, {"type", 7}}, false},  // a type that nothing has
    };
    const auto inProcess = [](const std::string& path, const Json& arguments) {
        return findOperation(path)->invoke(arguments.dump());
    };
    std::vector<std::string> inOneCall;
    for (const Case& each : cases) inOneCall.push_back(inProcess(each.path, each.arguments));
    stop();

    Daemon daemon(m_root.path());
    for (size_t at = 0; at < std::size(cases); ++at) {
        const auto& [path, arguments, inPieces] = cases[at];
        const std::string body = arguments.dump();
        const std::string reply = daemon.exchangeRaw(formatText("POST %s HTTP/1.1\r\nConnection: close\r\n"
                                                                "Content-Length: %d\r\n\r\n",
                                                                path, body.size()),
                                                     body);
        const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
        EXPECT_EQ(head.find("Transfer-Encoding: chunked") != std::string::npos, inPieces) << path << " " << arguments;
        const std::string answer = daemon.post(path, body).body;
        const size_t differs = firstDifference(answer, inOneCall[at]);
        EXPECT_TRUE(answer == inOneCall[at]) << path << " " << arguments << " differs from byte " << differs << " of "
                                             << inOneCall[at].size() << ": " << answer.substr(differs, 200);
    }
}

class AnswerMemoryTest : public InstallationTest {};
INSTANTIATE_TEST_SUITE_P(, AnswerMemoryTest, testing::Values(SAClient_t::kSqlite), databaseName);

/// The sanitizers bring their own allocator, so memory is measured only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

/// What a test's clients may make a kivd hold, besides what it held while idle: the room of its answers.
constexpr int64_t kMostHeldForAnswers = int64_t(256) << 20;
/// What it may keep once they have gone.
constexpr int64_t kMostKeptAfterAnswers = int64_t(32) << 20;

/// How far the kivd's resident memory stays above `idle` once it has had a few seconds to give back what it can.
int64_t keptAbove(const Daemon& daemon, int64_t idle) {
    int64_t kept = 0;
    for (int i = 0; i < 100 && kMeasuresMemory && (kept = daemon.statusBytes("VmRSS") - idle) > kMostKeptAfterAnswers;
         ++i) {
        std::this_thread::sleep_for(100ms);
    }
    return kept;
}

TEST_P(AnswerMemoryTest, WholeTablesAnsweredAtOnceHoldOnlyTheRoomOfAnswersAndGiveItBack) {
    constexpr int kNEs = 20'000;
    constexpr int kClients = 32;
    const std::string body = R"({"count": 100000})";
    Daemon daemon(m_root.path());
    storeNEs(daemon, kNEs);
    // Once, so that what the first whole answer leaves to the allocator counts as idle.
    EXPECT_EQ(Json::parse(daemon.post("/NEMgr/QueryNE", body).body)["nes"].size(), kNEs + 1);
    const int64_t idle = daemon.statusBytes("VmRSS");

    // Half of them read their answers at once.
    std::vector<std::future<size_t>> readers;
    for (int i = 0; i < kClients / 2; ++i) {
        readers.push_back(std::async(
            std::launch::async, [&] { return Json::parse(daemon.post("/NEMgr/QueryNE", body).body)["nes"].size(); }));
    }
    for (auto& reader : readers) EXPECT_EQ(reader.get(), kNEs + 1);
    const int64_t keptAfterReaders = keptAbove(daemon, idle);
    std::cout << "kept after " << kClients / 2 << " clients that read at once: " << (keptAfterReaders >> 20)
              << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(keptAfterReaders, kMostKeptAfterAnswers);
    }

    const std::string request =
        formatText("POST /NEMgr/QueryNE HTTP/1.1\r\nContent-Length: %d\r\n\r\n", body.size()) + body;
    std::ofstream(formatText("/proc/%d/clear_refs", daemon.pid())) << "5";  // the peak starts again from here
    std::vector<FileDescriptor> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(daemon.connect());
        ASSERT_EQ(::send(clients.back().get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    // A no-op is answered beside them, and then again once they have all been served as far as they read.
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    const int64_t held = daemon.statusBytes("VmHWM") - idle;
    std::cout << "held beside " << kClients << " clients that never read: " << (held >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(held, kMostHeldForAnswers);
    }

    clients.clear();
    // What they held goes back to the system; the answers of those that waited for room end as they go.
    const int64_t kept = keptAbove(daemon, idle);
    std::cout << "kept after they left: " << (kept >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(kept, kMostKeptAfterAnswers);
    }
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
}

/// How far the kivd's resident memory is above `idle` once it has stayed within `bound` for a while, or after a few
/// seconds, before any answer that it holds for a client that does not read is given up.
int64_t settledAbove(const Daemon& daemon, int64_t idle, int64_t bound) {
    int64_t held = 0;
    for (int within = 0, i = 0; within < 5 && i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        within = (held = daemon.statusBytes("VmRSS") - idle) <= bound ? within + 1 : 0;
    }
    return held;
}

/// How far the kivd's peak of resident memory rises above `idle` from now on, until it is read.
class PeakAbove {
public:
    PeakAbove(const Daemon& daemon, int64_t idle) : m_daemon(daemon), m_idle(idle) {
        std::ofstream(formatText("/proc/%d/clear_refs", daemon.pid())) << "5";
    }
    int64_t bytes() const { return m_daemon.statusBytes("VmHWM") - m_idle; }

private:
    const Daemon& m_daemon;
    const int64_t m_idle;
};

TEST_P(AnswerMemoryTest, LargeAnswersBuiltWholeWaitForRoomAndTheirTurnBesideClientsThatNeverRead) {
    // Under the sanitizers, where each answer is slow to build and memory is not measured, fewer than the room holds.
    constexpr int kNEs = kMeasuresMemory ? 40'000 : 2'000;
    constexpr int kClients = kMeasuresMemory ? 32 : 8;
    constexpr int kReaders = 4;
    // Every NE whole, some 950 bytes each.
    const std::string body = R"({"dns": ["/"], "policy": 0})";
    Daemon daemon(m_root.path());
    storeNEs(daemon, kNEs);
    const std::string inOneCall = daemon.post("/SNMgr/GetNEBySubnet", body).body;
    ASSERT_EQ(Json::parse(inOneCall)["found"][0]["nes"].size(), kNEs + 1);  // and the local manager
    const int64_t idle = daemon.statusBytes("VmRSS");
    // What building one such answer holds at its peak, its records and the answer besides.
    const PeakAbove oneBuild(daemon, idle);
    EXPECT_TRUE(daemon.post("/SNMgr/GetNEBySubnet", body).body == inOneCall);
    const int64_t built = oneBuild.bytes();
    std::cout << "one answer built whole holds " << (built >> 20) << " MiB at its peak\n";

    const PeakAbove peak(daemon, idle);
    const std::string request =
        formatText("POST /SNMgr/GetNEBySubnet HTTP/1.1\r\nContent-Length: %d\r\n\r\n", body.size()) + body;
    std::vector<FileDescriptor> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(daemon.connect());
        ASSERT_EQ(::send(clients.back().get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    // Those that read wait for room where the others fill it, and once the others have gone they have the answer of one
    // call, built again.
    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(
            std::async(std::launch::async, [&] { return daemon.post("/SNMgr/GetNEBySubnet", body).body; }));
    }
    if (int64_t(inOneCall.size()) * kClients > kMostHeldForAnswers) {
        EXPECT_EQ(readers[0].wait_for(500ms), std::future_status::timeout);
    }
    // A no-op is answered beside them, and so is a small answer of the same kind, in its turn.
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    EXPECT_EQ(daemon.call("NEMgr/GetNEByParentNE", {{"dns", {"NE=1"}}, {"policy", 0}})["result"], 0);
    // The answers that they hold, what the requests that wait hold besides, and the few that are being built.
    constexpr int64_t kMostHeld = kMostHeldForAnswers + kMostKeptAfterAnswers;
    const int64_t held = settledAbove(daemon, idle, kMostHeld);
    const int64_t highest = peak.bytes();
    std::cout << "held beside " << kClients << " clients that never read: " << (held >> 20) << " MiB, at most "
              << (highest >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(held, kMostHeld);
        EXPECT_LE(highest, kMostHeld + 3 * built);
    }

    clients.clear();
    for (auto& reader : readers) EXPECT_TRUE(reader.get() == inOneCall);
    const int64_t kept = keptAbove(daemon, idle);
    std::cout << "kept after they left: " << (kept >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(kept, kMostKeptAfterAnswers);
    }
}

}  // namespace
}  // namespace Oxelkiv::test
