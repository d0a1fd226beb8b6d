// kivd killed during writes, and its PostgreSQL server restarted under it.

#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/Mirror.h"
#include "tests/support/Namespace.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

using testing::IsEmpty;

// Also the number of "d" batches made in advance, so the deleting writer can't run out of NEs
// before its loop ends.
constexpr int kBatches = 60;
// One request carries a whole batch, so after a crash a batch may count 0 or 10 stored NEs and
// nothing between.
constexpr int kNEsPerBatch = 10;
constexpr int kModified = 20;

// Batch 3, element 7 of "c" is "c3-7". The dash keeps batches apart in LIKE patterns: 'c1-%'
// doesn't match "c10-0".
std::string numbered(const std::string& prefix, int batch, int element) {
    return formatText("%s%d-%d", prefix, batch, element);
}

/// Writers that keep a kivd busy with changes of several objects each, and remember which it acknowledged.
class Writers {
public:
    // Keeps a reference, so the Daemon must outlive the writers and must not be replaced while
    // they run.
    explicit Writers(Daemon& daemon) : m_daemon(daemon) {}
    // Destroying a std::thread that is still joinable ends the program. Joining here covers a test
    // that leaves early through a failed ASSERT.
    ~Writers() { join(); }

    void join() {
        for (std::thread& writer : m_writers) {
            // The check lets join() be called twice, as happens when the test joins and the
            // destructor follows.
            if (writer.joinable()) writer.join();
        }
    }

    /// Creates batches of NEs "c<batch>-<n>"; modifies the memo of "m0-0" to "m0-19" to "v<batch>" in one request;
    /// deletes batches of NEs "d<batch>-<n>", which must exist.
    void start() {
        // The numbers 0, 1 and 2 given to write() are the places of creations, modifications and
        // deletions in m_acknowledged.
        m_writers.emplace_back([this] {
            write(0, [](Daemon& daemon, int batch) {
                std::vector<Json> nes;
                for (int n = 0; n < kNEsPerBatch; ++n) nes.push_back(newNE(numbered("c", batch, n)));
                return daemon.createNEs(nes);
            });
        });
        m_writers.emplace_back([this] {
            write(1, [](Daemon& daemon, int batch) {
                Json changes = Json::array();
                // All the NEs get the same memo in one request, so two different memos among them
                // afterwards would mean a change applied in part.
                for (int n = 0; n < kModified; ++n) {
                    changes.push_back(
                        {{"dn", numbered("m", 0, n)}, {"attrs", attrsOf({{"memo", "v" + std::to_string(batch)}})}});
                }
                return outcomeOf(
                    daemon.call("NEMgr/ModifyNEAttrSeq", {{"token", kServiceToken}, {"changes", changes}}));
            });
        });
        m_writers.emplace_back([this] {
            write(2, [](Daemon& daemon, int batch) {
                Texts dns;
                for (int n = 0; n < kNEsPerBatch; ++n) dns.push_back(numbered("d", batch, n));
                return daemon.deleteNEs(dns);
            });
        });
    }

    /// Returns when every writer had `count` changes acknowledged, or has stopped.
    void awaitAcknowledged(int count) {
        std::unique_lock lock(m_mutex);
        // One stopped writer is enough to end the wait, whether it failed or finished its batches:
        // its set grows no further and might never reach `count`.
        m_changed.wait(lock, [&] {
            return m_stopped > 0 || std::ranges::all_of(m_acknowledged, [&](const std::set<int>& batches) {
                       return batches.size() >= size_t(count);
                   });
        });
    }

    /// The batches that the kivd acknowledged: of creations, modifications and deletions.
    std::array<std::set<int>, 3> acknowledged() {
        // Returns a copy taken under the lock, so the caller can read it while writers go on.
        const std::lock_guard lock(m_mutex);
        return m_acknowledged;
    }

private:
    // Runs the batches in ascending order and ends at the first one that isn't acknowledged, so
    // each set holds the numbers from 0 up without gaps.
    void write(int kind, const std::function<std::string(Daemon&, int)>& change) {
        for (int batch = 0; batch < kBatches; ++batch) {
            std::string outcome;
            try {
                outcome = change(m_daemon, batch);
            } catch (const std::exception&) {
                // The call broke off without an answer, as when the kivd is killed. Whether that
                // batch was stored is unknown, so it isn't recorded.
                break;
            }
            if (outcome != "0") break;
            // Taken after the request has returned, so the writers don't hold each other up while
            // the kivd works.
            const std::lock_guard lock(m_mutex);
            m_acknowledged[kind].insert(batch);
            m_changed.notify_all();
        }
        const std::lock_guard lock(m_mutex);
        // Reached on every way out of the loop, so that awaitAcknowledged() can't wait for a
        // writer that has ended.
        ++m_stopped;
        m_changed.notify_all();
    }

    Daemon& m_daemon;
    // Guards m_stopped and m_acknowledged, and goes with m_changed.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_stopped = 0;
    std::array<std::set<int>, 3> m_acknowledged;
    std::vector<std::thread> m_writers;
};

class CrashTest : public InstallationTest {};
KIV_ON_BOTH_DATABASES(CrashTest);

// Sets up NEs to modify and delete, kills the kivd while three writers are busy, then compares the
// tables with the acknowledged batches. An acknowledged batch must be stored; one without an
// answer may be there or not, but only as a whole.
TEST_P(CrashTest, AfterAKillEveryAcknowledgedChangeIsThereAndNoneIsHalfThere) {
    // Optional, so that a second Daemon can later be started on the same root in place of the
    // killed one.
    std::optional<Daemon> daemon(std::in_place, m_root.path());
    ASSERT_TRUE(daemon->isReady()) << daemon->errors();
    std::vector<Json> nes;
    for (int n = 0; n < kModified; ++n) nes.push_back(newNE(numbered("m", 0, n)));
    ASSERT_EQ(daemon->createNEs(nes), "0");
    std::array<std::set<int>, 3> acknowledged;
    // Made before the writers start, so that a "d" batch found incomplete can only come from its
    // deletion.
    for (int batch = 0; batch < kBatches; ++batch) {
        nes.clear();
        for (int n = 0; n < kNEsPerBatch; ++n) nes.push_back(newNE(numbered("d", batch, n)));
        ASSERT_EQ(daemon->createNEs(nes), "0");
    }

    {
        Writers writers(*daemon);
        writers.start();
        // With 5 of 60 batches acknowledged per kind, the writers normally have plenty left to do
        // when the kill comes.
        writers.awaitAcknowledged(5);
        ASSERT_EQ(daemon->stop(SIGKILL), -SIGKILL);
        // Joined before the sets are read, so that an answer that arrived just before the kill is
        // counted too.
        writers.join();
        acknowledged = writers.acknowledged();
    }
    daemon.emplace(m_root.path());
    ASSERT_TRUE(daemon->isReady()) << daemon->errors();

    const auto stored = [&](const std::string& prefix, int batch) {
        // The doubled percent sign yields a single one: prefix "c" and batch 1 give the pattern
        // 'c1-%'.
        return count(formatText("tbl_ne where dn like '%s%d-%%'", prefix, batch));
    };
    for (int batch = 0; batch < kBatches; ++batch) {
        SCOPED_TRACE(batch);
        const int created = stored("c", batch), left = stored("d", batch);
        EXPECT_TRUE(created == 0 || created == kNEsPerBatch) << created;
        EXPECT_TRUE(left == 0 || left == kNEsPerBatch) << left;
        // Holds in one direction only: acknowledged means complete, but a complete batch may lack
        // its acknowledgement when the kill came before the answer.
        EXPECT_TRUE(!acknowledged[0].contains(batch) || created == kNEsPerBatch) << created;
        EXPECT_TRUE(!acknowledged[2].contains(batch) || left == 0) << left;
    }
    const Texts memos = rows("select distinct memo from tbl_ne where dn like 'm0-%'");
    ASSERT_EQ(memos.size(), 1u) << join(memos, ",");
    // The memo "v7" gives 7. An empty memo means that no modification was stored, and gives -1,
    // one below the first batch.
    const int lastModification = memos[0].empty() ? -1 : toInt32(memos[0].substr(1));
    // May be greater than the last acknowledged batch, since a modification can be stored without
    // its answer getting through.
    EXPECT_GE(lastModification, acknowledged[1].empty() ? -1 : *acknowledged[1].rbegin());
    // Each NE has one journal row for its creation and one for each modification from 0 on. With 7
    // as the last that is 1 + 8 = 9 rows, or 180 for the 20 NEs; with -1 it is 20.
    EXPECT_EQ(count("tbl_sync where objtype = 1 and dn like 'm0-%'"), kModified * (lastModification + 2));

    // This query and the next look both ways: no created NE without a journal row, and no journal
    // row for an NE that isn't stored.
    EXPECT_THAT(rows("select dn from tbl_ne where dn like 'c%' and dn not in (select dn from tbl_sync)"), IsEmpty());
    EXPECT_THAT(rows("select dn from tbl_sync where dn like 'c%' and dn not in (select dn from tbl_ne)"), IsEmpty());
    // A deleted NE needs exactly two journal rows, from its creation and its deletion; the query
    // lists those with another count.
    EXPECT_THAT(rows("select dn from tbl_sync where objtype = 1 and dn like 'd%' and dn not in (select dn from tbl_ne) "
                     "group by dn having count(*) <> 2"),
                IsEmpty());
    EXPECT_THAT(orphans(database()), IsEmpty());

    // The restarted kivd holds what the tables hold.
    Texts cachedNEs;
    for (const std::string& line : Mirror::current(*daemon)) {
        // Cuts out the DN between the first two spaces: in "NE c0-1 x" the second space is at 7,
        // so 4 characters are taken from position 3.
        if (line.starts_with("NE ")) cachedNEs.push_back(line.substr(3, line.find(' ', 3) - 3));
    }
    Texts storedNEs = rows("select dn from tbl_ne");
    // Sorted here and not by the database, whose collation may order names differently from
    // std::string.
    std::ranges::sort(storedNEs);
    EXPECT_EQ(cachedNEs, storedNEs);
    EXPECT_EQ(daemon->createNEs({newNE("after")}), "0");
}

TEST(PostgresRestartTest, RequestsFailClearlyWhileTheServerIsDownAndWorkAgainAfter) {
    KIV_REQUIRE_NETWORK_NAMESPACE();
    // Declared before the database and the daemon, so it is destroyed after them.
    const PostgresCluster cluster;
    KIV_REQUIRE(cluster.isMade(), "cannot make a PostgreSQL cluster");
    const TempRoot root;
    TestDatabase database(root, SAClient_t::kPostgreSql);
    std::optional<Daemon> daemon(std::in_place, root.path());
    ASSERT_TRUE(daemon->isReady()) << daemon->errors();
    ASSERT_EQ(daemon->createNEs({newNE("before"), newNE("moved")}), "0");
    ASSERT_EQ(daemon->createSubnets({newSubnet("hall")}), "0");

    // The checks of new NEs read the database, and end with 10003 when it cannot be reached.
    ASSERT_TRUE(cluster.stop());
    EXPECT_EQ(daemon->createNEs({newNE("lost")}), "10003");
    EXPECT_EQ(
        outcomeOf(daemon->call("ImportMgr/NESeqImport", {{"nes", {{{"label", "lost"}, {"parentlabel", "hall"}}}}})),
        "10003");
    // The outcome gives the result of the request, then the DN and the error of the object that
    // failed.
    EXPECT_EQ(daemon->createSubnets({newSubnet("lost")}), "10301 lost:10117");
    EXPECT_EQ(daemon->modifyNE("before", {{"memo", "lost"}}), "10301");
    EXPECT_EQ(daemon->deleteNEs({"before"}), "10301 before:10117");
    EXPECT_EQ(outcomeOf(daemon->call("NEMgr/QueryNE", {{"dns", {"before"}}, {"count", 1}})), "10301");

    ASSERT_TRUE(cluster.start());
    // The same kivd process goes on here, so it has to reach the database again without a restart.
    EXPECT_EQ(daemon->createNEs({newNE("after")}), "0");
    EXPECT_EQ(daemon->moveNEs({"moved"}, "/"), "0");
    EXPECT_EQ(daemon->modifyNE("before", {{"memo", "kept"}}), "0");
    // Taken before the restart and compared after it, so a failed change that had stayed in the
    // memory of the kivd would show up as a difference.
    const Texts answered = Mirror::current(*daemon);
    daemon.emplace(root.path());
    EXPECT_EQ(Mirror::current(*daemon), answered);
    // Columns are joined by "|", so "after|" is an NE with an empty memo. No "lost" may appear,
    // neither as a DN nor as a memo.
    EXPECT_THAT(database.rows("select dn, memo from tbl_ne where dn <> 'OS=1' order by dn"),
                testing::ElementsAre("after|", "before|kept", "moved|"));
}

}  // namespace
}  // namespace Oxelkiv::test
