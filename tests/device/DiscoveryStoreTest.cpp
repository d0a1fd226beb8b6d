#include <gmock/gmock.h>

#include "idl/Device.hh"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/device/PeriodSettingsFormat.h"
#include "platform/db/SACommand.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;

TEST(PeriodSettingsFormat, IsLittleEndianCdrWithZeroedPadding) {
    std::vector<unsigned char> empty(84);
    empty[24] = empty[32] = empty[72] = 1;
    EXPECT_EQ(encodeAutoDiscovInfo({}), empty);

    const auto settings = sample<AutoDiscovInfo_C>();
    std::vector<unsigned char> bytes = encodeAutoDiscovInfo(settings);
    cdrMemoryStream stream(bytes.data(), bytes.size());
    stream.setByteSwapFlag(true);
    AutoDiscovInfo readByTheOrb;
    readByTheOrb <<= stream;
    EXPECT_EQ(toRecord<AutoDiscovInfo_C>(readByTheOrb), settings);
    EXPECT_EQ(decodeAutoDiscovInfo(bytes), settings);
}

TEST(PeriodSettingsFormat, DamageIsNoticedAndNeverReadPast) {
    const std::vector<unsigned char> whole = encodeAutoDiscovInfo(sample<AutoDiscovInfo_C>());
    for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_EQ(decodeAutoDiscovInfo(std::span(whole).first(length)), std::nullopt) << length;
    }
    // A text's length, its final NUL and a list's count.
    for (const size_t position : {27, 28, 51}) {
        std::vector<unsigned char> damaged = encodeAutoDiscovInfo({});
        damaged[position] = 0xFF;
        EXPECT_EQ(decodeAutoDiscovInfo(damaged), std::nullopt) << position;
    }
}

class DiscoveryStore : public DatabaseTest {
protected:
    const CDBManagerAutoDisc& m_store = *CDBManagerAutoDisc::Instance();
};
KIV_ON_BOTH_DATABASES(DiscoveryStore);

TEST_P(DiscoveryStore, ListsAreReplacedWholeOrNotAtAll) {
    ASSERT_EQ(m_store.SetAutoDiscFilter({"old"}, conn()), 0);
    ASSERT_EQ(m_store.SetAutoDiscFilter({"b", "it's"}, conn()), 0);
    ASSERT_EQ(m_store.OperAutoDiscHistory({{"old", "", ""}}, 7, conn()), 0);
    ASSERT_EQ(m_store.OperAutoDiscHistory({{"a", "b", "c"}}, 8, conn()), 0);
    ASSERT_EQ(m_store.OperAutoDiscHistory({{"d", "e", "f"}}, 7, conn()), 0);
    {
        const DatabaseFaults fault("insert into");
        EXPECT_EQ(m_store.SetAutoDiscFilter({"lost"}, conn()), 10301);
        EXPECT_EQ(m_store.OperAutoDiscHistory({{"lost", "", ""}}, 7, conn()), 10301);
    }
    std::vector<std::string> filter;
    EXPECT_EQ(m_store.GetAutoDiscFilter(filter, conn()), 0);
    EXPECT_THAT(filter, ElementsAre("b", "it's"));
    EXPECT_THAT(rows("select userid, fromip, toip, subnetmask from tbl_autodischistory order by userid"),
                ElementsAre("7|d|e|f", "8|a|b|c"));
}

TEST_P(DiscoveryStore, PeriodSettingsReadBackWithTheirSecretsHidden) {
    auto settings = sample<AutoDiscovInfo_C>();
    settings.strTime = "03:15:00";
    settings.oParam.DefaultSnmpParaVec.back().snmpPara.szPrivPwd = "a secret";
    AutoDiscovInfo_C read;
    EXPECT_EQ(m_store.GetPeriodAutoDiscPara(read, conn()), 10817);
    ASSERT_EQ(m_store.SetPeriodAutoDiscPara({}, conn()), 0);
    ASSERT_EQ(m_store.SetPeriodAutoDiscPara(settings, conn()), 0);
    EXPECT_EQ(m_store.GetPeriodAutoDiscPara(read, conn()), 0);
    EXPECT_EQ(read, settings);

    Blob stored = [&] {
        SACommand query(conn(), "select appparam from tbl_kivschedule");
        query.Execute();
        return query.FetchNext() ? query.blob(0) : Blob();
    }();
    EXPECT_EQ(std::string(stored.begin(), stored.end()).find("a secret"), std::string::npos);
    stored.resize(stored.size() - 4);
    SACommand(conn(), "update tbl_kivschedule set appparam = :1").Execute(stored);
    EXPECT_EQ(m_store.GetPeriodAutoDiscPara(read, conn()), 10817);
}

TEST_P(DiscoveryStore, TheConfiguredIntervalWinsOverTheStoredOne) {
    ASSERT_EQ(m_store.SetPeriodAutoDiscPara({.strTime = "03:15:00"}, conn()), 0);
    const int32_t configured = std::exchange(KIVUtils::m_Disc_Interval, 3);
    std::string startTime;
    int32_t days = 0;
    EXPECT_EQ(m_store.getAutoDiscTimer(startTime, days, conn()), 0);
    KIVUtils::m_Disc_Interval = configured;

    EXPECT_EQ(startTime, "03:15:00");
    EXPECT_EQ(days, 3);
    EXPECT_THAT(rows("select name, interval, encodetype from tbl_kivschedule"), ElementsAre("TimeDiscParam|3|1"));
}

}  // namespace
}  // namespace Oxelkiv::test
