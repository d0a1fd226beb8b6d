// The tables that g_dataMutex guards without a cache in front of them: no test can see a race on their rows, so these
// look at the lock while the statements run.

#include "kiv_impl/core/Locks.h"
#include "platform/db/DatabaseHook.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

class DataLockTest : public ServiceTest {};
KIV_ON_BOTH_DATABASES(DataLockTest);

TEST_P(DataLockTest, TablesWithoutACacheAreWrittenAndReadUnderTheDataLock) {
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

}  // namespace
}  // namespace Oxelkiv::test
