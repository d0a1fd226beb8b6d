/*
 * Gives each test a database of its own, as a file under the test's root or as a schema in a
 * shared PostgreSQL cluster. An empty `m_schema` marks the SQLite case. Creating and dropping
 * schemas and ending connections go through `administer`, whose separate connection is not tied to
 * the test's schema.
 */
#include "tests/support/DatabaseTest.h"

#include <cstdlib>

#include "platform/db/CDBMgrEngine.h"
#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"
#include "platform/trace/Trace.h"
#include "tests/support/Namespace.h"

namespace Oxelkiv::test {
namespace {

// KIV_TEST_PG_HOST must be set; `isAvailable` tells whether it is.
DatabaseServer cluster() {
    return {SAClient_t::kPostgreSql, formatText("host=%s dbname=postgres user=kiv", std::getenv("KIV_TEST_PG_HOST"))};
}

void administer(const std::string& sql) {
    SAConnection admin(cluster());
    SACommand(admin, sql).Execute();
}

}  // namespace

TestDatabase::TestDatabase(const TempRoot& root, SAClient_t client) {
    if (client == SAClient_t::kSqlite) {
        m_server = {client, root.path() / "data/kiv.db"};
        return;
    }
    m_schema = "test_" + toHex(root.path().filename().string());
    administer("create schema " + m_schema);
    m_server = cluster();
    // The search path makes unqualified table names land in the test's schema, and the application
    // name lets `dropConnections` find its connections.
    m_server.address += formatText(" application_name=%s options=-csearch_path=%s", m_schema, m_schema);
    root.set("/oxel/database/kiv/type", "postgresql");
    root.set("/oxel/database/kiv/serviceName", m_server.address);
}

// The connections go before the schema, since a transaction left open on its tables would block
// the drop.
TestDatabase::~TestDatabase() {
    CDBMgrEngine::destroy();
    m_conn.reset();
    if (!m_schema.empty()) {
        EXPECT_NO_THROW(administer("drop schema " + m_schema + " cascade"));
    }
}

bool TestDatabase::isAvailable(SAClient_t client) {
    return client == SAClient_t::kSqlite || std::getenv("KIV_TEST_PG_HOST");
}

SAConnection& TestDatabase::conn() {
    if (!m_conn) m_conn.emplace(m_server);
    return *m_conn;
}

void TestDatabase::execute(const std::string& sql) {
    SACommand(conn(), sql).Execute();
}

std::vector<std::string> TestDatabase::rows(const std::string& sql) {
    std::vector<std::string> lines;
    SACommand query(conn(), sql);
    query.Execute();
    while (query.FetchNext()) {
        std::vector<std::string> columns;
        for (int column = 0; column < query.columnCount(); ++column) columns.push_back(query.text(column));
        lines.push_back(join(columns, "|"));
    }
    return lines;
}

// `table` is pasted into the query, so it may carry a where clause.
int TestDatabase::count(const std::string& table) {
    return toInt32(rows("select count(*) from " + table).front());
}

// For PostgreSQL only. Resetting the test's own connection first makes the next helper open a new
// one instead of using a dead one.
void TestDatabase::dropConnections() {
    m_conn.reset();
    administer("select pg_terminate_backend(pid, 60000) from pg_stat_activity where application_name = '" + m_schema +
               "'");
}

void DatabaseTest::SetUp() {
    KIV_REQUIRE(TestDatabase::isAvailable(GetParam()), "there is no PostgreSQL cluster: run scripts/test");
    // The database comes first because it writes the settings that name it.
    m_database.emplace(m_root, GetParam());
    ASSERT_TRUE(CDBMgrEngine::Instance()->InitDB(kKivModule));
    createSchema(conn());
}

std::string databaseName(const testing::TestParamInfo<SAClient_t>& info) {
    return info.param == SAClient_t::kSqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace Oxelkiv::test
