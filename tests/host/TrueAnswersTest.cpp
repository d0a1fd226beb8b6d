/*
 * Runs a real kivd and holds its answers against what it stored, announced, traced and audited.
 * The base fixture prepares settings, an extension and a small topology; the tests then use
 * `m_daemon` for calls, a Subscriber for events, and the log files once the kivd has stopped. Time
 * tags tie these together: the tag of an event, the current timer and the timer given to SyncData
 * are compared with one another. A second fixture stops the kivd in the middle of two discovery
 * runs.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::StartsWith;
using namespace std::chrono_literals;

/// A real kivd on a new installation, with a group "g" and the NEs a1 and b1 joined by the link L1, and an extension
/// "veto" that accepts everything until it is told otherwise.
class TrueAnswers : public InstallationTest {
protected:
    // The settings and the extension are in place before `emplace` starts the kivd, so that it
    // finds them at its start. The domain of ann holds a1, the NE that the audit test changes with
    // that user's token.
    void SetUp() override {
        m_root.set("/oxel/trace/level", "3");
        m_root.setList("/oxel/security/manageDomain/ann", {"a1"});
        InstallationTest::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the steps
        // below would run for a test that is already skipped.
        if (IsSkipped()) return;
        extensions().install("veto");
        m_daemon.emplace(m_root.path());
        ASSERT_TRUE(m_daemon->isReady()) << m_daemon->errors();
        ASSERT_EQ(m_daemon->createNEs({newNE("a1"), newNE("b1")}), "0");
        ASSERT_EQ(m_daemon->createLinks({newLink("L1", "a1", "b1")}), "0");
        ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group("g")}}})), "0");
    }

    static Json group(const std::string& dn) { return {{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}}; }

    Json call(const std::string& operation, const Json& arguments = Json::object()) {
        return m_daemon->call(operation, arguments);
    }

    /// The lines of `log/trace.log` once the kivd has ended, from the text on.
    Texts tracedLinesWith(const std::string& text) {
        // Stopping first means that the log is no longer written while it is read, and that no
        // `call` may follow in the same test. Each line is cut at the text, so whatever stands
        // before it is left out.
        m_daemon->stop();
        std::istringstream trace(m_root.read("log/trace.log"));
        Texts lines;
        for (std::string line; std::getline(trace, line);) {
            if (line.find(text) != std::string::npos) lines.push_back(line.substr(line.find(text)));
        }
        return lines;
    }

    // Empty until SetUp has prepared the installation, and replaced by the test that restarts the
    // kivd; `call` needs it filled. It is destroyed before the base's `m_root`, on whose directory
    // the kivd runs.
    std::optional<Daemon> m_daemon;
};
KIV_ON_BOTH_DATABASES(TrueAnswers);

TEST_P(TrueAnswers, AHandleNamesOnlyTheQueryThatItWasHandedOutFor) {
    EXPECT_THAT(m_daemon->pagesOfHandlesNotHandedOut(), testing::Each(testing::EndsWith(Client::kHandlesNotHandedOut)));
}

TEST_P(TrueAnswers, AClientAheadOfTheJournalIsToldToLoadEverythingAgain) {
    const int32_t last = m_daemon->syncTimer();
    const int32_t checked = call("NEMgr/CheckDatas", {{"checks", Json::array()}})["timer"];
    // A client at the last tag is up to date and gets 0. With a last tag of 7, say, a client at 9
    // claims changes that the journal does not have and gets 10001, as does one that took its
    // timer from CheckDatas.
    const std::pair<int32_t, int> cases[] = {{last, 0}, {checked, 10001}, {last + 2, 10001}};
    for (const auto& [timer, result] : cases) {
        EXPECT_EQ(call("NEMgr/SyncData", {{"timer", timer}})["result"], result) << timer;
    }
}

TEST_P(TrueAnswers, AChangeThatExtensionsRefusedInFullEndsTheTimeTagThatItsEventsCarried) {
    extensions().refuse("veto", "createNE", {"c1"});
    extensions().refuse("veto", "modifyNEAttr", {"a1"});
    const std::function<std::string()> changes[] = {
        [&] { return m_daemon->createNEs({newNE("c1")}); },
        [&] {
            return m_daemon->modifyNE("a1", {{"memo", "refused"}});
        },
    };
    Subscriber events(m_daemon->socket());
    std::vector<int32_t> tags;
    for (const auto& change : changes) {
        EXPECT_NE(change(), "0");
        // Takes events up to the first with an action above 200 and keeps that one. The timer must
        // stand at its tag although the change was refused, and SyncData from there must answer 0,
        // not the 10001 of a client that is ahead.
        const Json last = events.takeUntil([](const Json& event) { return event["action"].get<int>() > 200; }).back();
        tags.push_back(last["timeTag"]);
        EXPECT_EQ(m_daemon->syncTimer(), tags.back());
        EXPECT_EQ(call("NEMgr/SyncData", {{"timer", tags.back()}})["result"], 0) << tags.back();
    }
    EXPECT_EQ(tags[1], tags[0] + 1);
    // The next change is not taken for seen by a client at the last tag, and a restart answers as before.
    ASSERT_EQ(m_daemon->modifyNE("b1", {{"memo", "next"}}), "0");
    // Asked from the last refused tag, the answer lists b1 alone, as its change got a later tag.
    // The whole answer is kept for comparison after the restart, which shows that tags and changes
    // outlive the process.
    const Json after = call("NEMgr/SyncData", {{"timer", tags[1]}});
    EXPECT_EQ(after["changes"]["changedNEs"], Json::array({"b1"}));
    const int32_t timer = m_daemon->syncTimer();
    m_daemon.reset();
    m_daemon.emplace(m_root.path());
    ASSERT_TRUE(m_daemon->isReady()) << m_daemon->errors();
    EXPECT_EQ(m_daemon->syncTimer(), timer);
    EXPECT_EQ(call("NEMgr/SyncData", {{"timer", tags[1]}}), after);
}

TEST_P(TrueAnswers, WhatAChangeStoredIsAnnouncedWhenItsAnswerSaysThatSomeWereRefused) {
    extensions().refuse("veto", "modifyFeature", {"b1"});
    const auto relation = [](const std::string& first, const std::string& second) {
        return Json{{"first_dn", first}, {"second_dn", second}, {"type", "t"}, {"paras", ""}};
    };
    const auto features = [](const std::string& dn) {
        return Json{{"dn", dn}, {"features", {{{"feature", "f"}, {"adapter", "x"}, {"protocolver", "1"}}}}};
    };
    // The operation and its body, its answer, the event and the first DN of each of its records.
    const std::tuple<const char*, Json, std::string, std::string, Texts> cases[] = {
        {"NEMgr/AddNERelation",
         {{"relations", {relation("a1", "b1"), relation("a1", "a1")}}},
         "10001 a1:10140",
         "12/1",
         {"a1"}},
        {"NEMgr/ModifyNEFeature", {{"changes", {features("a1"), features("b1")}}}, "10005 b1:10120", "1/6", {"a1"}},
    };
    Subscriber events(m_daemon->socket());
    for (const auto& [operation, body, outcome, kind, dns] : cases) {
        EXPECT_EQ(outcomeOf(call(operation, body)), outcome) << operation;
        // Both cases share one subscriber and each takes just the next event, so an extra event of
        // the first case would turn up as a wrong kind in the second.
        const Json event = events.next();
        EXPECT_EQ(kindsOf({event}), Texts{kind}) << operation;
        Texts announced;
        for (const Json& record : event["data"]) announced.push_back(record.value("first_dn", record.value("dn", "")));
        EXPECT_EQ(announced, dns) << operation;
        EXPECT_EQ(event["timeTag"].get<int32_t>(), m_daemon->syncTimer()) << operation;
    }
    EXPECT_THAT(fieldsOf(m_daemon->storedNE("a1")["features"], {"feature"}), ElementsAre("f"));
    EXPECT_THAT(m_daemon->storedNE("b1")["features"], testing::IsEmpty());
}

TEST_P(TrueAnswers, TwoAnswersOnOneHandleAtOnceLoseNoRow) {
    // Pieces of 1,000 such NEs outgrow what the socket holds, so an answer waits after its first until it is read.
    const std::string text(1000, 't');
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<Json> nes;
        // The first batch has 1,001 NEs and the others 1,000, so 3,001 join those of SetUp. After
        // a page of 1 and one of 2,500, at least 502 are left for the last page.
        for (int index = 0; index < 1000 + (batch == 0); ++index) {
            nes.push_back(newNE(formatText("n%d-%d", batch, index), "/", {{"memo", text}, {"paras", text}}));
        }
        ASSERT_EQ(m_daemon->createNEs(nes).substr(0, 20), "0");
    }
    const Json opened = call("NEMgr/QueryNE", {{"count", 1}});
    ASSERT_EQ(opened["nes"].size(), 1);
    const int64_t handle = opened["handle"];
    const std::string next = Json{{"handle", handle}, {"count", 2500}}.dump();

    const FileDescriptor first = m_daemon->connect();
    // Sent on a raw connection, since the test must leave the answer unread for a while. The reply
    // is later read until the connection closes, as HTTP/1.0 lets it after one answer.
    const std::string request =
        formatText("POST /NEMgr/QueryNENext HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s",
                   next.size(), next);
    ASSERT_EQ(::send(first.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    char began = 0;
    // Blocks until the answer has begun, so the handle is in use from here on. MSG_PEEK leaves the
    // byte in the socket, and the reply read below is still whole.
    ASSERT_EQ(::recv(first.get(), &began, 1, MSG_PEEK), 1);
    // While the first answer is read, its handle serves no other call, in pieces or whole.
    for (const std::string& body : {next, Json{{"handle", handle}, {"count", 10}}.dump()}) {
        const Json other = Json::parse(m_daemon->post("/NEMgr/QueryNENext", body).body);
        EXPECT_EQ(other["result"], 10001) << body;
        EXPECT_THAT(other["nes"], testing::IsEmpty()) << body;
    }
    std::string reply;
    char bytes[65536];
    for (ssize_t count; (count = ::read(first.get(), bytes, sizeof bytes)) > 0;) reply.append(bytes, count);
    ASSERT_NE(reply.find("\r\n\r\n"), std::string::npos) << reply.substr(0, 200);
    const Json answer = Json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
    EXPECT_EQ(answer["result"], 0);
    EXPECT_EQ(answer["handle"], handle);
    // The handle works again once the first answer is through, and the refused calls in between
    // must not have moved its position. A handle of 0 tells that no rows are left.
    const Json rest = call("NEMgr/QueryNENext", {{"handle", handle}, {"count", 2500}});
    EXPECT_EQ(rest["handle"], 0);

    std::set<std::string> dns;
    for (const Json* page : {&opened, &answer, &rest}) {
        for (const Json& ne : (*page)["nes"]) dns.insert(ne["dn"].get<std::string>());
    }
    // A set drops repeated DNs, so equal sizes mean that no NE came on two pages. The comparison
    // with one query for up to 5,000 then shows that none is missing.
    EXPECT_EQ(dns.size(), opened["nes"].size() + answer["nes"].size() + rest["nes"].size());
    EXPECT_EQ(dns.size(), call("NEMgr/QueryNE", {{"count", 5000}})["nes"].size());
}

TEST_P(TrueAnswers, AnAbandonedQueryKeepsNothingOfTheObjectsThatCameAfterIt) {
    // The caches are alike on both databases; the page cache of each SQLite connection, of up to 64 MiB, grows with
    // the file by more than is measured here.
    if (GetParam() == SAClient_t::kSqlite) GTEST_SKIP() << "measured on PostgreSQL";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator, whose use is not measured";
#endif
    const Json all = call("NEMgr/QueryNE", {{"count", 100}});
    // A count of 0 opens the query without taking a row from it, so its handle still has the whole
    // list to deliver at the end.
    const Json abandoned = call("NEMgr/QueryNE", {{"count", 0}});
    ASSERT_NE(abandoned["handle"], 0);
    constexpr int kBatch = 2000;
    // Creates 2,000 NEs and deletes them again, so the topology is the same after each round and
    // what is kept for the open query would add up. A failed ASSERT leaves the lambda, not the
    // test.
    const auto round = [&](int number) {
        std::vector<Json> nes;
        Texts dns;
        for (int index = 0; index < kBatch; ++index) {
            dns.push_back(formatText("r%d-%d", number, index));
            nes.push_back(newNE(dns.back()));
        }
        ASSERT_EQ(m_daemon->createNEs(nes), "0");
        ASSERT_EQ(m_daemon->deleteNEs(dns), "0");
    };
    // Three rounds run before the first measurement, so memory that the kivd takes once and then
    // reuses does not count as growth.
    for (int number = 0; number < 3; ++number) round(number);
    const int64_t before = m_daemon->statusBytes("VmRSS");
    for (int number = 3; number < 23; ++number) round(number);
    // 40,000 deletions kept for the abandoned query would take some 4 MB.
    const int64_t grown = m_daemon->statusBytes("VmRSS") - before;
    EXPECT_LT(grown, 1 << 20);
    // It still delivers what it would have when it was opened.
    EXPECT_EQ(call("NEMgr/QueryNENext", {{"handle", abandoned["handle"]}, {"count", 100}})["nes"], all["nes"]);
}

/// Discovery of one address by each run, the period one at 127.0.0.2 and the one on demand at 127.0.0.3, whose
/// probes answer nothing: pings of two seconds each, or else SNMPv2c to an agent that never answers.
class StoppedRuns : public TrueAnswers {
protected:
    // The script and its settings must exist before the base SetUp starts the kivd. `%%s` reaches
    // the script as `%s` after formatText, and each ping then adds its arguments to pings.log as
    // one line.
    void SetUp() override {
        m_root.write("fakeping", formatText("#!/bin/sh\nprintf '%%s\\n' \"$*\" >>%s\nsleep 2\n",
                                            (m_root.path() / "pings.log").string()));
        std::filesystem::permissions(m_root.path() / "fakeping", std::filesystem::perms::owner_all);
        m_root.set("/oxel/kiv/DiscoveryParam/pingPath", (m_root.path() / "fakeping").string());
        m_root.set("/oxel/kiv/DiscoveryParam/discSleepTime", "0");
        TrueAnswers::SetUp();
    }

    Json param(const std::string& address, int pingRetries, uint16_t agentPort) const {
        const Json para = {{"iVersion", 1}, {"iPort", agentPort}, {"iTimeout", 2}, {"iRetries", 3}};
        return {{"iPingTimeOut", 1},
                {"iPingRetries", pingRetries},
                {"strUniqueIndex", address},
                {"oIPAddrSegSet", {{{"fromIP", address}, {"toIP", address}, {"mask", "255.255.255.0"}}}},
                {"DevTypeIDSet", {301}},
                {"DefaultSnmpParaVec", {{{"szProfileName", "p"}, {"iUserID", 7}, {"snmpPara", para}}}}};
    }

    /// Starts the period run, and once `probing()` tells that its probe is under way, the run on demand; stops the
    /// kivd once that waits for its turn.
    void stopBoth(int pingRetries, const std::function<void()>& probing) {
        const Json settings = {{"iStop", 1}, {"oParam", param("127.0.0.2", pingRetries, m_agents[0].port)}};
        ASSERT_EQ(outcomeOf(call("AutoDisc/SetPeriodAutoDiscCfg",
                                 {{"token", kServiceToken}, {"userID", 7}, {"settings", settings}})),
                  "0");
        Subscriber events(m_daemon->socket());
        // Posted from a second thread, so the test can go on while the call is unanswered. The
        // future of std::async waits for its thread when destroyed, so the early return below also
        // lasts until the post has come back.
        auto period = std::async(std::launch::async,
                                 [&] { return m_daemon->post("/AutoDisc/StartPeriodAutoDisc", R"({"userID": 7})"); });
        probing();
        // A failed ASSERT in `probing` ends only that function, so the failure has to be looked
        // for here.
        if (HasFatalFailure()) return;
        const Json now = param("127.0.0.3", pingRetries, m_agents[1].port);
        ASSERT_EQ(outcomeOf(call("AutoDisc/StartAutoDisc", {{"userID", 7}, {"request", now}})), "0");
        events.takeUntil([](const Json& event) { return kindsOf({event}) == Texts{"9/11"}; });
        // Its first probe waits for the period run's.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(m_daemon->stop(), 0);
        period.wait();
    }

    Texts pings() const {
        std::istringstream log(std::filesystem::exists(m_root.path() / "pings.log") ? m_root.read("pings.log") : "");
        Texts lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    /// An agent that never answers: a UDP socket on the address of each run.
    struct DeadAgent {
        explicit DeadAgent(const char* address) {
            sockaddr_in bound{.sin_family = AF_INET};
            inet_pton(AF_INET, address, &bound.sin_addr);
            EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
            socklen_t size = sizeof bound;
            getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &size);
            port = ntohs(bound.sin_port);
        }
        /// How many requests came, waiting for the first up to `patience`.
        int requests(std::chrono::milliseconds patience = {}) const {
            // 1,500 ms would become 1 s and 500,000 µs. A timeout of zero makes recv wait without
            // limit, which is why a call without patience passes MSG_DONTWAIT below.
            timeval wait{.tv_sec = patience.count() / 1000, .tv_usec = patience.count() % 1000 * 1000};
            setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            int count = 0;
            // Only the first recv may wait; after it the loop takes what is already queued.
            // Counted datagrams are gone from the socket, so a later call counts those that came
            // since.
            for (char datagram[2048]; ::recv(socket.get(), datagram, sizeof datagram,
                                             count == 0 && patience.count() > 0 ? 0 : MSG_DONTWAIT) > 0;) {
                ++count;
            }
            return count;
        }
        FileDescriptor socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
        uint16_t port = 0;
    };
    // The first belongs to the period run and the second to the run on demand. Members are built
    // before SetUp, so the ports are known when `param` needs them.
    const DeadAgent m_agents[2] = {DeadAgent("127.0.0.2"), DeadAgent("127.0.0.3")};
};
KIV_ON_BOTH_DATABASES(StoppedRuns);

TEST_P(StoppedRuns, AStopEndsThePingsOfBothRunsTogether) {
    stopBoth(3, [&] {
        for (int waits = 0; pings().empty() && waits < 1000; ++waits) std::this_thread::sleep_for(10ms);
        ASSERT_THAT(pings(), testing::SizeIs(1));
    });
    // The ping under way ended; the run that waited for its turn did not ping, and neither tried again.
    EXPECT_THAT(pings(), ElementsAre(testing::EndsWith("127.0.0.2")));
}

TEST_P(StoppedRuns, AStopEndsTheSnmpRequestsOfBothRunsTogether) {
    // The request counted here is taken from the socket, so the 0 below means that the first agent
    // got no repeat after it. The second agent must not have had a request at all.
    stopBoth(0, [&] { ASSERT_EQ(m_agents[0].requests(10s), 1); });
    EXPECT_EQ(m_agents[0].requests(), 0);
    EXPECT_EQ(m_agents[1].requests(), 0);
}

TEST_P(TrueAnswers, AGroupChangeThatChangesNothingIsNeitherAnnouncedNorGivenATimeTag) {
    Subscriber events(m_daemon->socket());
    const int32_t timer = m_daemon->syncTimer();
    EXPECT_EQ(outcomeOf(call("NEGroupMgr/ModifyNEGroup", {{"changes", {{{"dn", "g"}}}}})), "0");
    EXPECT_EQ(m_daemon->syncTimer(), timer);
    // The events up to the next change have nothing of groups.
    ASSERT_EQ(m_daemon->modifyNE("a1", {{"memo", "next"}}), "0");
    // `1/3` comes with the NE change made last, so an event of the group change before it would be
    // among those taken.
    const Texts kinds = kindsOf(events.takeUntil([](const Json& event) { return kindsOf({event})[0] == "1/3"; }));
    EXPECT_THAT(kinds, Not(Contains(StartsWith("6/"))));
}

TEST_P(TrueAnswers, TheAuditRecordNamesTheUserOfTheToken) {
    const auto changes = [](const std::string& location) {
        return Json::array({{{"dn", "a1"}, {"attrs", {{{"name", "szLocation"}, {"value", location}}}}}});
    };
    const std::string ann = tokenOf("ann").dump();
    ASSERT_EQ(outcomeOf(call("SnmpMgr/ModifyDevSnmpParaRSA",
                             {{"tokenText", ann}, {"checkFlag", 1}, {"changes", changes("by the sealed form")}})),
              "0");
    ASSERT_EQ(outcomeOf(call("SnmpMgr/ModifyDevSnmpPara",
                             {{"tokenText", ann}, {"changes", changes("by the internal form")}})),
              "0");
    m_daemon->stop();
    Texts users;
    std::istringstream audit(m_root.read("log/audit.log"));
    // The record is the JSON from the first brace of the line. Earlier calls may have left records
    // too, so only the last two are compared, and the check of the size keeps `end() - 2` inside
    // the vector.
    for (std::string line; std::getline(audit, line);)
        users.push_back(Json::parse(line.substr(line.find('{')))["user"]);
    ASSERT_GE(users.size(), 2);
    EXPECT_THAT(Texts(users.end() - 2, users.end()), ElementsAre("ann", "ann"));
}

TEST_P(TrueAnswers, ASyncDataTracesTheRowsThatItDoesNotListInOneLine) {
    constexpr int kGroups = 300;
    const int32_t start = m_daemon->syncTimer();
    std::vector<Json> groups;
    for (int index = 0; index < kGroups; ++index) groups.push_back(group(formatText("g%d", index)));
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", groups}})), "0");
    ASSERT_EQ(call("NEMgr/SyncData", {{"timer", start}})["result"], 0);
    // A single element demands a single line, `unknow type: 3 (300 rows) .`, where a line for each
    // row would give 300. This comes last because it stops the kivd.
    EXPECT_THAT(tracedLinesWith("unknow type"), ElementsAre(formatText("unknow type: 3 (%d rows) .", kGroups)));
}

}  // namespace
}  // namespace Oxelkiv::test
