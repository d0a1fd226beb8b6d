#include <gmock/gmock.h>

#include <fstream>
#include <numeric>

#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class SnmpStore : public DatabaseTest {
protected:
    /// NEs 1 to `count`, each of the type `id % 3`; all but the last have a row of the version `id % 4`.
    void addDevices(int count) {
        std::vector<DevSnmpPara_C> devices;
        std::vector<std::string> nes;
        for (int id = 1; id <= count; ++id) {
            nes.push_back(formatText("(%d, 'NE=%d', 'ne %d', '10.0.0.%d', %d)", id, id, id, id, id % 3));
            if (id < count) devices.push_back({"NE=" + std::to_string(id), {.iVersion = id % 4, .iPort = id}});
        }
        execute("insert into tbl_ne(obj_id, dn, label, ipaddr, type) values " + join(nes, ","));
        ASSERT_EQ(m_store.addDevSnmp(devices, conn()), 0);
    }

    std::vector<DevSnmpPara_C> devicesOf(const DNVec& dns) {
        std::vector<DevSnmpPara_C> found;
        EXPECT_EQ(m_store.queryDevSnmp(dns, conn(), found), 0);
        return found;
    }

    static std::vector<std::string> keysOf(const std::vector<DefaultSnmpPara_C>& profiles) {
        std::vector<std::string> keys;
        for (const auto& profile : profiles)
            keys.push_back(formatText("%s/%d", profile.szProfileName, profile.snmpPara.iVersion));
        return keys;
    }

    std::vector<DefaultSnmpPara_C> profilesOf(int32_t user, bool everyProfile) {
        std::vector<DefaultSnmpPara_C> found;
        EXPECT_EQ(m_store.queryDftSNMPPara(user, everyProfile, found, conn()), 0);
        return found;
    }

    const CDBManagerSnmp& m_store = *CDBManagerSnmp::Instance();
};
KIV_ON_BOTH_DATABASES(SnmpStore);

TEST_P(SnmpStore, EveryFieldReadsBackAndNoSecretIsReadable) {
    auto device = sample<DevSnmpPara_C>();
    device.dn = "NE='a\\:1%s";
    device.snmpPara.iVersion = 3;
    device.snmpPara.szGetCommunity = device.snmpPara.szAuthPwd = "first secret";
    device.snmpPara.szSetCommunity = device.snmpPara.szPrivPwd = "second secret";
    DefaultSnmpPara_C profile{"it's :1", 7, device.snmpPara};
    ASSERT_EQ(m_store.addDevSnmp({device}, conn()), 0);
    ASSERT_EQ(m_store.addDftSnmp({profile}, conn()), 0);

    ASSERT_EQ(m_store.modifyDevSnmp({{device.dn, {{"SZAUTHPWD", "third secret"}}}}, {device.dn}, conn()), 0);
    ASSERT_EQ(m_store.modifyDftSnmp({{profile.szProfileName, 3, {{"szPrivPwd", "fourth secret"}}}}, conn()), 0);
    device.snmpPara.szAuthPwd = "third secret";
    profile.snmpPara.szPrivPwd = "fourth secret";
    profile.snmpPara.szLocation = profile.snmpPara.szEngineID = "";

    EXPECT_THAT(devicesOf({device.dn, "NE=none"}), ElementsAre(device));
    EXPECT_THAT(profilesOf(7, false), ElementsAre(profile));
    for (const char* table : {"tbl_devsnmppara", "tbl_dftsnmppara"}) {
        EXPECT_THAT(rows(std::string("select * from ") + table), ElementsAre(Not(HasSubstr("secret"))));
    }
    if (GetParam() == SAClient_t::kSqlite) {
        // Not in the file either, where the old values of a row can linger.
        for (const std::string suffix : {"", "-wal"}) {
            std::ifstream file(database().server().address + suffix, std::ios::binary);
            ASSERT_TRUE(file) << suffix;
            EXPECT_THAT(std::string(std::istreambuf_iterator(file), {}), Not(HasSubstr("secret"))) << suffix;
        }
    }
}

TEST_P(SnmpStore, SixteenBitNumbersAreCutOnAddAndOnModify) {
    ASSERT_EQ(m_store.addDevSnmp({{"NE=1", {.iPort = 70000, .iTimeout = 70000}}, {"NE=2", {}}}, conn()), 0);
    const ModifyInfo_C change{"NE=2",
                              {{"iPort", "1"}, {"iTimeout", " 70000 "}, {"iRetries", "65535"}, {"iPort", "70000"}}};
    ASSERT_EQ(m_store.modifyDevSnmp({{"NE=1", {}}, {"NE=none", {{"iPort", "1"}}}, change}, {}, conn()), 0);
    EXPECT_THAT(rows("select iPort, iTimeout, iRetries from tbl_devsnmppara order by dn"),
                ElementsAre("70000|4464|0", "70000|4464|-1"));
}

TEST_P(SnmpStore, ANameThatIsNoColumnNeverReachesAStatement) {
    addDevices(2);
    const std::vector<ModifyAttr_C> attrs{{"iPort = 9, szLocation", "x"}};
    const DatabaseFaults watcher;
    EXPECT_EQ(m_store.modifyDevSnmp({{"NE=1", attrs}}, {}, conn()), 10301);
    EXPECT_EQ(m_store.modifyDftSnmp({{"a", 1, attrs}}, conn()), 10301);
    EXPECT_THAT(watcher.calls(), IsEmpty());
}

TEST_P(SnmpStore, ReadsAndDeletesAnyNumberOfDevices) {
    addDevices(501);
    DNVec dns;
    for (int id = 1; id <= 501; ++id) dns.push_back("NE=" + std::to_string(id));
    dns.push_back("NE=1");
    EXPECT_EQ(devicesOf(dns).size(), 500);

    for (const int count : {119, 120}) {
        std::vector<int32_t> ids(count);
        std::iota(ids.rbegin(), ids.rend(), 502 - count);
        std::vector<DevSnmpParaDS_C> page;
        ASSERT_EQ(m_store.queryDevSnmp(ids, conn(), page), 0);
        ASSERT_EQ(page.size(), count - 1);
        EXPECT_EQ(page.back(), (DevSnmpParaDS_C{"NE=500", "10.0.0.500", "ne 500", {.iVersion = 0, .iPort = 500}}));
    }
    ASSERT_EQ(m_store.deleteDevSnmp({dns.begin() + 2, dns.end()}, conn()), 0);
    EXPECT_THAT(rows("select dn from tbl_devsnmppara"), ElementsAre("NE=2"));
}

TEST_P(SnmpStore, FindsDevicesByIDTypeAndVersion) {
    addDevices(8);
    using IDs = std::vector<int32_t>;
    const struct {
        IDs objIDs, excludedTypes, versions, expected;
        int32_t count;
    } cases[] = {
        {{}, {}, {}, {1, 2, 3, 4, 5, 6, 7}, 7}, {{8, 2}, {}, {}, {8, 2}, 1},   {{}, {0, 1}, {}, {2, 5}, 2},
        {{}, {}, {3, 0, 3}, {3, 4, 7}, 3},      {{7, 3, 4}, {0}, {3}, {7}, 1}, {{1}, {1}, {}, {}, 0},
    };
    for (const auto& query : cases) {
        IDs matches{99};
        int32_t count = -1;
        EXPECT_EQ(m_store.queryObjID(query.objIDs, query.excludedTypes, query.versions, matches, conn(), count, false),
                  0);
        EXPECT_EQ(matches, query.expected);
        EXPECT_EQ(m_store.queryObjID(query.objIDs, query.excludedTypes, query.versions, matches, conn(), count, true),
                  0);
        EXPECT_EQ(count, query.count);
    }
    DNVec v3;
    EXPECT_EQ(m_store.LoadSnmpVersionDN({3}, v3, conn()), 0);
    EXPECT_THAT(v3, ElementsAre("NE=3", "NE=7"));
}

TEST_P(SnmpStore, AnEngineIDIsHeldOnlyBySnmpV3RowsAndAnErrorIsNotFreedom) {
    const SnmpPara_C v3{.iVersion = 3, .szEngineID = "80aa"};
    ASSERT_EQ(
        m_store.addDevSnmp(
            {{"NE=1", v3}, {"NE=2", v3}, {"NE=3", {.iVersion = 1, .szEngineID = "80bb"}}, {"NE=4", {.iVersion = 3}}},
            conn()),
        0);
    std::set<std::string> dns;
    EXPECT_EQ(m_store.isSnmpEngineIDExist("80aa", dns, conn()), 2);
    EXPECT_THAT(dns, ElementsAre("NE=1", "NE=2"));
    EXPECT_EQ(m_store.isSnmpEngineIDExist("80bb", dns, conn()), 0);
    EXPECT_EQ(m_store.isSnmpEngineIDExist("", dns, conn()), 0);
    const DatabaseFaults fault("tbl_devsnmppara");
    EXPECT_EQ(m_store.isSnmpEngineIDExist("80bb", dns, conn()), CDBManagerSnmp::kLookupFailed);
}

TEST_P(SnmpStore, ProfilesAreFoundByOwnerAndByKey) {
    ASSERT_EQ(m_store.addDftSnmp({{"b", 7, {.iVersion = 1}},
                                  {"a", 8, {.iVersion = 1}},
                                  {"a", 0, {.iVersion = 3}},
                                  {"any", 8, {.iVersion = -1}}},
                                 conn()),
              0);
    EXPECT_THAT(keysOf(profilesOf(7, false)), ElementsAre("a/3", "b/1"));
    EXPECT_EQ(profilesOf(7, true).size(), 4);

    std::vector<DefaultSnmpPara_C> named;
    EXPECT_EQ(m_store.GetDftSNMPPara({}, named, conn()), 0);
    EXPECT_EQ(m_store.GetDftSNMPPara({{"b", 1}, {"any", 3}, {"a", 1}, {"b", 1}, {"A", 3}}, named, conn()), 0);
    EXPECT_THAT(keysOf(named), ElementsAre("a/1", "any/-1", "b/1"));

    ASSERT_EQ(m_store.deleteDftSnmp({{"a", 1}, {"none", 1}}, conn()), 0);
    int32_t owner = -1;
    EXPECT_EQ(m_store.getDftSnmpParaUserID({"a", 1}, conn(), owner), 10001);
    EXPECT_FALSE(m_store.isDftSnmpExist({"a", 1}, conn()));
    EXPECT_EQ(m_store.getDftSnmpParaUserID({"b", 1}, conn(), owner), 0);
    EXPECT_EQ(owner, 7);
    const DatabaseFaults fault("tbl_dftsnmppara");
    EXPECT_TRUE(m_store.isDftSnmpExist({"a", 1}, conn()));
}

TEST_P(SnmpStore, ProfilesAreNotReplacedWhenTheOldOnesCannotBeCleared) {
    ASSERT_EQ(m_store.addDftSnmp({{"old", 1}}, conn()), 0);
    {
        const DatabaseFaults fault("delete from");
        EXPECT_EQ(m_store.createDftSnmpInfo({{"new", 1}}, conn()), 10301);
    }
    EXPECT_THAT(keysOf(profilesOf(1, true)), ElementsAre("old/4"));
    EXPECT_EQ(m_store.createDftSnmpInfo({{"new", 1}}, conn()), 0);
    EXPECT_THAT(keysOf(profilesOf(1, true)), ElementsAre("new/4"));
}

}  // namespace
}  // namespace Oxelkiv::test
