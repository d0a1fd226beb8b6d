// Changes whose commit, or the answer to it, is lost with the connection to PostgreSQL. SQLite has no such window: its
// commit fails or succeeds in the process.

#include <future>
#include <map>
#include <optional>
#include <thread>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/db/CDBMgrEngine.h"
#include "platform/db/CTransGuard.h"
#include "platform/db/DatabaseHook.h"
#include "platform/db/SACommand.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PostgresProxy.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using Cut = PostgresProxy::Cut;

/// While it lives, arms the proxy once, when a thread commits the transaction in which it ran a statement that
/// contains `statement`.
class CommitCutter {
public:
    CommitCutter(PostgresProxy& proxy, const std::string& statement, Cut cut, bool refuse) {
        setDatabaseHook([&proxy, statement, cut, refuse, seen = false, armed = false](std::string_view call) mutable {
            seen = seen || call.find(statement) != std::string_view::npos;
            if (seen && !armed && call == "commit") {
                proxy.arm(cut, refuse);
                armed = true;
            }
        });
    }
    ~CommitCutter() { setDatabaseHook({}); }
    CommitCutter(const CommitCutter&) = delete;
    CommitCutter& operator=(const CommitCutter&) = delete;
};

constexpr char kInsertNE[] = "insert into tbl_ne(";
constexpr char kDeleteNE[] = "delete from tbl_ne ";

struct LostCommit {
    const char* name;
    Cut cut;
    /// The proxy refuses every session from the cut until the answer, so that the outcome cannot be learnt.
    bool refuse;
    /// The commit that is cut is that of the roll-back after an extension refused the new NE.
    bool rollBack;
};

const LostCommit kLostCommits[] = {
    {"answer lost", Cut::kAfterCommit, false, false},
    {"commit lost", Cut::kBeforeCommit, false, false},
    {"stored, outcome unknown", Cut::kAfterCommit, true, false},
    {"not stored, outcome unknown", Cut::kBeforeCommit, true, false},
    {"roll-back's answer lost", Cut::kAfterCommit, false, true},
    {"roll-back stored, outcome unknown", Cut::kAfterCommit, true, true},
    {"roll-back lost", Cut::kBeforeCommit, false, true},
    {"roll-back not stored, outcome unknown", Cut::kBeforeCommit, true, true},
};

/// Whether the NE stands after the request, as the database says.
bool stands(const LostCommit& lost) {
    return lost.rollBack ? lost.cut == Cut::kBeforeCommit : lost.cut == Cut::kAfterCommit;
}

class CommitOutcomeTest : public ServiceTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string address = database().server().address;
        const std::string cluster = std::getenv("KIV_TEST_PG_HOST");
        m_proxy.emplace();
        address.replace(address.find(cluster), cluster.size(), m_proxy->folder());
        m_root.set("/oxel/database/kiv/serviceName", address);
        extensions().install("guard");
        restart();
    }

    void TearDown() override {
        ServiceTest::TearDown();
        stop();
    }

    /// Runs `step` on a thread of its own and moves the clock on until it returns, as a commit whose answer is lost
    /// waits on the clock for the server. Each wait for an answer of the server is bounded on the same clock, so it
    /// moves at twenty times the machine's pace: a statement that a busy machine slows does not yet run out of time.
    template <typename Step>
    auto whileTimePasses(Step&& step) {
        auto done = std::async(std::launch::async, std::forward<Step>(step));
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            m_clock.advance(std::chrono::milliseconds(20));
        }
        return done.get();
    }

    Json callWhileTimePasses(const std::string& operation, const Json& arguments) {
        return whileTimePasses([&] { return call(operation, arguments); });
    }

    bool isCached(const std::string& dn) { return call("NEMgr/IsExist", {{"dns", {dn}}})["missing"].empty(); }

    /// Where the NE is found: cached, by its DN, by a query without DNs, stored, journalled.
    Texts whereFound(const std::string& dn) {
        Texts places;
        if (isCached(dn)) places.push_back("cache");
        if (!call("NEMgr/QueryNE", {{"dns", {dn}}, {"count", 1}})["nes"].empty()) places.push_back("look-up");
        if (std::ranges::count(fieldsOf(call("NEMgr/QueryNE", {{"count", 100}})["nes"], {"dn"}), dn) == 1) {
            places.push_back("query");
        }
        if (!rows("select 1 from tbl_ne where dn = '" + dn + "'").empty()) places.push_back("table");
        if (!rows("select 1 from tbl_sync where dn = '" + dn + "'").empty()) places.push_back("journal");
        return places;
    }

    ManualClock m_clock;
    std::optional<PostgresProxy> m_proxy;
};
INSTANTIATE_TEST_SUITE_P(, CommitOutcomeTest, testing::Values(SAClient_t::kPostgreSql), databaseName);

const Texts kEverywhere = {"cache", "look-up", "query", "table", "journal"};
/// A roll-back leaves the journal rows of the creation and of the deletion.
const Texts kJournalled = {"journal"};

TEST_P(CommitOutcomeTest, TheServiceAnswersAsTheServerDecidedAndItsCachesFollowTheDatabase) {
    extensions().refuse("guard", "createNE", {"refused"});
    ASSERT_EQ(createNEs({newNE("kept"), newNE("refused")}), "10111 refused:10111");
    ASSERT_EQ(whereFound("refused"), kJournalled);

    std::map<std::string, Texts> places;
    int round = 0;
    for (const LostCommit& lost : kLostCommits) {
        SCOPED_TRACE(lost.name);
        const std::string suffix = std::to_string(++round);
        const std::string dn = (lost.rollBack ? "refused" : "ne") + suffix;
        if (lost.rollBack) extensions().refuse("guard", "createNE", {dn});
        Json answer;
        {
            const CommitCutter cutter(*m_proxy, lost.rollBack ? kDeleteNE : kInsertNE, lost.cut, lost.refuse);
            const Json nes = lost.rollBack ? Json{newNE("kept" + suffix), newNE(dn)} : Json{newNE(dn)};
            answer = callWhileTimePasses("NEMgr/CreateNESeq", {{"nes", nes}});
        }
        ASSERT_TRUE(m_proxy->struck());
        if (lost.refuse) {
            // Until the caches can be read again, requests fail and the caches stay as they were.
            const Texts cached = describeCaches();
            EXPECT_EQ(createNEs({newNE("meanwhile")}), "10301");
            EXPECT_FALSE(call("NEMgr/IsExist", {{"dns", {dn}}})["result"].get<bool>());
            const std::pair<const char*, Json> reads[] = {{"NEMgr/SyncTimer", Json::object()},
                                                          {"NEMgr/SyncData", {{"timer", 0}}},
                                                          {"NEMgr/QueryNE", {{"count", 1}}},
                                                          {"NEMgr/GetCommonCfg", Json::object()},
                                                          {"AutoDisc/GetPeriodAppparam", Json::object()}};
            for (const auto& [read, arguments] : reads) EXPECT_EQ(outcomeOf(call(read, arguments)), "10301") << read;
            EXPECT_EQ(describeCaches(), cached);
            m_proxy->release();
        }

        // A roll-back that did not happen leaves the NE standing, and the answer says so. Of an NE whose creation or
        // roll-back may or may not stand, the answer says that it cannot tell.
        if (lost.refuse) {
            EXPECT_EQ(outcomeOf(answer), "10301 " + dn + ":10301");
        } else if (!lost.rollBack) {
            EXPECT_EQ(outcomeOf(answer), stands(lost) ? "0" : "10301 " + dn + ":10117");
        } else {
            EXPECT_EQ(outcomeOf(answer), stands(lost) ? "0" : "10111 " + dn + ":10111");
        }
        places[dn] = stands(lost) ? kEverywhere : lost.rollBack ? kJournalled : Texts{};
        EXPECT_EQ(whereFound(dn), places[dn]);
        EXPECT_EQ(stands(lost) ? modifyNE(dn, {{"label", dn + " again"}}) : createNEs({newNE(dn)}),
                  lost.rollBack && !stands(lost) ? "10001 " + dn + ":10111" : "0");
        if (!stands(lost) && !lost.rollBack) places[dn] = kEverywhere;
    }

    restart();
    for (const auto& [dn, expected] : places) EXPECT_EQ(whereFound(dn), expected) << dn;
}

TEST_P(CommitOutcomeTest, ACommitThatIsNeverAnsweredIsSettledAfterTheWaitAndTheRequestsBehindItAreServed) {
    ASSERT_EQ(createNEs({newNE("before")}), "0");
    std::future<Json> answer;
    std::future<Json> query;
    {
        // The server never sees the commit, and the session stays open.
        const CommitCutter cutter(*m_proxy, kInsertNE, Cut::kHoldCommit, false);
        answer = std::async(std::launch::async, [&] { return call("NEMgr/CreateNESeq", {{"nes", {newNE("held")}}}); });
        for (int waited = 0; !m_proxy->struck() && waited < 60'000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        query = std::async(std::launch::async, [&] {
            return call("NEMgr/QueryNE", {{"dns", {"before"}}, {"count", 1}});
        });
        // A service that waited without bound is let go after half a minute of the machine's time, to fail.
        const auto last = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto ready = [](const std::future<Json>& future) {
            return future.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        };
        while (!(ready(answer) && ready(query)) && std::chrono::steady_clock::now() < last) {
            m_clock.advance(std::chrono::milliseconds(20));
        }
        const bool answered = ready(answer) && ready(query);
        m_proxy->release();
        ASSERT_TRUE(answered);
    }
    EXPECT_EQ(outcomeOf(answer.get()), "10301 held:10117");
    EXPECT_EQ(fieldsOf(query.get()["nes"], {"dn"}), Texts{"before"});
    EXPECT_EQ(whereFound("held"), Texts{});
    EXPECT_EQ(createNEs({newNE("held")}), "0");
    EXPECT_EQ(whereFound("held"), kEverywhere);
}

// Queries go on beside a change whose commit is slow to be answered, and find what the caches and the database held
// before it, whether the commit has reached the server or not. One that reads the database after the server has
// committed would find rows of which the caches know nothing yet: it waits for the change instead.
TEST_P(CommitOutcomeTest, QueriesGoOnBesideACommitThatIsSlowToBeAnsweredAndSeeWhatTheCachesHold) {
    ASSERT_EQ(createNEs({newNE("before")}), "0");
    const auto ready = [](const std::future<Json>& future, std::chrono::milliseconds wait) {
        return future.wait_for(wait) == std::future_status::ready;
    };
    const auto ask = [&](const char* operation, Json arguments) {
        return std::async(std::launch::async, [this, operation, arguments] { return call(operation, arguments); });
    };
    const auto journalled = [](const Json& synced) { return synced["changes"]["createdNEs"]; };
    struct Slow {
        Cut cut;
        const char* dn;
    };
    for (const auto& [cut, dn] : {Slow{Cut::kHoldCommit, "held"}, Slow{Cut::kHoldAnswer, "unanswered"}}) {
        SCOPED_TRACE(dn);
        const bool committed = cut == Cut::kHoldAnswer;
        std::future<Json> answer;
        std::future<Json> lookUp;
        std::future<Json> journal;
        std::future<Json> exists;
        {
            const CommitCutter cutter(*m_proxy, kInsertNE, cut, false);
            answer = ask("NEMgr/CreateNESeq", {{"nes", {newNE(dn)}}});
            for (int waited = 0; !m_proxy->struck() && waited < 60'000; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(m_proxy->struck());
            // Past the moment when the commit counts as slow, far from the end of its wait.
            for (int step = 0; step < 25; ++step) {
                m_clock.advance(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            lookUp = ask("NEMgr/QueryNE", {{"dns", {"before", dn}}, {"count", 10}});
            journal = ask("NEMgr/SyncData", {{"timer", 0}});
            exists = ask("NEMgr/IsExist", {{"dns", {"before", dn}}});
            // The clock stands still, so the change cannot end meanwhile.
            const bool served =
                ready(exists, std::chrono::seconds(30)) &&
                (committed || (ready(lookUp, std::chrono::seconds(30)) && ready(journal, std::chrono::seconds(30))));
            const bool waited = !ready(lookUp, std::chrono::milliseconds(500)) && !ready(journal, {});
            // Beside the commit a hold of the caches alone may not read the database, which could be ahead of them.
            if (served && !committed) {
                const std::shared_lock cachesAlone(g_dataMutex);
                EXPECT_THROW(withConnection("CommitOutcomeTest", [](SAPooledConnection&) {}), std::logic_error);
            }
            EXPECT_FALSE(ready(answer, {}));
            if (!committed) m_proxy->release();
            whileTimePasses([&] { answer.wait(); });
            m_proxy->release();
            ASSERT_TRUE(served);
            if (committed) {
                EXPECT_TRUE(waited);
            }
        }
        EXPECT_EQ(exists.get()["missing"], Json::array({dn}));
        if (committed) {
            EXPECT_EQ(outcomeOf(answer.get()), "0");
            EXPECT_EQ(fieldsOf(lookUp.get()["nes"], {"dn"}), (Texts{"before", dn}));
            EXPECT_EQ(journalled(journal.get()), Json::array({"before", dn}));
        } else {
            EXPECT_EQ(outcomeOf(answer.get()), std::string("10301 ") + dn + ":10117");
            EXPECT_EQ(fieldsOf(lookUp.get()["nes"], {"dn"}), Texts{"before"});
            EXPECT_EQ(journalled(journal.get()), Json::array({"before"}));
        }
    }
    EXPECT_EQ(whereFound("held"), Texts{});
    EXPECT_EQ(whereFound("unanswered"), kEverywhere);
}

// The asking what became of a commit waits on the service's clock too, its connections included: a server that takes
// no new session leaves the outcome unknown once the wait has passed, not after libpq's own timeouts.
TEST_P(CommitOutcomeTest, TheAskingAfterACommitThatIsNeverAnsweredEndsWithItsWaitThoughNoNewSessionIsAnswered) {
    ASSERT_EQ(createNEs({newNE("before")}), "0");
    std::future<Json> answer;
    Clock::Duration waited{};
    {
        const CommitCutter cutter(*m_proxy, kInsertNE, Cut::kHoldCommit, false);
        answer = std::async(std::launch::async, [&] { return call("NEMgr/CreateNESeq", {{"nes", {newNE("held")}}}); });
        for (int tried = 0; !m_proxy->struck() && tried < 60'000; ++tried) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_proxy->hangNewSessions(true);
        const Clock::TimePoint began = m_clock.now();
        const auto last = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < last) {
            m_clock.advance(std::chrono::milliseconds(20));
        }
        waited = m_clock.now() - began;
        m_proxy->hangNewSessions(false);
        m_proxy->release();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    EXPECT_EQ(outcomeOf(answer.get()), "10301 held:10301");
    // The wait for the commit's answer, then the asking's, 30 s each, and the slices in which the waits look at the
    // clock, which the test's pace turns into a second or two; libpq's own ten seconds of connecting come to 200 s.
    EXPECT_LE(waited, std::chrono::seconds(100));
    EXPECT_EQ(whereFound("held"), Texts{});
}

TEST_P(CommitOutcomeTest, ATransactionOfSendsOnlyWhoseCommitIsLostIsNotTakenAsStored) {
    constexpr char kInsert[] = "insert into tbl_idresource(name, curid) values(:1, 1)";
    OxelAutoTransaction loan(CDBMgrEngine::Instance()->GetConnPool(kKivModule));
    SAConnection& conn = *loan.getConnPtr();
    // The connection's last transaction committed: what it knew of that one must not settle the next.
    {
        CTransGuard guard(conn);
        guard.begin_tran();
        SACommand(conn, kInsert).Execute("stored");
        guard.commit_tran();
    }
    const std::string failure = whileTimePasses([&] {
        const CommitCutter cutter(*m_proxy, kInsert, Cut::kBeforeCommit, false);
        try {
            CTransGuard guard(conn);
            guard.begin_tran();
            SACommand(conn, kInsert).Send("sent");
            guard.commit_tran();
        } catch (const SAException& exception) {
            return std::string(exception.what());
        }
        return std::string("answered as stored");
    });
    EXPECT_TRUE(m_proxy->struck());
    EXPECT_NE(failure, "answered as stored");
    EXPECT_EQ(rows("select name from tbl_idresource where name in ('stored', 'sent')"), Texts{"stored"});
}

}  // namespace
}  // namespace Oxelkiv::test
