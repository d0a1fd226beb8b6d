// A kivd on PostgreSQL whose server restarts, drops the connection that holds the database's lock, never answers or
// has too few connections to give.

#include <gmock/gmock.h>
#include <sched.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/db/SACommand.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/Namespace.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/PostgresProxy.h"
#include "tests/support/TempRoot.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using Cut = PostgresProxy::Cut;

/// Has the kivd of `root` reach the database through `proxy`.
void connectThrough(const TempRoot& root, const TestDatabase& database, const PostgresProxy& proxy) {
    std::string address = database.server().address;
    const std::string cluster = std::getenv("KIV_TEST_PG_HOST");
    address.replace(address.find(cluster), cluster.size(), proxy.folder());
    root.set("/oxel/database/kiv/serviceName", address);
}

/// Whether `condition` holds within a minute.
template <typename Condition>
bool eventually(Condition&& condition) {
    for (auto deadline = std::chrono::steady_clock::now() + 1min; std::chrono::steady_clock::now() < deadline;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool isCached(Daemon& daemon, const std::string& dn) {
    return daemon.call("NEMgr/IsExist", {{"dns", {dn}}})["missing"].empty();
}

TEST(PostgresServerTest, ACommitLostInARestartIsSettledByWhatItWroteThoughTheServerGivesItsIDAgain) {
    KIV_REQUIRE_NETWORK_NAMESPACE();
    // The transaction's log waits in the server's memory for its writer, which sleeps ten seconds between rounds and
    // nothing else wakes, so that a stop at once loses it and the restarted server hands out its ID again.
    const PostgresCluster cluster("-c wal_writer_delay=10000 -c autovacuum=off");
    KIV_REQUIRE(cluster.isMade(), "cannot make a PostgreSQL cluster");
    const TempRoot root;
    TestDatabase database(root, SAClient_t::kPostgreSql);
    PostgresProxy proxy;
    connectThrough(root, database, proxy);
    std::optional<Daemon> daemon(std::in_place, root.path());
    ASSERT_TRUE(daemon->isReady()) << daemon->stop() << daemon->errors();
    ASSERT_EQ(daemon->createNEs({newNE("stored")}), "0");

    // The commit reaches the proxy but not the server, and kivd cannot ask until the transaction's ID is taken again.
    proxy.arm(Cut::kHoldCommit, true);
    auto answer = std::async(std::launch::async, [&] { return daemon->createNEs({newNE("lost")}); });
    ASSERT_TRUE(eventually([&] { return proxy.struck(); }));
    ASSERT_TRUE(cluster.stop());
    ASSERT_TRUE(cluster.start());
    database.disconnect();
    for (int taken = 0; taken < 5; ++taken) database.execute("select pg_current_xact_id()");
    proxy.release();

    EXPECT_EQ(answer.get(), "10301 lost:10117");
    EXPECT_FALSE(isCached(*daemon, "lost"));
    EXPECT_THAT(database.rows("select dn from tbl_ne where dn in ('stored', 'lost')"), ElementsAre("stored"));
    daemon.emplace(root.path());
    EXPECT_FALSE(isCached(*daemon, "lost"));
    EXPECT_EQ(daemon->createNEs({newNE("lost")}), "0");
}

TEST(PostgresServerTest, TheLockOfALostConnectionIsTakenAgainBeforeAChangeAndNeverServeTwo) {
    const TempRoot root;
    TestDatabase database(root, SAClient_t::kPostgreSql);
    // Another installation with the keys and settings of the first, and so its database.
    const fs::path other = root.path() / "other";
    fs::create_directory(other);
    fs::copy(root.path() / "etc", other / "etc", fs::copy_options::recursive);
    const std::string schema = database.rows("select current_schema()").at(0);
    // Ends the session of the kivds of this test that holds the lock, as a server ends an idle one.
    const auto dropLock = [&] {
        ASSERT_THAT(database.rows("select pg_terminate_backend(pid, 10000) from pg_locks join pg_stat_activity using "
                                  "(pid) where locktype = 'advisory' and application_name = '" +
                                  schema + "'"),
                    ElementsAre("t"));
    };

    Daemon first(root.path());
    ASSERT_TRUE(first.isReady()) << first.stop() << first.errors();
    ASSERT_EQ(first.createNEs({newNE("a")}), "0");
    dropLock();
    EXPECT_EQ(first.createNEs({newNE("b")}), "0");
    // The others start in a network namespace of their own, where the port of SNMP is free.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::generic_category().message(errno);
    {
        Daemon refused(other);
        EXPECT_EQ(refused.stop(), 1);
        EXPECT_THAT(refused.errors(), HasSubstr("another kivd uses the schema"));
    }

    // Another kivd that took the lock meanwhile serves, and this one serves no change until it has the lock again.
    dropLock();
    std::optional<Daemon> second(std::in_place, other);
    ASSERT_TRUE(second->isReady()) << second->stop() << second->errors();
    EXPECT_EQ(first.createNEs({newNE("c")}), "10301");
    EXPECT_EQ(first.modifyNE("a", {{"memo", "lost"}}), "10301");
    EXPECT_EQ(second->createNEs({newNE("d")}), "0");
    EXPECT_EQ(second->stop(), 0);
    EXPECT_THAT(root.read("log/trace.log"), HasSubstr("the lock that keeps another kivd off the database is lost"));

    // Then it reads again what the other changed, and hands out IDs after the other's.
    EXPECT_EQ(first.createNEs({newNE("e")}), "0");
    EXPECT_TRUE(isCached(first, "d"));
    EXPECT_EQ(first.modifyNE("d", {{"memo", "kept"}}), "0");
    EXPECT_THAT(database.rows("select dn, memo from tbl_ne where dn in ('a', 'b', 'c', 'd', 'e') order by obj_id"),
                ElementsAre("a|", "b|", "d|kept", "e|"));
}

TEST(PostgresServerTest, AStartThatTheServerGivesTooFewConnectionsSaysWhyInOneLine) {
    const TempRoot root;
    TestDatabase database(root, SAClient_t::kPostgreSql);
    // A role of its own, which owns the tables that its kivd makes, and then may hold fewer connections than a start
    // takes.
    const std::string schema = database.rows("select current_schema()").at(0);
    const std::string role = schema + "_few";
    database.execute("create role " + role + " login");
    const ScopeExit dropRole([&] {
        EXPECT_NO_THROW({
            database.execute("drop owned by " + role);
            database.execute("drop role " + role);
        });
    });
    database.execute(formatText("grant usage, create on schema %s to %s", schema, role));
    root.set("/oxel/database/kiv/user", role);
    {
        Daemon daemon(root.path());
        ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
        ASSERT_EQ(daemon.createNEs({newNE("ne")}), "0");
    }
    // The lock takes the one connection that the role may hold, and the pool gets none. A limit that left the pool a
    // few would fail only the starts whose reads happen to overlap.
    database.execute("alter role " + role + " connection limit 1");
    const size_t tracedBefore = std::ranges::count(root.read("log/trace.log"), '\n');

    Daemon refused(root.path());
    EXPECT_EQ(refused.stop(), 1);
    EXPECT_EQ(std::ranges::count(refused.errors(), '\n'), 1) << refused.errors();
    EXPECT_THAT(refused.errors(), HasSubstr("too many connections for role"));
    EXPECT_LE(std::ranges::count(root.read("log/trace.log"), '\n') - tracedBefore, 20);
}

}  // namespace
}  // namespace Oxelkiv::test
