#include <gmock/gmock.h>

#include <thread>

#include "kiv_impl/persistence/IDMgr.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

class IDMgrTest : public DatabaseTest {
protected:
    void TearDown() override { IDMgr::destroy(); }

    void restartWithBound(int32_t bound) {
        IDMgr::destroy();
        execute("delete from tbl_idresource");
        execute("insert into tbl_idresource(name, curid) values ('KIV', " + std::to_string(bound) + ")");
    }

    /// "first..last up to the stored bound", or the result code.
    std::string take(int count) {
        std::vector<int32_t> ids;
        if (const int result = IDMgr::instance()->getObjID(ids, count, "KIV")) {
            EXPECT_THAT(ids, IsEmpty());
            return std::to_string(result);
        }
        EXPECT_THAT(ids, SizeIs(count));
        return std::to_string(ids.front()) + ".." + std::to_string(ids.back()) + " up to " +
               rows("select curid from tbl_idresource").at(0);
    }
};

TEST_P(IDMgrTest, GoesOnAfterTheHighestIDInUse) {
    restartWithBound(0);
    EXPECT_EQ(take(1), "101..101 up to 200");

    int id = 5000;
    for (const std::string table : {"tbl_sn", "tbl_ne", "tbl_link", "tbl_negroup"}) {
        execute("insert into " + table + "(dn, obj_id) values ('x', " + std::to_string(++id) + ")");
        restartWithBound(5004);
        EXPECT_THAT(take(1), AllOf(StartsWith(std::to_string(id + 1)), EndsWith(id < 5004 ? "5004" : "5104")));
    }
}

TEST_P(IDMgrTest, ReservesOnlyWhenItRunsOutAndUsesNothingUpOnFailure) {
    restartWithBound(200);
    EXPECT_EQ(take(100), "101..200 up to 200");
    {
        const DatabaseFaults faults("update");
        EXPECT_EQ(take(60), "10301");
    }
    EXPECT_EQ(take(60), "201..260 up to 360");

    std::vector<int32_t> ids = {1};
    EXPECT_EQ(IDMgr::instance()->getObjID(ids, 1, "other"), 10001);
    EXPECT_EQ(IDMgr::instance()->getObjID(ids, 1, "KIV"), 0);
    EXPECT_THAT(ids, ElementsAre(1, 261));
}

TEST_P(IDMgrTest, NeverWrapsAround) {
    execute("insert into tbl_ne(dn, obj_id) values ('x', 2147483645)");
    restartWithBound(0);
    EXPECT_EQ(take(3), "10001");
    EXPECT_EQ(take(2), "2147483646..2147483647 up to 2147483647");
}

TEST_P(IDMgrTest, DoesNotStartOnAnIncompleteRead) {
    EXPECT_EQ(IDMgr::instance(), nullptr);
    for (size_t failing = 1;; ++failing) {
        restartWithBound(0);
        const DatabaseFaults faults(failing);
        const bool started = IDMgr::instance() != nullptr;
        EXPECT_NE(started, faults.struck()) << failing;
        if (started) break;
    }
}

TEST_P(IDMgrTest, NumbersVirtualNEsAfterTheHighestStored) {
    uint32_t number = 0;
    restartWithBound(0);
    IDMgr::instance()->getVNEID(number);
    EXPECT_EQ(number, 20971521U);

    execute("insert into tbl_ne(dn, type, obj_id) values ('NE=20971600', 301, 1)");
    restartWithBound(0);
    IDMgr::instance()->getVNEID(number);
    EXPECT_EQ(number, 20971601U);
}

TEST_P(IDMgrTest, ThreadsNeverShareAnID) {
    restartWithBound(0);
    std::vector<std::vector<int32_t>> taken(4);
    {
        std::vector<std::jthread> threads;
        for (std::vector<int32_t>& ids : taken) {
            threads.emplace_back([&ids] {
                for (int round = 0; round < 50; ++round) IDMgr::instance()->getObjID(ids, 7, "KIV");
            });
        }
    }
    std::set<int32_t> distinct;
    for (const std::vector<int32_t>& ids : taken) distinct.insert(ids.begin(), ids.end());
    EXPECT_THAT(distinct, SizeIs(4 * 50 * 7));
}

KIV_ON_BOTH_DATABASES(IDMgrTest);

}  // namespace
}  // namespace Oxelkiv::test
