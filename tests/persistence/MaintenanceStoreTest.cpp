#include <gmock/gmock.h>

#include "kiv_impl/persistence/CDBManagerMT.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

const std::string kHostile = "o'x\\ :1 %s é";

class MaintenanceStoreTest : public DatabaseTest {
protected:
    /// The new maintainer's ID, or the result code.
    int create(const std::string& name, const std::string& dept = "") {
        MaintainInfo_C info{.name = name, .dept = dept};
        const int result = m_store.createMTInfo(info, conn());
        return result == 0 ? info.id : result;
    }

    const CDBManagerMT& m_store = *CDBManagerMT::Instance();
};

TEST_P(MaintenanceStoreTest, NoTwoMaintainersShareNameAndDepartment) {
    EXPECT_EQ(create(kHostile), 1);
    EXPECT_EQ(create(kHostile), 10502);
    EXPECT_EQ(create(kHostile, "Ops"), 2);

    EXPECT_EQ(m_store.modifyMTInfo({2, kHostile, ""}, conn()), 10502);
    EXPECT_EQ(m_store.modifyMTInfo({3, "Bob"}, conn()), 10503);
    EXPECT_EQ(m_store.modifyMTInfo({2, kHostile, "Ops", "123", "a@b"}, conn()), 0);
    EXPECT_THAT(rows("select id, name, dept, phoneno, email from tbl_maintenanceinfo order by id"),
                ElementsAre("1|" + kHostile + "|||", "2|" + kHostile + "|Ops|123|a@b"));

    EXPECT_EQ(m_store.deleteMTInfo({2, 9}, conn()), 0);
    EXPECT_EQ(create("Bob"), 2);
}

TEST_P(MaintenanceStoreTest, AMaintainerListMustNameExistingIDs) {
    create("Ann");
    create("Bob");
    for (const char* list : {"", "1", "2,1"}) EXPECT_TRUE(m_store.checkMTInfo(list, conn())) << list;
    for (const char* list : {"3", "1,", "1,,2", "Ann", "4294967297"}) {
        EXPECT_FALSE(m_store.checkMTInfo(list, conn())) << list;
    }
    const DatabaseFaults faults("select");
    EXPECT_FALSE(m_store.checkMTInfo("1", conn()));
}

TEST_P(MaintenanceStoreTest, DeviceRecordsRoundTripBeyondOneKeyList) {
    const ManualClock clock;
    std::vector<DevMaintainInfo_C> infos(121, sample<DevMaintainInfo_C>());
    DNVec dns;
    for (DevMaintainInfo_C& info : infos) dns.push_back(info.dn = kHostile + std::to_string(dns.size()));
    infos.back().mtInfo.createtime = "";
    ASSERT_EQ(m_store.addDevMTInfo(infos, conn()), 0);
    EXPECT_EQ(infos.front().mtInfo, sample<DevMaintainInfo_C>().mtInfo);
    EXPECT_EQ(infos.back().mtInfo.createtime, "2030-01-15 12:00:00 GMT");

    std::vector<DevMaintainInfo_C> stored;
    EXPECT_EQ(m_store.queryDevMTInfo(dns, conn(), stored), 0);
    EXPECT_EQ(stored, infos);
    std::map<std::string, std::string> maintainers;
    EXPECT_EQ(m_store.queryMTInfoByDevDN(maintainers, conn()), 0);
    EXPECT_EQ(maintainers[dns[7]], infos[7].mtInfo.maintainer);

    DNVec doomed = dns;
    doomed.front() = "unknown";
    EXPECT_EQ(m_store.deleteDevMTInfo(doomed, conn()), 0);
    std::set<std::string> left;
    EXPECT_EQ(m_store.queryDevMTInfo(dns, conn(), left), 0);
    EXPECT_THAT(left, ElementsAre(dns.front()));
}

TEST_P(MaintenanceStoreTest, AModificationNeedsARowChangesAndColumnNames) {
    execute("insert into tbl_locationinfo(dn) values ('A'), ('B')");
    EXPECT_EQ(m_store.modifyDevMTInfo({{"A", {{"city", "first"}, {"Country", kHostile}, {"city", "last"}}}}, conn()),
              0);

    const std::vector<ModifyInfo_C> refused[] = {
        {{"missing", {{"city", "x"}}}}, {{"A", {}}, {"B", {{"city", "x"}}}}, {{"B", {{"city='x', office", "x"}}}}};
    for (const auto& changes : refused) EXPECT_EQ(m_store.modifyDevMTInfo(changes, conn()), 10301);
    EXPECT_THAT(rows("select country, city from tbl_locationinfo order by dn"), ElementsAre(kHostile + "|last", "|"));
}

KIV_ON_BOTH_DATABASES(MaintenanceStoreTest);

}  // namespace
}  // namespace Oxelkiv::test
