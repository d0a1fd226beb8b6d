#pragma once

#include <gmock/gmock.h>

#include <optional>

#include "host/Container.h"
#include "tests/support/Client.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/ScriptedExtensions.h"

namespace Oxelkiv::test {

/// A new installation with an empty database, and no service yet. Suites use `TEST_P` and `KIV_ON_BOTH_DATABASES`.
class InstallationTest : public testing::TestWithParam<SAClient_t> {
protected:
    /// A suite that adds to this returns when `IsSkipped()` after calling it.
    void SetUp() override;

    TestDatabase& database() { return *m_database; }
    Texts rows(const std::string& sql) { return m_database->rows(sql); }
    int count(const std::string& table) { return m_database->count(table); }

    /// No plug-in is there until the test installs one.
    ScriptedExtensions& extensions();

    /// From now on the database notes each row of `table` that an update writes one of `columns` of, whatever the
    /// value, as "column:dn": `writtenColumns` gives them in order.
    void noteWrittenColumns(const std::string& table, const Texts& columns);
    Texts writtenColumns() { return rows("select what from kiv_test_written order by what"); }

    TempRoot m_root;

private:
    std::optional<TestDatabase> m_database;
    std::optional<ScriptedExtensions> m_extensions;
};

/// The whole service, running in this process on a seeded installation. Tests reach the facades directly or through
/// `call`. After each test the caches must hold what a restart loads from the database.
class ServiceTest : public InstallationTest, public Client {
public:
    Json call(const std::string& operation, const Json& arguments = Json::object()) override;

protected:
    void SetUp() override;
    void TearDown() override;

    /// Stops and starts the service, which so reads the settings and the database again.
    void restart();
    void stop() { m_service.reset(); }

    /// The events since the last call, as a subscriber reads them.
    std::vector<Json> takeEvents();

    /// Restarts on a pool of two connections and has each event take both while it is pushed, as advancing the timer
    /// may need one. Each event appends to `results` 0, or 10301 when its change still holds a connection. `results`
    /// must live until `m_events.answerWith({})`.
    void pushEventsOnTwoConnections(std::vector<int>& results);

    /// A request, the database calls it should find failing (none when empty) and a text that its trace must hold.
    struct TracedCall {
        std::string operation;
        Json arguments;
        std::string failingCalls;
        std::string text;
    };
    /// Makes each call in turn and gives the texts that the trace does not hold afterwards.
    Texts untracedTexts(const std::vector<TracedCall>& calls);

    EventRecorder m_events;

private:
    std::optional<Container> m_service;
};

/// Every cached object and its place in the DN tree, a line each. The service must be idle.
Texts describeCaches();

}  // namespace Oxelkiv::test
