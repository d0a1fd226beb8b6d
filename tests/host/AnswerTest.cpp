#include <gmock/gmock.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "host/remote/Operation.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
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

/// A request on a connection of its own, which ends after the answer; the client reads it with `readAnswer`.
FileDescriptor sendRequest(const Daemon& daemon, const std::string& path, const std::string& body) {
    FileDescriptor connection = daemon.connect();
    const std::string request =
        formatText("POST %s HTTP/1.1\r\nConnection: close\r\nContent-Length: %d\r\n\r\n", path, body.size()) + body;
    EXPECT_EQ(::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    return connection;
}

/// Reads up to `most` bytes of what comes.
std::string readSome(const FileDescriptor& connection, size_t most) {
    std::string reply;
    char bytes[65536];
    for (ssize_t count; reply.size() < most &&
                        (count = ::read(connection.get(), bytes, std::min(sizeof bytes, most - reply.size()))) > 0;) {
        reply.append(bytes, count);
    }
    return reply;
}

/// The body of the answer that comes, after what `readSome` took of it, without its chunks once it is all there.
std::string readAnswer(const FileDescriptor& connection, std::string begun = {}) {
    std::string reply = std::move(begun) + readSome(connection, std::string::npos);
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    if (reply.substr(0, end).find("Transfer-Encoding: chunked") == std::string::npos) return reply.substr(end + 4);
    std::string body;
    for (size_t at = end + 4;;) {
        const size_t line = reply.find("\r\n", at);
        if (line == std::string::npos) return "cut: " + body.substr(0, 100);
        const size_t size = std::stoul(reply.substr(at, line - at), nullptr, 16);
        if (size == 0) return body;
        body.append(reply, line + 2, size);
        at = line + 2 + size + 2;
    }
}

/// The NEs of the bench's numbering that an answer holds, counted without building its JSON: a test that parses many
/// large answers at once would hold far more than the kivd it measures.
size_t numberedNEsIn(std::string_view answer) {
    size_t nes = 0;
    for (size_t at = 0; (at = answer.find(R"({"dn":"NE=)", at)) != std::string_view::npos; ++at) ++nes;
    return nes;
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
    constexpr int kNEs = 16'500;  // more than a piece of DNs holds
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

/// A change waits for no more than the piece being built, and the pieces built after it show it; a client that follows
/// the timer of `SyncData` hears of what changed while its answer went out.
TEST_P(AnswerInPiecesTest, ChangesGoOnBetweenThePiecesOfAnAnswer) {
    constexpr int kNEs = 5'000;
    const int32_t before = syncTimer();
    storeNEs(*this, kNEs);
    stop();
    Daemon daemon(m_root.path());
    const FileDescriptor nes = sendRequest(daemon, "/SNMgr/GetNEBySubnet", R"({"dns": ["/"], "policy": 0})");
    const FileDescriptor changes = sendRequest(daemon, "/NEMgr/SyncData", formatText(R"({"timer": %d})", before));
    // Each has begun, and neither has been read beyond its first piece.
    std::string nesBegun = readSome(nes, 1'000);
    std::string changesBegun = readSome(changes, 100);
    EXPECT_THAT(nesBegun, testing::StartsWith("HTTP/1.1 200 OK"));
    EXPECT_THAT(changesBegun, testing::StartsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(daemon.modifyNE(formatText("NE=%d", kNEs), {{"label", "changed"}}), "0");
    ASSERT_EQ(daemon.createNEs({newNE("late")}), "0");

    const Json found = Json::parse(readAnswer(nes, std::move(nesBegun)))["found"][0]["nes"];
    ASSERT_EQ(found.size(), kNEs + 1);  // and the local manager
    EXPECT_EQ(found.back()["label"], "changed");
    const Json answer = Json::parse(readAnswer(changes, std::move(changesBegun)));
    ASSERT_EQ(answer["result"], 0);
    EXPECT_EQ(answer["changes"]["createdNEs"].size(), kNEs);
    const Json next = daemon.call("NEMgr/SyncData", {{"timer", answer["timer"]}});
    ASSERT_EQ(next["result"], 0);
    EXPECT_THAT(next["changes"]["createdNEs"], testing::Contains("late"));
    EXPECT_THAT(next["changes"]["changedNEs"], testing::Contains(formatText("NE=%d", kNEs)));
}

/// A trim that takes the journal past the client's timer while the pieces of its SyncData go out gives the answer up,
/// rather than let it end short of what the client missed.
TEST_P(AnswerInPiecesTest, ASyncDataWhoseJournalIsTrimmedWhileItGoesOutIsGivenUp) {
    const int32_t before = syncTimer();
    storeNEs(*this, 17'000);  // in 17 changes, more DNs than a piece holds
    Answer answer = findOperation("/NEMgr/SyncData")->invokeInPieces(formatText(R"({"timer": %d})", before));
    ASSERT_TRUE(answer.next);
    // A step of the journal's trim: the rows of its oldest timers go, and its least timer rises past the client's.
    ASSERT_EQ(CDBManagerSync::Instance()->clearSyncData(KIVUtils::getMinSyncTimer(), before + 3), 0);
    KIVUtils::setMinSyncTimer(before + 3);
    std::string piece;
    EXPECT_THROW(while (answer.next(piece)){}, std::runtime_error);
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
    EXPECT_EQ(numberedNEsIn(daemon.post("/NEMgr/QueryNE", body).body), kNEs);
    const int64_t idle = daemon.statusBytes("VmRSS");

    // Half of them read their answers at once.
    std::vector<std::future<size_t>> readers;
    for (int i = 0; i < kClients / 2; ++i) {
        readers.push_back(
            std::async(std::launch::async, [&] { return numberedNEsIn(daemon.post("/NEMgr/QueryNE", body).body); }));
    }
    for (auto& reader : readers) EXPECT_EQ(reader.get(), kNEs);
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

/// What a kivd holds beside clients that never read an answer in pieces: a piece each, the pieces being built and
/// what the database and the heaps of the threads keep of them.
constexpr int64_t kMostHeldForPieces = int64_t(128) << 20;

TEST_P(AnswerMemoryTest, LargeAnswersGoOutInPiecesBesideClientsThatNeverReadAndHoldUpNobody) {
    // Under the sanitizers, where each piece is slow to build and memory is not measured, fewer.
    constexpr int kNEs = kMeasuresMemory ? 40'000 : 2'000;
    constexpr int kClients = kMeasuresMemory ? 32 : 8;
    constexpr int kReaders = 4;
    // Every NE whole, some 950 bytes each.
    const std::string body = R"({"dns": ["/"], "policy": 0})";
    Daemon daemon(m_root.path());
    storeNEs(daemon, kNEs);
    const std::string alone = daemon.post("/SNMgr/GetNEBySubnet", body).body;
    ASSERT_EQ(Json::parse(alone)["found"][0]["nes"].size(), kNEs + 1);  // and the local manager
    const int64_t idle = daemon.statusBytes("VmRSS");

    const PeakAbove peak(daemon, idle);
    std::vector<FileDescriptor> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(sendRequest(daemon, "/SNMgr/GetNEBySubnet", body));
    // Those that read have the whole answer while the others hold theirs, and so do other queries and changes.
    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(
            std::async(std::launch::async, [&] { return daemon.post("/SNMgr/GetNEBySubnet", body).body; }));
    }
    for (auto& reader : readers) EXPECT_TRUE(reader.get() == alone);
    const HttpAnswer everyNE = daemon.post("/NEMgr/QueryNE", R"({"count": 1000000})");
    EXPECT_EQ(everyNE.status, 200);
    EXPECT_EQ(Json::parse(everyNE.body)["nes"].size(), kNEs + 1);
    EXPECT_EQ(daemon.call("NEMgr/GetNEByParentNE", {{"dns", {"NE=1"}}, {"policy", 0}})["result"], 0);
    EXPECT_EQ(daemon.modifyNE("NE=2", {{"memo", "A MEMO"}}), "0");  // of the same length
    const int64_t highest = peak.bytes();
    std::cout << "held beside " << kClients << " clients that never read: at most " << (highest >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(highest, kMostHeldForPieces);
    }

    // They were held, not given up: once they read, each has its answer whole.
    std::vector<std::future<std::string>> late;
    for (const FileDescriptor& client : clients) {
        late.push_back(std::async(std::launch::async, [&] { return readAnswer(client); }));
    }
    for (auto& answer : late) {
        const std::string got = answer.get();
        EXPECT_EQ(got.size(), alone.size());
        EXPECT_EQ(numberedNEsIn(got), kNEs);
    }
    clients.clear();
    const int64_t kept = keptAbove(daemon, idle);
    std::cout << "kept after they left: " << (kept >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(kept, kMostKeptAfterAnswers);
    }
}

/// A DN named many times is answered as often, in pieces, without holding its answer or its records whole.
TEST_P(AnswerMemoryTest, ADNNamedManyTimesIsAnsweredAsOftenInPieces) {
    constexpr int kNEs = kMeasuresMemory ? 4'000 : 500;
    constexpr int kTimes = 50;
    Daemon daemon(m_root.path());
    storeNEs(daemon, kNEs);
    for (const auto& [path, policy] : {std::pair("/SNMgr/GetNEBySubnet", 0), {"/NEMgr/GetNEByParentNE", 1}}) {
        const std::string once = daemon.post(path, Json{{"dns", {"/"}}, {"policy", policy}}.dump()).body;
        constexpr std::string_view kBefore = R"({"result":0,"found":[)";
        constexpr std::string_view kAfter = "]}\n";
        ASSERT_TRUE(once.starts_with(kBefore) && once.ends_with(kAfter)) << once.substr(0, 200);
        const std::string_view record =
            std::string_view(once).substr(kBefore.size(), once.size() - kBefore.size() - kAfter.size());
        std::string expected(kBefore);
        for (int i = 0; i < kTimes; ++i) expected.append(i == 0 ? "" : ",").append(record);
        expected += kAfter;
        const int64_t idle = daemon.statusBytes("VmRSS");
        const PeakAbove peak(daemon, idle);
        const std::string answer =
            daemon.post(path, Json{{"dns", Json(std::vector<std::string>(kTimes, "/"))}, {"policy", policy}}.dump())
                .body;
        EXPECT_TRUE(answer == expected) << path << ": " << answer.size() << " bytes of " << expected.size();
        const int64_t highest = peak.bytes();
        const int64_t kept = keptAbove(daemon, idle);
        std::cout << path << " of " << (expected.size() >> 20) << " MiB held at most " << (highest >> 20)
                  << " MiB, and kept " << (kept >> 20) << " MiB\n";
        if (kMeasuresMemory) {
            EXPECT_LE(highest, kMostHeldForPieces) << path;
            EXPECT_LE(kept, kMostKeptAfterAnswers) << path;
        }
    }
}

}  // namespace
}  // namespace Oxelkiv::test
