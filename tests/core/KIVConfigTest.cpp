#include <gmock/gmock.h>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVConfig.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

class KIVConfigTest : public Test {
protected:
    TempRoot m_root;
    KIVConfig m_config;
};

TEST_F(KIVConfigTest, SessionLimitsOutOfRangeKeepTheirDefaults) {
    const std::pair<SConfPara, SConfPara> cases[] = {{{30, 1, 1}, {180, 5, 10}},
                                                     {{31, 2, 2}, {31, 2, 2}},
                                                     {{1800, 30, 15}, {180, 5, 10}},
                                                     {{1799, 29, 14}, {1799, 29, 14}}};
    SConfPara limits;
    for (const auto& [set, expected] : cases) {
        m_root.set("/oxel/kiv/sessionParam/sessionLifeTime", std::to_string(set.sessionLifeTime));
        m_root.set("/oxel/kiv/sessionParam/sessionCtrlTime", std::to_string(set.sessionCtrlTime));
        m_root.set("/oxel/kiv/sessionParam/maxSession", std::to_string(set.maxSession));
        EXPECT_EQ(m_config.getConfParam(limits), 0);
        EXPECT_EQ(limits, expected) << set.sessionLifeTime;
    }
    m_root.unset("/oxel/kiv/sessionParam/sessionCtrlTime");
    EXPECT_EQ(m_config.getConfParam(limits), 10001);
    EXPECT_EQ(limits, (SConfPara{1799, 5, 10}));
}

TEST_F(KIVConfigTest, TheShippedDiscoverySettingsAreTheDefaults) {
    const auto read = [&] {
        std::tuple<std::string, int32_t, int32_t, std::string> values;
        std::apply([&](auto&... outputs) { m_config.getDiscoveryParam(outputs...); }, values);
        return values;
    };
    const auto shipped = read();
    EXPECT_THAT(shipped, FieldsAre("ping", 1, 1, ", 0% packet loss"));
    m_root.unset("/oxel/kiv/DiscoveryParam");
    EXPECT_EQ(read(), shipped);

    for (const auto& [days, expected] : {std::pair("0", 1), {"365", 365}, {"366", 1}}) {
        m_root.set("/oxel/kiv/DiscoveryParam/timeInterval", days);
        EXPECT_EQ(std::get<2>(read()), expected) << days;
    }
}

TEST_F(KIVConfigTest, ClientsGetTheCommonGroupInOrder) {
    const auto read = [] {
        ExtendParamSeq entries;
        EXPECT_EQ(CKIVCommon::GetCommonCfg(entries), 0);
        return toVector<ExtendInfo_C>(entries);
    };
    m_root.unset("/oxel/kiv/CommonCfg");
    EXPECT_THAT(read(), ElementsAre(ExtendInfo_C{"DispAllSnmpModule", "0"}));

    m_root.set("/oxel/kiv/CommonCfg/b", "2");
    m_root.set("/oxel/kiv/CommonCfg/a", "1");
    EXPECT_THAT(read(), ElementsAre(ExtendInfo_C{"a", "1"}, ExtendInfo_C{"b", "2"}));

    for (const std::string value : {"1", " 1", "true"}) {
        m_root.set("/oxel/kiv/CommonCfg/DispAllSnmpModule", value);
        EXPECT_EQ(m_config.IsDispAllSnmpModule(), value == "1");
    }
}

TEST_F(KIVConfigTest, TheServerRecordMustBeComplete) {
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, int, int, int> values;
    const auto read = [&] {
        return std::apply([&](auto&... outputs) { return m_config.getDBConfFromSetting(outputs...); }, values);
    };
    m_root.set("/oxel/database/kiv/user", "ann");
    m_root.set("/oxel/database/kiv/password", "hush");
    m_root.set("/oxel/kiv/databaseparam/kiv_dbase/keepConn", "many");
    m_root.unset("/oxel/kiv/databaseparam/kiv_dbase/maxConn");
    EXPECT_EQ(read(), 0);
    EXPECT_THAT(values, FieldsAre("data/kiv.db", "ann", "hush", "kiv", "libsqlite3", "sqlite", 5, 1, 0));

    for (const char* key : {"/oxel/database/kiv/description", "/oxel/database/kiv", "/oxel/kiv/databaseparam"}) {
        m_root.unset(key);
        EXPECT_EQ(read(), 10001) << key;
    }
}

}  // namespace
}  // namespace Oxelkiv::test
