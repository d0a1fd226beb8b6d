#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "platform/api/KIVUtility.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/container/StartupFailure.h"
#include "platform/db/CDBMgrEngine.h"
#include "platform/db/CTransGuard.h"
#include "platform/db/DatabaseHook.h"
#include "platform/db/DatabaseLock.h"
#include "platform/db/DbDriver.h"
#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/Namespace.h"
#include "tests/support/PostgresCluster.h"

namespace Oxelkiv::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr char kInsertResource[] = "insert into tbl_idresource(name, curid) values(:1, :2)";

class DatabaseLayerTest : public DatabaseTest {
protected:
    void addResource(const std::string& name) { SACommand(conn(), kInsertResource).Execute(name, 1); }
    std::vector<std::string> resources() { return rows("select name from tbl_idresource order by name"); }
    static ConnectionPool& pool() { return CDBMgrEngine::Instance()->GetConnPool(kKivModule); }
};

TEST_P(DatabaseLayerTest, AnyTextAndBlobReadsBackAndIsFoundByItself) {
    const std::vector<std::string> texts = {
        "",           "it's",         "back\\slash\\", ":1 $1 ?1 %s",      "größe 网元 😀",
        "nul\0byte"s, "Latin-1 \xE9", "\xED\xA0\x80",  "\xF4\x8F\xBB\xA9", "\xC0\xAF\xF0"};
    SACommand insert(conn(), "insert into tbl_kivschedule(name, appparam) values(:1, :2)");
    for (const std::string& text : texts) insert.AddRow(text, Blob(text.begin(), text.end()));
    EXPECT_EQ(insert.ExecuteBatch(), std::ssize(texts));

    SACommand query(conn(), "select name, appparam from tbl_kivschedule where name = :1");
    for (const std::string& text : texts) {
        query.Execute(text);
        ASSERT_TRUE(query.FetchNext()) << text;
        EXPECT_EQ(query.text("NAME"), text);
        EXPECT_EQ(query.blob(1), Blob(text.begin(), text.end()));
        EXPECT_FALSE(query.FetchNext());
    }
}

TEST_P(DatabaseLayerTest, ParametersNullsOrderAndRowCountsAreAlike) {
    SACommand(conn(), "insert into tbl_idresource(curid, name) values(:2, ':1 '':2'' ' || :1)").Execute("x", -7);
    for (const char* name : {"a", "B"}) addResource(name);
    EXPECT_THAT(rows("select name, curid from tbl_idresource order by name"),
                ElementsAre(":1 ':2' x|-7", "B|1", "a|1"));
    EXPECT_EQ(SACommand(conn(), "update tbl_idresource set curid = curid where curid = :1").Execute(1), 2);
    EXPECT_EQ(
        SACommand(conn(), Sql("delete from tbl_idresource where name in ").bindList(std::vector<int>())).Execute(), 0);

    SACommand nulls(conn(), "select max(dn), max(obj_id) from tbl_ne");
    nulls.Execute();
    EXPECT_THROW(nulls.text(0), SAException);
    ASSERT_TRUE(nulls.FetchNext());
    EXPECT_EQ(nulls.text(0), "");
    EXPECT_EQ(nulls.integer(1), 0);
    EXPECT_THROW(nulls.text("missing"), SAException);
}

TEST_P(DatabaseLayerTest, BothRefuseTheSameStatements) {
    for (const char* sql :
         {"insert into tbl_sn(obj_id, data_status) values(1, 70000)",
          "insert into tbl_sn(obj_id, type) values(1, 2147483648)", "insert into tbl_sn(obj_id, type) values(1, 'abc')",
          "select 1; delete from tbl_sn", "select dn from tbl_sn where dn = :1"}) {
        EXPECT_THROW(execute(sql), SAException) << sql;
    }
}

TEST_P(DatabaseLayerTest, RowsKeepTheirInsertionOrderThroughUpdates) {
    execute("insert into tbl_negroup2ne(gdn, dn) values('g', 'z'), ('g', 'a'), ('g', 'm')");
    execute("update tbl_negroup2ne set gdn = 'h' where dn = 'z'");
    EXPECT_THAT(rows("select dn from tbl_negroup2ne order by rowid"), ElementsAre("z", "a", "m"));
}

TEST_P(DatabaseLayerTest, AGuardRollsBackUnlessCommitted) {
    SAConnection other(database().server());
    for (const bool commit : {false, true}) {
        CTransGuard guard(conn());
        guard.begin_tran();
        addResource(commit ? "kept" : "lost");
        SACommand seen(other, "select 1 from tbl_idresource");
        seen.Execute();
        EXPECT_FALSE(seen.FetchNext());
        if (commit) guard.commit_tran();
    }
    EXPECT_THAT(resources(), ElementsAre("kept"));
}

TEST_P(DatabaseLayerTest, AnyFailureInsideATransactionFailsItsCommit) {
    const std::vector<std::function<void()>> failures = {
        [&] { EXPECT_THROW(addResource("first"), SAException); }, [&] { CTransGuard(conn()).begin_tran(); },
        [&] { EXPECT_NE(CDBMgrEngine::ExecuteSql(conn(), "nonsense", kKivModule), 0); }};
    for (const auto& failure : failures) {
        CTransGuard guard(conn());
        guard.begin_tran();
        addResource("first");
        failure();
        EXPECT_THROW(addResource("second"), SAException);
        EXPECT_THROW(guard.commit_tran(), SAException);
        EXPECT_THAT(resources(), IsEmpty());
    }
}

TEST_P(DatabaseLayerTest, AStatementSentForItsEffectFailsItsTransactionWithItsOwnError) {
    addResource("taken");
    const auto failureOf = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const SAException& exception) {
            return std::string(exception.what());
        }
        return std::string("no failure");
    };
    const std::vector<std::function<void()>> steps = {[&] { resources(); },
                                                      [&] {
                                                          SACommand insert(conn(), kInsertResource);
                                                          insert.AddRow("batch", 2);
                                                          insert.ExecuteBatch();
                                                      },
                                                      [] {}};
    for (const char* sql :
         {"insert into tbl_idresource(name, curid) values(:1, 1)", "insert into nowhere values(:1)"}) {
        const std::string refusal = failureOf([&] { SACommand(conn(), sql).Execute("taken"); });
        ASSERT_NE(refusal, "no failure") << sql;
        for (const auto& step : steps) {
            {
                CTransGuard guard(conn());
                guard.begin_tran();
                addResource("sent before");
                EXPECT_EQ(failureOf([&] {
                              SACommand(conn(), sql).Send("taken");
                              step();
                              guard.commit_tran();
                          }),
                          refusal)
                    << sql;
            }
            EXPECT_FALSE(conn().inTransaction());
            EXPECT_THAT(resources(), ElementsAre("taken")) << sql;
        }
    }
}

TEST_P(DatabaseLayerTest, QueriesSentBeforeAnyIsReadSeeWhatCameBeforeThemAndWaitOnceTogether) {
    addResource("a");
    {
        CTransGuard guard(conn());
        guard.begin_tran();
        addResource("b");
        const uint64_t before = roundTripsOfThisThread();
        SACommand(conn(), kInsertResource).Send("c", 2);
        SACommand names(conn(), "select name from tbl_idresource order by name");
        names.Query();
        SACommand number(conn(), "select curid from tbl_idresource where name = :1");
        number.Query("c");
        SACommand none(conn(), "select name from tbl_idresource where curid > 2");
        none.Query();
        ASSERT_TRUE(number.FetchNext());
        EXPECT_EQ(number.integer(0), 2);
        EXPECT_FALSE(number.FetchNext());
        std::vector<std::string> read;
        while (names.FetchNext()) read.push_back(names.text(0));
        EXPECT_THAT(read, ElementsAre("a", "b", "c"));
        EXPECT_FALSE(none.FetchNext());
        EXPECT_EQ(roundTripsOfThisThread() - before, GetParam() == SAClient_t::kPostgreSql ? 1 : 0);
        guard.commit_tran();
    }
    // A query that fails fails the transaction, wherever its failure shows.
    EXPECT_THROW(
        {
            CTransGuard guard(conn());
            guard.begin_tran();
            addResource("d");
            SACommand broken(conn(), "select name from nowhere");
            broken.Query();
            SACommand names(conn(), "select name from tbl_idresource");
            names.Query();
            names.FetchNext();
            guard.commit_tran();
        },
        SAException);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_THAT(resources(), ElementsAre("a", "b", "c"));
}

TEST_P(DatabaseLayerTest, MoreStatementsThanAreKeptPreparedRunInOneTransaction) {
    addResource("a");
    CTransGuard guard(conn());
    guard.begin_tran();
    for (size_t number = 0; number <= DbDriver::kMaxPrepared; ++number) {
        SACommand(conn(), "update tbl_idresource set curid = curid + " + std::to_string(number) + " where name = :1")
            .Send("a");
    }
    guard.commit_tran();
    const size_t total = 1 + DbDriver::kMaxPrepared * (DbDriver::kMaxPrepared + 1) / 2;
    EXPECT_THAT(rows("select curid from tbl_idresource"), ElementsAre(std::to_string(total)));
    EXPECT_THAT(rows("select 1"), ElementsAre("1"));
}

TEST_P(DatabaseLayerTest, ACommitThatTheDatabaseRefusesThrowsAndStoresNothing) {
    if (GetParam() == SAClient_t::kSqlite) execute("pragma foreign_keys = on");
    execute("create table late(name text references tbl_idresource(name) deferrable initially deferred)");
    CTransGuard guard(conn());
    guard.begin_tran();
    execute("insert into late values('nobody')");
    EXPECT_THROW(guard.commit_tran(), SAException);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count("late"), 0);
}

TEST_P(DatabaseLayerTest, ABatchIsAllOrNothingAndLeavesTheConnectionUsable) {
    constexpr int kRows = 20'000;
    SACommand insert(conn(), kInsertResource);
    for (int row = 0; row < kRows; ++row) insert.AddRow(std::to_string(row == kRows / 2 ? 0 : row), row);
    EXPECT_THROW(insert.ExecuteBatch(), SAException);
    EXPECT_EQ(count("tbl_idresource"), 0);

    for (int row = 0; row < kRows; ++row) insert.AddRow(std::to_string(row), row);
    EXPECT_EQ(insert.ExecuteBatch(), kRows);

    for (const int wanted : {1, kRows + 1}) {
        SACommand query(conn(), "select curid from tbl_idresource order by curid");
        query.ExecuteStreamed();
        int fetched = 0;
        while (fetched < wanted && query.FetchNext()) ASSERT_EQ(query.integer(0), fetched++);
        EXPECT_EQ(fetched, std::min(wanted, kRows));
    }
}

TEST_P(DatabaseLayerTest, AStreamedQueryInsideATransactionSeesWhatWasSentBeforeItAndIsPartOfIt) {
    addResource("a");
    {
        CTransGuard guard(conn());
        guard.begin_tran();
        SACommand(conn(), kInsertResource).Send("b", 2);
        SACommand names(conn(), "select name from tbl_idresource order by name");
        names.ExecuteStreamed();
        std::vector<std::string> read;
        while (names.FetchNext()) read.push_back(names.text(0));
        EXPECT_THAT(read, ElementsAre("a", "b"));
        addResource("c");
    }
    EXPECT_THAT(resources(), ElementsAre("a"));
}

TEST_P(DatabaseLayerTest, AnOpenResultSurvivesReuseAndEvictionOfItsStatement) {
    for (const char* name : {"a", "b"}) addResource(name);
    SACommand outer(conn(), "select name from tbl_idresource order by name");
    outer.Execute();
    ASSERT_TRUE(outer.FetchNext());
    EXPECT_THAT(resources(), ElementsAre("a", "b"));
    for (size_t number = 0; number <= DbDriver::kMaxPrepared; ++number) {
        ASSERT_THAT(rows("select " + std::to_string(number)), ElementsAre(std::to_string(number)));
    }
    EXPECT_THAT(resources(), ElementsAre("a", "b"));
    ASSERT_TRUE(outer.FetchNext());
    EXPECT_EQ(outer.text(0), "b");
}

TEST_P(DatabaseLayerTest, IDTablesBelongToTheirConnectionAndDoNotWaitForAWriter) {
    const auto fill = [](SAConnection& on, const std::vector<int32_t>& ids) {
        return CDBMgrEngine::BulkInsertIntToRealTbl(on, "tbl_tmpint", "obj_id", ids, kKivModule);
    };
    SAConnection writer(database().server());
    CTransGuard guard(writer);
    guard.begin_tran();
    ASSERT_EQ(fill(writer, {9}), 0);
    EXPECT_FALSE(CDBMgrEngine::IsTableExist("tbl_tmpint", conn()));

    ASSERT_EQ(fill(conn(), {1, 2}), 0);
    ASSERT_EQ(fill(conn(), {3, 3}), 0);
    {
        const DatabaseFaults faults("insert");
        EXPECT_NE(fill(conn(), {4}), 0);
    }
    EXPECT_THAT(rows("select obj_id from tbl_tmpint"), ElementsAre("3", "3"));
    ASSERT_EQ(fill(conn(), {}), 0);
    EXPECT_EQ(count("tbl_tmpint"), 0);

    EXPECT_EQ(CDBMgrEngine::DropDBTempTable(conn(), kKivModule), 0);
    EXPECT_FALSE(CDBMgrEngine::IsTableExist("tbl_tmpint", conn()));
    EXPECT_TRUE(CDBMgrEngine::IsTableExist("tbl_tmpint", writer));
    EXPECT_TRUE(CDBMgrEngine::IsTableExist("tbl_DevType", conn()));
    guard.commit_tran();
    EXPECT_EQ(CDBMgrEngine::DropTable("tbl_tmpint", conn(), kKivModule), 0);
}

TEST_P(DatabaseLayerTest, ThePoolLendsTwoAtLeastAndThenWaitsForAWhile) {
    for (const bool patient : {false, true}) {
        ConnectionPool small;
        EXPECT_EQ(OxelAutoTransaction(small).getConnPtr(), nullptr);
        small.open(database().server(), {.maxConn = 0, .wait = std::chrono::milliseconds(patient ? 60'000 : 1)});
        OxelAutoTransaction first(small);
        std::optional<OxelAutoTransaction> second(small);
        ASSERT_TRUE(first.getConnPtr() && second->getConnPtr());

        const SAConnection* returned = second->getConnPtr();
        auto third = std::async(std::launch::async, [&] { return OxelAutoTransaction(small).getConnPtr(); });
        if (patient) second.reset();
        EXPECT_EQ(third.get(), patient ? returned : nullptr);
    }
}

// A start takes several connections at once; the server may give fewer, and the operator then reads why.
TEST_P(DatabaseLayerTest, AConnectionThatTheServerRefusesLeavesItsCauseForTheStart) {
    if (GetParam() != SAClient_t::kPostgreSql) return;
    DatabaseServer few = database().server();
    few.user = rows("select current_schema()").at(0) + "_few";
    execute("create role " + few.user + " login connection limit 1");
    const ScopeExit dropRole([&] { EXPECT_NO_THROW(execute("drop role " + few.user)); });
    ConnectionPool small;
    small.open(few, {.maxConn = 2, .wait = std::chrono::milliseconds(1)});
    OxelAutoTransaction first(small);
    ASSERT_TRUE(first.getConnPtr());
    // The refused loan is given back, so that the second try reaches the server too rather than wait for a loan.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(OxelAutoTransaction(small).getConnPtr(), SAException);
        EXPECT_THAT(StartupFailure::take(),
                    AllOf(HasSubstr("cannot connect to the database: "), HasSubstr("too many connections for role")));
    }
}

TEST_P(DatabaseLayerTest, ADroppedConnectionFailsItsWorkAndIsReplaced) {
    if (GetParam() == SAClient_t::kSqlite) return;
    {
        OxelAutoTransaction busy(pool());
        CTransGuard guard(*busy.getConnPtr());
        guard.begin_tran();
        SACommand insert(*busy.getConnPtr(), kInsertResource);
        insert.Execute("lost", 1);
        ASSERT_TRUE(OxelAutoTransaction(pool()).getConnPtr());

        database().dropConnections();
        for (int row = 0; row < 3; ++row) insert.AddRow(std::to_string(row), row);
        EXPECT_THROW(insert.ExecuteBatch(), SAException);
        EXPECT_THROW(guard.commit_tran(), SAException);
    }
    OxelAutoTransaction loan(pool());
    SACommand(*loan.getConnPtr(), kInsertResource).Execute("kept", 1);
    EXPECT_THAT(resources(), ElementsAre("kept"));
}

TEST_P(DatabaseLayerTest, CreatingTheSchemaAgainKeepsTheRows) {
    addResource("KIV");
    createSchema(conn());
    EXPECT_THAT(resources(), ElementsAre("KIV"));
}

// SQLite's locks belong to the process: closing any descriptor of the database's files in it releases them all. Another
// process would then take the database for unused and, as it closes it, remove the journal under the open connection.
TEST_P(DatabaseLayerTest, OpeningAConnectionKeepsTheLocksOfTheOpenOnes) {
    if (GetParam() != SAClient_t::kSqlite) return;
    const std::string shared = database().server().address + "-shm";
    const auto lockedForOthers = [&] {
        const pid_t child = fork();
        if (child == 0) {
            const int descriptor = open(shared.c_str(), O_RDWR);
            struct flock lock {
                .l_type = F_WRLCK, .l_whence = SEEK_SET
            };
            _exit(descriptor >= 0 && fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    addResource("KIV");
    ASSERT_TRUE(lockedForOthers());
    const SAConnection another(database().server());
    EXPECT_THAT(resources(), ElementsAre("KIV"));
    EXPECT_TRUE(lockedForOthers());
}

TEST_P(DatabaseLayerTest, AStartThatFollowsAnotherAtOnceFindsTheSchemaFree) {
    if (GetParam() != SAClient_t::kPostgreSql) return;  // a file lock goes with its process at once
    // A schema beside the test's own, whose lock its pool holds; it goes with the test.
    const std::string besideName = rows("select current_schema()").at(0) + "_beside";
    execute("create schema " + besideName);
    const ScopeExit drop([&] { EXPECT_NO_THROW(execute("drop schema " + besideName + " cascade")); });
    DatabaseServer beside = database().server();
    beside.address += " options=-csearch_path=" + besideName;
    // One after another, as a restart does.
    for (int i = 0; i < 20; ++i) EXPECT_NO_THROW(DatabaseLock{beside});

    // A start while another still holds it waits for it to end, as for one whose process has just ended.
    auto held = std::make_optional<DatabaseLock>(beside);
    auto next = std::async(std::launch::async, [&] { return DatabaseLock(beside); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    held.reset();
    EXPECT_NO_THROW(next.get());
}

KIV_ON_BOTH_DATABASES(DatabaseLayerTest);

TEST(DatabaseStartTest, AFailureLeavesOneClearLineWithoutSecrets) {
    const struct {
        const char* type;
        const char* serviceName;
        const char* reason;
    } cases[] = {
        {"postgresql", "host=/nowhere password=s3cret", "/nowhere"},
        {"postgresql", "host=/nowhere password=my s3cret", "malformed"},
        {"postgresql", "postgresql://kiv:s3cret%zz@host/kiv", "malformed"},
        {"sqlite", "etc/conf/settings.toml", "not a database"},
        {"sqlite", "", "no serviceName"},
        {"other", "x", "\"sqlite\" or \"postgresql\""},
    };
    const TempRoot root;
    root.set("/oxel/database/kiv/password", "s3cret");
    for (const auto& [type, serviceName, reason] : cases) {
        root.set("/oxel/database/kiv/type", type);
        root.set("/oxel/database/kiv/serviceName", serviceName);
        EXPECT_FALSE(CDBMgrEngine::Instance()->InitDB(kKivModule));
        EXPECT_THAT(StartupFailure::take(), AllOf(HasSubstr(reason), Not(HasSubstr("s3cret")), Not(HasSubstr("\n"))));
    }
    CDBMgrEngine::destroy();
}

// An immediate stop ends the session of a transaction before its commit: the commit cannot reach the server, and the
// stamp that it would have written, read on a new connection, tells that nothing was stored.
TEST(PostgresStopTest, ACommitThatTheStoppedServerNeverReceivedFailsAsNotStored) {
    KIV_REQUIRE_NETWORK_NAMESPACE();
    const PostgresCluster cluster("-c autovacuum=off");
    KIV_REQUIRE(cluster.isMade(), "cannot make a PostgreSQL cluster");
    const TempRoot root;
    TestDatabase database(root, SAClient_t::kPostgreSql);
    createSchema(database.conn());
    {
        // It asks the server once, so a server that cannot tell leaves the commit in doubt at once.
        SAConnection conn(database.server(), std::chrono::milliseconds(0));
        CTransGuard transaction(conn);
        transaction.begin_tran();
        SACommand(conn, kInsertResource).Execute("lost", 1);
        ASSERT_TRUE(cluster.stop());
        ASSERT_TRUE(cluster.start());
        try {
            transaction.commit_tran();
            ADD_FAILURE() << "the commit succeeded";
        } catch (const SACommitInDoubt& exception) {
            ADD_FAILURE() << "the commit was left in doubt: " << exception.what();
        } catch (const SAException&) {
        }
    }
    database.dropConnections();
    EXPECT_THAT(database.rows("select name from tbl_idresource"), IsEmpty());
}

TEST(SchemaTest, FieldLengthsCountBytes) {
    const TempRoot root;
    const size_t longestSecret = KIVUtility::CvtStaticToDyncPwd(OxelAESCipher::encrypt(std::string(255, 'x'))).size();
    const std::pair<const char*, size_t> lengths[] = {{"tbl_ne_dn", 255},
                                                      {"tbl_ne_LABEL", 255},
                                                      {"tbl_link_memo", 1024},
                                                      {"tbl_sntype_type_name", 235},
                                                      {"tbl_netype_feature_name", 255},
                                                      {"tbl_netype_feature_value", 1024},
                                                      {"tbl_devsnmppara_szAuthPwd", longestSecret}};
    for (const auto& [key, length] : lengths) {
        EXPECT_TRUE(fitsField(key, std::string(length, 'x'))) << key;
        EXPECT_FALSE(fitsField(key, std::string(length - 1, 'x') + "é")) << key;
    }
    EXPECT_TRUE(fitsField("tbl_ne_unknown", std::string(5000, 'x')));
}

}  // namespace
}  // namespace Oxelkiv::test
