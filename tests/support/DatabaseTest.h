#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/db/SAConnection.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {

/// A database without tables that the settings of `root` name while this object lives: a file in the root, or a
/// schema of its own in the PostgreSQL cluster at `$KIV_TEST_PG_HOST`. Its end also ends `CDBMgrEngine`.
class TestDatabase {
public:
    TestDatabase(const TempRoot& root, SAClient_t client);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static bool isAvailable(SAClient_t client);

    const DatabaseServer& server() const { return m_server; }

    /// A connection of the test's own, outside the service's pool. These helpers use it.
    SAConnection& conn();
    void execute(const std::string& sql);
    /// The rows of a query, each as its columns joined by "|".
    std::vector<std::string> rows(const std::string& sql);
    int count(const std::string& table);
    /// Closes the test's own connection, so that SQLite removes the -wal and -shm files; the next helper opens it
    /// again.
    void disconnect() { m_conn.reset(); }

    /// Has PostgreSQL end every connection to this database, as a restart of the server does.
    void dropConnections();

private:
    DatabaseServer m_server;
    std::string m_schema;
    std::optional<SAConnection> m_conn;
};

/// The base of suites that run on both databases: `TEST_P` and `KIV_ON_BOTH_DATABASES`. Each test starts with a
/// running `CDBMgrEngine` and the service's tables, all empty.
class DatabaseTest : public testing::TestWithParam<SAClient_t> {
protected:
    /// A suite that adds to this returns when `IsSkipped()` after calling it.
    void SetUp() override;

    TestDatabase& database() { return *m_database; }
    SAConnection& conn() { return m_database->conn(); }
    void execute(const std::string& sql) { m_database->execute(sql); }
    std::vector<std::string> rows(const std::string& sql) { return m_database->rows(sql); }
    int count(const std::string& table) { return m_database->count(table); }

    TempRoot m_root;

private:
    std::optional<TestDatabase> m_database;
};

std::string databaseName(const testing::TestParamInfo<SAClient_t>& info);

}  // namespace Oxelkiv::test

#define KIV_ON_BOTH_DATABASES(Suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(, Suite,                                                                             \
                             testing::Values(::Oxelkiv::SAClient_t::kSqlite, ::Oxelkiv::SAClient_t::kPostgreSql), \
                             ::Oxelkiv::test::databaseName)
