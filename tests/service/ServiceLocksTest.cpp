// What the service locks guard where no test could see a race: the tables that have no cache in front of them, whole
// imports and deletions, and a notice that no change may interleave with. These look at the locks while the
// statements run or the event is pushed.

#include <functional>
#include <future>

#include "kiv_impl/core/Locks.h"
#include "platform/db/DatabaseHook.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

class ServiceLocksTest : public ServiceTest {};
KIV_ON_BOTH_DATABASES(ServiceLocksTest);

TEST_P(ServiceLocksTest, TablesWithoutACacheAreWrittenAndReadUnderTheDataLock) {
    ASSERT_EQ(createNEs({newNE("n1")}), "0");
    const Json maintainer = call("MaintainMgr/CreateMTInfo", {{"maintainer", {{"name", "ann"}}}})["maintainer"];
    const struct {
        const char* operation;
        Json arguments;
        const char* statement;  ///< a part of the text of each statement that the hold covers
        bool writes;
    } cases[] = {
        {"MaintainMgr/CreateMTInfo", {{"maintainer", {{"name", "bob"}}}}, "tbl_maintenanceinfo", true},
        {"MaintainMgr/ModifyMTInfo",
         {{"maintainer", {{"id", maintainer["id"]}, {"name", "cy"}}}},
         "tbl_maintenanceinfo",
         true},
        {"SnmpMgr/ModifyDevSnmpPara",
         {{"tokenText", kServiceToken.dump()}, {"changes", {{{"dn", "n1"}, {"attrs", attrsOf({{"iRetries", "2"}})}}}}},
         "tbl_devsnmppara",
         true},
        {"SnmpMgr/QueryDevSnmp", {{"dns", {"n1"}}}, "tbl_devsnmppara", false},
        {"NEMgr/GetTypeInfo", {{"typeIDs", {301}}}, "tbl_netype", false},
        {"NEMgr/SyncData", {{"timer", 0}}, "tbl_sync", false},
    };
    for (const auto& [operation, arguments, statement, writes] : cases) {
        SCOPED_TRACE(operation);
        std::vector<bool> held;
        setDatabaseHook([&](std::string_view call) {
            if (call.find(statement) == std::string_view::npos) return;
            held.push_back(writes ? g_dataMutex.isHeldForWriting() : g_dataMutex.isHeld());
        });
        EXPECT_EQ(call(operation, arguments)["result"], 0);
        setDatabaseHook({});
        EXPECT_THAT(held, Not(IsEmpty()));
        EXPECT_THAT(held, Each(true));
    }
}

TEST_P(ServiceLocksTest, ImportsAndDeletionsHoldTheirLocksFromStartToEnd) {
    ASSERT_EQ(createSubnets({newSubnet("S")}), "0");
    ASSERT_EQ(createNEs({newNE("n1", "S"), newNE("n2")}), "0");
    // Another thread can take a mutex only where this one does not hold it.
    const auto heldHere = [](auto& mutex) {
        return std::async(std::launch::async,
                          [&] {
                              const bool taken = mutex.try_lock();
                              if (taken) mutex.unlock();
                              return !taken;
                          })
            .get();
    };
    const struct {
        const char* operation;
        Json arguments;
        std::function<bool()> held;
    } cases[] = {
        {"ImportMgr/NESeqImport",
         {{"user", "ann"}, {"nes", {{{"label", "imported"}, {"parentlabel", "root"}}}}},
         [&] { return heldHere(g_importMutex); }},
        {"NEMgr/DeleteNESeq",
         {{"token", kServiceToken}, {"nes", pairsOf({"n2"})}},
         [&] { return heldHere(g_deleteMutex); }},
        {"SNMgr/DeleteSubnetSeq",
         {{"token", kServiceToken}, {"subnets", pairsOf({"S"})}, {"policy", 1}},
         [&] { return heldHere(g_deleteMutex); }},
    };
    for (const auto& [operation, arguments, held] : cases) {
        SCOPED_TRACE(operation);
        std::vector<bool> holds;
        setDatabaseHook([&](std::string_view call) {
            if (call.starts_with("insert") || call.starts_with("delete")) holds.push_back(held());
        });
        EXPECT_EQ(call(operation, arguments)["result"], 0);
        setDatabaseHook({});
        EXPECT_THAT(holds, Not(IsEmpty()));
        EXPECT_THAT(holds, Each(true));
    }
}

TEST_P(ServiceLocksTest, ANoticeOfNewTypesIsPushedWhileNoChangeRuns) {
    std::vector<bool> holds;
    m_events.answerWith([&](const KIVEvent&) {
        holds.push_back(g_intfMutex.isHeld());
        return 0;
    });
    EXPECT_EQ(call("NEMgr/RefreshNETypes")["result"], 0);
    m_events.answerWith({});
    EXPECT_THAT(holds, ElementsAre(true));
}

}  // namespace
}  // namespace Oxelkiv::test
