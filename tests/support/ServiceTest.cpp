/*
 * Sets up a test in two layers: a database in a temporary root, and on top of it the service in
 * this process. After a test the caches are written out as lines, the service restarts and so
 * loads them from the database, and both descriptions must be equal. Operations are called by name
 * with JSON, while events and the trace log are read back for the test to compare.
 */
#include "tests/support/ServiceTest.h"

#include "host/remote/EventFeed.h"
#include "host/remote/Operation.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/rules/TreeChanges.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/Namespace.h"

namespace Oxelkiv::test {
namespace {

// Writes what all kinds of object share and lets `details` add the rest. Lines follow the cache's
// own iteration, so two descriptions are equal only when that order is too.
template <class Cache, class Details>
void describe(const Cache& cache, Texts& lines, Details details) {
    for (auto entry = cache.GetCacheBegin(); entry != cache.GetCacheEnd(); ++entry) {
        const auto& object = entry->second;
        lines.push_back(
            formatText("%d %s '%s' type %d %s", object.obj_id, object.dn, object.label, object.type, details(object)));
    }
}

std::string placeOf(const std::string& dn) {
    return formatText("below %s above %s %s", parentOf(dn), join(childrenOf(dn, DNCacheType::kNE), ","),
                      join(childrenOf(dn, DNCacheType::kSubnet), ","));
}

}  // namespace

Texts describeCaches() {
    // Held across all four caches, so that no writer can change one between two of the
    // descriptions.
    const std::shared_lock lock(g_dataMutex);
    Texts lines;
    describe(*NECacheMgr::instance(), lines, [](const auto& ne) {
        return formatText("%s checksum %d %s %s features %s", placeOf(ne.dn), NECacheMgr::instance()->CalcCheckSum(ne),
                          ne.ipaddr, ne.version, join(ne.feature_crcs, ","));
    });
    describe(*SubnetCacheMgr::instance(), lines, [](const auto& subnet) {
        return formatText("%s checksum %d", placeOf(subnet.dn), SubnetCacheMgr::instance()->CalcCheckSum(subnet));
    });
    describe(*LinkCacheMgr::instance(), lines, [](const auto& link) {
        return formatText("checksum %d members %s", LinkCacheMgr::instance()->CalcCheckSum(link),
                          join(link.child_links, ","));
    });
    describe(*NEGroupCacheMgr::instance(), lines, [](const auto& group) {
        return formatText("class %d below %d above %s", group.class_id, group.parent_crc,
                          join(group.child_groups, ","));
    });
    return lines;
}

void InstallationTest::SetUp() {
    KIV_REQUIRE_NETWORK_NAMESPACE();
    KIV_REQUIRE(TestDatabase::isAvailable(GetParam()), "there is no PostgreSQL cluster: run scripts/test");
    m_database.emplace(m_root, GetParam());
}

ScriptedExtensions& InstallationTest::extensions() {
    if (!m_extensions) m_extensions.emplace(m_root.path());
    return *m_extensions;
}

void ServiceTest::SetUp() {
    InstallationTest::SetUp();
    // A skip or a fatal failure only returns from the base method, so it has to be checked here;
    // otherwise the service would start without its database.
    if (!IsSkipped() && !HasFatalFailure()) restart();
}

void ServiceTest::TearDown() {
    // Without a service, after `stop` or a skipped set-up, there is nothing to compare.
    if (!m_service) return;
    // Must be taken before the restart, which replaces the contents of the caches.
    const Texts cached = describeCaches();
    restart();
    EXPECT_EQ(cached, describeCaches());
}

void ServiceTest::restart() {
    m_service.reset();
    m_service.emplace();
    // Drops the events gathered so far, so that a test sees only those that follow the restart.
    m_events.take();
}

void InstallationTest::noteWrittenColumns(const std::string& table, const Texts& columns) {
    database().execute("create table kiv_test_written(what varchar(255))");
    for (const std::string& column : columns) {
        const std::string note = "insert into kiv_test_written values('" + column + ":' || new.dn);";
        // Fires when an update names the column, even if the value stays the same. An update of
        // label on the row NE=2 notes "label:NE=2".
        const std::string trigger = "create trigger kiv_test_" + column + " after update of " + column + " on " + table;
        if (GetParam() == SAClient_t::kSqlite) {
            database().execute(trigger + " begin " + note + " end");
            continue;
        }
        // PostgreSQL triggers call a function, where SQLite takes the statement inline. The dollar
        // quotes spare doubling the quotes within the note, and the null returned is ignored after
        // an update.
        database().execute("create function kiv_test_" + column + "() returns trigger language plpgsql as $$ begin " +
                           note + " return null; end $$");
        database().execute(trigger + " for each row execute function kiv_test_" + column + "()");
    }
}

Json ServiceTest::call(const std::string& operation, const Json& arguments) {
    const Operation* found = findOperation("/" + operation);
    if (!found) throw std::invalid_argument("there is no operation " + operation);
    return Json::parse(found->invoke(arguments.dump()));
}

void ServiceTest::pushEventsOnTwoConnections(std::vector<int>& results) {
    // Set before the restart, because the service reads its settings when it starts.
    m_root.set("/oxel/kiv/databaseparam/kiv_dbase/maxConn", "2");
    restart();
    m_events.answerWith([&results](const KIVEvent&) {
        // The second connection is asked for while the first is held, so the pair needs the whole
        // pool. The inner result passes out through the outer call.
        results.push_back(withConnection("first", [](auto&) { return withConnection("second", [](auto&) {}); }));
        return 0;
    });
}

std::vector<Json> ServiceTest::takeEvents() {
    std::vector<Json> events;
    for (const KIVEvent& event : m_events.take()) events.push_back(Json::parse(EventFeed::lineOf(event)));
    return events;
}

Texts ServiceTest::untracedTexts(const std::vector<TracedCall>& calls) {
    Texts untraced;
    for (const auto& [operation, arguments, failingCalls, text] : calls) {
        // Lives for one round, so the faults of one call are not carried into the next.
        std::optional<DatabaseFaults> faults;
        if (!failingCalls.empty()) faults.emplace(failingCalls);
        call(operation, arguments);
        // Searches the whole log, so a text that an earlier call has already written counts as
        // found.
        if (m_root.read("log/trace.log").find(text) == std::string::npos) untraced.push_back(text);
    }
    return untraced;
}

}  // namespace Oxelkiv::test
