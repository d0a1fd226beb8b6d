#include <gmock/gmock.h>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CSynchronizer.h"
#include "kiv_impl/persistence/SyncCleaner.h"
#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/ManualClock.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr int32_t kLabelBit = 1 << 2;
constexpr int32_t kMemoBit = 1 << 6;

class JournalTest : public DatabaseTest {
protected:
    void TearDown() override { CDBManagerSync::Destroy(); }

    static CDBManagerSync& journal() { return *CDBManagerSync::Instance(); }

    /// As a change writes its rows, under `g_dataMutex` for writing.
    void write(const std::vector<SyncRecord>& records, int kind = objtype::kNE) {
        const std::unique_lock lock(g_dataMutex);
        uint32_t timer = 0;
        ASSERT_EQ(journal().recordSyncMessage(records, kind, timer, conn()), 0);
    }

    void finishChange(const std::vector<SyncRecord>& records, int kind = objtype::kNE) {
        write(records, kind);
        KIVUtils::increaseTimer();
    }

    /// Moves the client's timer on.
    static SyncResult_C synchronize(uint32_t& timer, std::set<std::string> names = {}) {
        CSynchronizer synchronizer(std::move(names), timer);
        SyncResult_C result;
        EXPECT_EQ(synchronizer.synchronize(result), 0);
        timer = synchronizer.timerReached();
        return result;
    }

    /// Adds `count` rows whose timer is the expression `timer` of the row's number i, and starts the journal anew.
    void fill(int count, const std::string& timer = "i") {
        execute(
            formatText("with recursive n(i) as (select 1 union all select i + 1 from n where i < %d)"
                       " insert into tbl_sync(timer) select %s from n",
                       count, timer));
        CDBManagerSync::Destroy();
        journal();
    }

    /// "oldest timer|rows".
    std::string extent() { return rows("select min(timer), count(*) from tbl_sync").at(0); }

    static void advance(int times) {
        while (times-- > 0) KIVUtils::increaseTimer();
    }

    ManualClock m_clock;
};

TEST_P(JournalTest, TheTimerGoesOnAfterTheStoredRowsOrTheManagerDoesNotStart) {
    {
        const DatabaseFaults faults("tbl_sync");
        EXPECT_EQ(CDBManagerSync::Instance(), nullptr);
    }
    journal();
    EXPECT_EQ(KIVUtils::getSyncTimer(), 1U);
    fill(5, "i + 4");
    EXPECT_EQ(KIVUtils::getSyncTimer(), 10U);
}

TEST_P(JournalTest, WritersStampTheirRowsAndSkipUnknownAttributes) {
    const std::unique_lock lock(g_dataMutex);
    uint32_t timer = 77;
    EXPECT_EQ(journal().recordCreationSyncMessage({}, objtype::kNE, timer, conn()), 0);
    EXPECT_EQ(journal().recordSyncMessageForModification({{"a", {{"Label", ""}}}}, objtype::kNE, timer, conn()), 0);
    EXPECT_EQ(timer, 77U);

    EXPECT_EQ(journal().recordCreationSyncMessage({"o':1\\%sé"}, objtype::kLink, timer, conn()), 0);
    EXPECT_EQ(journal().recordDeletionSyncMessage({"d"}, objtype::kNERelation, timer, conn()), 0);
    const ChangesByDN changes = {{"m", {{"label", ""}, {"memo", ""}}}, {"n", {{"unknown", ""}}}};
    EXPECT_EQ(journal().recordSyncMessageForModification(changes, objtype::kSubnet, timer, conn()), 0);
    EXPECT_EQ(timer, 1U);
    EXPECT_THAT(rows("select dn, objtype, columninfo, timer, operatetime from tbl_sync order by rowid"),
                ElementsAre("o':1\\%sé|2|-1|1|1894708800", "d|7|0|1|1894708800", "m|0|34|1|1894708800"));
}

TEST_P(JournalTest, StagingNothingLeavesNoEarlierRowsBehind) {
    const std::unique_lock lock(g_dataMutex);
    uint32_t timer = 0;
    for (const ChangesByDN& changes : {ChangesByDN{}, ChangesByDN{{"a", {{"label", ""}}}}, ChangesByDN{}}) {
        EXPECT_EQ(journal().recordSyncMessageForModification(changes, objtype::kNE, timer, conn(), kSyncStagingTable),
                  0);
        EXPECT_EQ(journal().RecordSyncInfo(conn(), kSyncStagingTable), 0);
    }
    EXPECT_THAT(rows("select dn, objtype, columninfo, timer from tbl_sync"), ElementsAre("a|1|4|1"));
    EXPECT_EQ(journal().BulkInsertSyncInfo({{"a", 1}}, objtype::kNE, timer, conn(), ""), 10301);
}

TEST_P(JournalTest, AClientLearnsWhatHappenedLastToEachObject) {
    finishChange({{"new", -1}, {"passing", -1}, {"again", 0}, {"gone", kLabelBit}, {"renamed", kLabelBit}});
    finishChange({{"new", kLabelBit}, {"passing", 0}, {"again", -1}, {"gone", 0}, {"noted", kMemoBit}});
    finishChange({{"new", 0}}, objtype::kSubnet);
    finishChange({{"link", -1}}, objtype::kLink);
    finishChange({{"b", -1}, {"a", 0}, {"b", 0}}, objtype::kNERelation);
    finishChange({{"group", -1}}, objtype::kNEGroup);

    uint32_t timer = 0;
    const SyncResult_C result = synchronize(timer);
    EXPECT_EQ(timer, 6U);
    EXPECT_EQ(result.neSync, (SyncInfo_C{{"again", "new"}, {"gone", "passing"}, {"noted", "renamed"}}));
    EXPECT_EQ(result.snSync, (SyncInfo_C{.deleteDNs = {"new"}}));
    EXPECT_EQ(result.linkSync, (SyncInfo_C{.createDNs = {"link"}}));
    EXPECT_THAT(result.otherDNs, ElementsAre("a", "b"));
    EXPECT_EQ(synchronize(timer), SyncResult_C());

    timer = 0;
    EXPECT_THAT(synchronize(timer, {"memo"}).neSync.changeDNs, ElementsAre("noted"));
}

TEST_P(JournalTest, TheRowsOfOneTimerAreReadInTheOrderOfWriting) {
    write({{"refused", SyncRecord::kCreated}});
    finishChange({{"refused", SyncRecord::kDeleted}});
    // PostgreSQL now keeps the first row behind the second, as it may once a trim has freed space.
    execute("update tbl_sync set timer = 0 where columninfo = -1");
    execute("update tbl_sync set timer = 1 where columninfo = -1");
    uint32_t timer = 0;
    EXPECT_EQ(synchronize(timer).neSync, (SyncInfo_C{.deleteDNs = {"refused"}}));
}

TEST_P(JournalTest, AClientIsNeverHandedTheTimerOfAnUnfinishedChange) {
    finishChange({{"first", SyncRecord::kCreated}});
    write({{"refused", SyncRecord::kCreated}, {"refused", SyncRecord::kDeleted}});
    uint32_t timer = 0;
    synchronize(timer);
    EXPECT_EQ(timer, 1U);

    finishChange({{"next", SyncRecord::kCreated}});
    EXPECT_THAT(synchronize(timer).neSync.createDNs, ElementsAre("next"));
    EXPECT_EQ(timer, 2U);

    timer = 9;
    synchronize(timer);
    EXPECT_EQ(timer, 9U);
}

TEST_P(JournalTest, AClientThatTheJournalHasLeftBehindIsRefused) {
    fill(3, "i + 4");
    SyncResult_C result;
    EXPECT_EQ(CSynchronizer({}, 3).synchronize(result), 10001);
    EXPECT_EQ(result, SyncResult_C());
    EXPECT_EQ(CSynchronizer({}, 4).synchronize(result), 0);

    const DatabaseFaults faults("tbl_sync");
    EXPECT_EQ(CSynchronizer({}, 4).synchronize(result), 10301);
}

TEST_P(JournalTest, EveryTwoThousandAdvancesTrimTheOldestRows) {
    fill(13000);
    advance(1999);
    EXPECT_EQ(extent(), "1|13000");
    {
        const DatabaseFaults faults("delete");
        advance(1);
    }
    advance(1);
    EXPECT_EQ(extent(), "2001|11000");
    advance(1999);
    EXPECT_EQ(extent(), "2001|11000");
}

TEST_P(JournalTest, ATrimOnARequestsThreadStopsAtItsRowCap) {
    fill(5000, "1");
    fill(8499, "i + 1");
    advance(2000);
    EXPECT_EQ(extent(), "2|8499");
    advance(1);
    EXPECT_EQ(extent(), "502|7999");

    // A first value of exactly the cap's rows goes with the value after it, and no further.
    execute("delete from tbl_sync");
    fill(4000, "1");
    fill(1, "2");
    fill(8499, "i + 2");
    advance(2000);
    EXPECT_EQ(extent(), "3|8499");
}

TEST_P(JournalTest, AYoungJournalSurvivesBothTrims) {
    fill(7000);
    advance(2500);
    KIVUtils::clearBulkSyncData();
    EXPECT_EQ(extent(), "1|7000");
}

TEST_P(JournalTest, TheDailyTrimLeavesNoHoleWhicheverCallFails) {
    for (size_t failing = 1;; ++failing) {
        execute("delete from tbl_sync");
        fill(300, "i * 100");
        bool struck = false;
        {
            const DatabaseFaults faults(failing);
            KIVUtils::clearBulkSyncData();
            struck = faults.struck();
        }
        EXPECT_THAT(rows("select (max(timer) - min(timer)) / 100 + 1 - count(*) from tbl_sync"), ElementsAre("0"))
            << failing;
        if (struck) KIVUtils::clearBulkSyncData();
        EXPECT_EQ(extent(), "20100|100") << failing;
        if (!struck) break;
    }
}

TEST_P(JournalTest, TheDailyTrimAndTheTrimsOfChangesRunningAtOnceLeaveNoHole) {
    setenv("TZ", "UTC0", 1);
    m_root.set("/oxel/kiv/syncCleanTime/time_hour", "13");
    fill(40000);
    SyncCleaner cleaner;
    ASSERT_EQ(cleaner.startWork(), 0);
    // The daily trim starts on the cleaner's thread while changes advance the timer, and trim, on this one. Fewer than
    // 10000 advances, so that neither trim reaches the newest filled rows.
    m_clock.advance(1h);
    constexpr int kChanges = 9;
    for (int change = 0; change < kChanges; ++change) {
        advance(999);
        finishChange({{"ne", kLabelBit}});
    }
    m_clock.waitForSleepers(1);
    EXPECT_THAT(rows("select max(timer) - min(timer) + 1 - count(*) from tbl_sync where timer <= 40000"),
                ElementsAre("0"));
    // Whatever either left, the next trim keeps exactly the newest 10000 timer values.
    EXPECT_EQ(KIVUtils::getSyncTimer(), 49001U);
    KIVUtils::clearBulkSyncData();
    EXPECT_EQ(extent(), "39001|1009");
}

TEST_P(JournalTest, TheCleanerKeepsToItsSchedule) {
    struct Schedule {
        const char* hour;
        const char* days;
        std::chrono::hours first;
        std::chrono::hours period;
    };
    setenv("TZ", "UTC0", 1);
    const auto expectTrimAfter = [&](std::chrono::seconds wait) {
        execute("delete from tbl_sync");
        fill(2, "i * 20000");
        m_clock.advance(wait - 1s);
        m_clock.waitForSleepers(1);
        EXPECT_EQ(count("tbl_sync"), 2);
        m_clock.advance(1s);
        m_clock.waitForSleepers(1);
        EXPECT_EQ(count("tbl_sync"), 1);
    };
    // The clock starts at noon, and each case starts where the one before ended.
    for (const Schedule& each :
         {Schedule{"24", "1", 12h, 24h}, {"3", "7", 3h, 168h}, {"2", "1", 23h, 24h}, {"25", "0", 22h, 24h}}) {
        SCOPED_TRACE(each.hour);
        m_root.set("/oxel/kiv/syncCleanTime/time_hour", each.hour);
        m_root.set("/oxel/kiv/syncCleanTime/cycle_day", each.days);
        SyncCleaner cleaner;
        ASSERT_EQ(cleaner.startWork(), 0);
        expectTrimAfter(each.first);
        expectTrimAfter(each.period);
    }
}

KIV_ON_BOTH_DATABASES(JournalTest);

}  // namespace
}  // namespace Oxelkiv::test
