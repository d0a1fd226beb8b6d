#include <gmock/gmock.h>

#include <sstream>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/AutoDiscIntfImpl.h"
#include "kiv_impl/device/SnmpMgrIntfImpl.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "tests/device/DeviceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::IsEmpty;

constexpr int32_t kUser = 7;

/// NE=1 and NE=2 have SNMP parameters and Ann manages NE=1; user 8 owns the profile "theirs", user 7 "mine".
class Traces : public DeviceTest {
protected:
    void SetUp() override {
        m_root.setList("/oxel/security/manageDomain/ann", {"NE=1"});
        DeviceTest::SetUp();
        if (IsSkipped()) return;
        int32_t objID = 9000;
        for (const char* dn : {"NE=1", "NE=2"}) {
            const NE_C ne{
                .dn = dn, .ipaddr = "127.0.0.1", .type = 302, .parent_sn = "/", .secu_reg = true, .obj_id = ++objID};
            ASSERT_EQ(CDBManagerNE::Instance()->createNE(std::vector{ne}, database().conn()), 0);
            ASSERT_EQ(CDBManagerSnmp::Instance()->addDevSnmp({{dn, {.iVersion = 1}}}, database().conn()), 0);
        }
        execute(
            "insert into tbl_dftsnmppara(szProfileName, iVersion, iUserID) values ('theirs', 1, 8), ('mine', 1, 7)");
        restart();
    }

    /// The lines of the trace log that hold `text` at `level`, or at any level when it is empty.
    bool traced(const std::string& traces, const std::string& level, const std::string& text) const {
        std::istringstream lines(traces);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(text);
            if (at != std::string::npos &&
                (level.empty() || (' ' + line.substr(0, at)).find(' ' + level + ' ') != std::string::npos))
                return true;
        }
        return false;
    }

    SnmpMgrIntfImpl m_device;
    AutoDiscIntfImpl m_discovery;
};
KIV_ON_SQLITE(Traces);

TEST_P(Traces, EachRefusalIsTracedInTheWordsThatOperatorsSearchFor) {
    ResultDescSeq changeResults;
    const std::vector<ModifyInfo_C> changes{{"nowhere", {{"iPort", "1"}}},
                                            {"NE=1", {{"bogus", "1"}}},
                                            {"NE=1", {{"dn", "NE=2"}}},
                                            {"NE=1", {{"iPort", "x"}}},
                                            {"NE=1", {{"szLocation", std::string(1025, 'x')}}}};
    EXPECT_EQ(m_device.ModifyDevSnmpPara(0, R"({"user": "platform", "service": true})",
                                         toSequence<ModifyInfoSeq>(changes), changeResults),
              10001);
    EXPECT_EQ(m_device.ModifyDevSnmpParaRSA(
                  0, R"({"user": "ann", "service": false})",
                  toSequence<ModifyInfoSeq>(std::vector<ModifyInfo_C>{{"NE=2", {{"iPort", "1"}}}}), changeResults, 1),
              11002);

    ResultDefaultSnmpSeq profileResults;
    const std::vector<DefaultSnmpPara_C> additions{
        {"x", 8, {.iVersion = 1}}, {"  ", kUser, {.iVersion = 1}}, {"theirs", kUser, {.iVersion = 1}}};
    EXPECT_EQ(m_device.AddDefaultSnmpPara(kUser, toSequence<DefaultSnmpParaSeq>(additions), profileResults), 10001);
    const std::vector<DefaultSnmpParaKey_C> keys{{"ghost", 1}, {"theirs", 1}};
    EXPECT_EQ(m_device.DeleteDefaultSnmpPara(kUser, toSequence<DefaultSnmpParaKeySeq>(keys), profileResults), 10001);
    EXPECT_EQ(m_device.DeleteDefaultSnmpPara(
                  kUser, toSequence<DefaultSnmpParaKeySeq>(std::vector<DefaultSnmpParaKey_C>(201, {"ghost", 1})),
                  profileResults),
              10015);
    const std::vector<ModifyDefaultSnmp_C> profileChanges{
        {"ghost", 1, {{"iPort", "1"}}}, {"theirs", 1, {{"iPort", "1"}}}, {"mine", 1, {{"iUserID", "8"}}}};
    EXPECT_EQ(m_device.ModifyDefaultSnmpPara(kUser, toSequence<ModifyDefaultSnmpSeq>(profileChanges), profileResults),
              10001);

    SCmdResult output;
    EXPECT_EQ(m_device.StartCmd(toIDL(SCmdInfo_C{"s", 0, "localhost"}), output), 10003);
    EXPECT_EQ(m_device.HandleSession(toIDL(SCmdInfo_C{"s", 1, "127.0.0.1"})), 0);

    EXPECT_EQ(m_discovery.StartAutoDisc(kUser, toIDL(AutoDiscovParam_C{.strUniqueIndex = "run"})), 10803);
    EXPECT_EQ(m_discovery.SetAutoDiscCfg(
                  kUser, toIDL(AutoDiscCfgPara_C{.iCfgFlag = 1, .lstIpFilter = {std::string(1025, '1')}})),
              10003);
    AutoDiscovInfo settings;
    EXPECT_EQ(m_discovery.GetPeriodAppparam(settings, clientKey()), 10817);
    EXPECT_EQ(m_discovery.StartPeriodAutoDisc(kUser), 10817);
    // An invalid time gives way to the timer's own, which an earlier test in this process may have moved.
    KIVUtils::m_Disc_StartTime = "03:15:00";
    EXPECT_EQ(m_discovery.SetPeriodAutoDiscCfg({"ann", false}, kUser, toIDL(AutoDiscovInfo_C{.strTime = "25:00"})), 0);

    const std::string traces = m_root.read("log/trace.log");
    const std::pair<const char*, const char*> expected[] = {
        {"ERROR", "SnmpMgrImpl::modifyDevSnmpPara>>Check dn isn't exist, the dn is nowhere."},
        {"ERROR", "SnmpMgrImpl::AttrCheckValid>>attr bogus no exist! "},
        {"ERROR", "SnmpMgrImpl::checkModifyAttr>> can not modify attr exist! the attr is dn."},
        {"ERROR", "SnmpMgrImpl::AttrCheckValid>>attr iPort value:x is invalid! "},
        {"ERROR", "SnmpMgrImpl::checkModifyDevSNMPItems>>CheckFieldLength fail! "},
        {"ERROR", "SnmpMgrIntfImpl::checkNEAccessBatch>invalid token!Cannot access the objects, retcode="},
        {"", "SnmpMgrImpl::checkDefaultSnmpPara>>iLoginUserID(7) is not same with userid(8)!"},
        {"", "SnmpMgrImpl::checkDefaultSnmpPara>>label is empty,add to db fail!"},
        {"WARN", "SnmpMgrImpl::checkDefaultSnmpPara>> DftSnmp is Exist!"},
        {"", "SnmpMgrImpl::addDefaultSnmpPara>> all fail!"},
        {"", "SnmpMgrImpl::deleteDefaultSnmpPara>>name:ghost,version:1 is not exist!"},
        {"", "SnmpMgrImpl::deleteDefaultSnmpPara>>name:theirs,version:1 user cannot access!"},
        {"ERROR", "SnmpMgrIntfImpl::DeleteDefaultSnmpPara>exceed the max length. length=201"},
        {"", "SnmpMgrImpl::modifyDftSnmp>>name:ghost,version:1 is not exist!"},
        {"", "SnmpMgrImpl::modifyDftSnmp>>name:theirs,version:1 user cannot access!"},
        {"", "SnmpMgrImpl::checkModifyAttr>> can not modify attr exist! the attr is iUserID."},
        {"", "SnmpMgrImpl::modifyDftSnmp>>name:mine,version:1 attr isn't valid!"},
        {"ERROR", "SnmpMgrImpl::StartCmd>>check DevIP(localhost) is not valid"},
        {"ERROR",
         "CSessionMgr::ResetSessionOverTime>>SCmdSession(SCmdSession:strSessionID(s)iLifeTime(180)strCmdInfo(127.0.0.1)"
         "eCmdType(1)iWantRemoveFlag(-1)) not find."},
        {"ERROR", "AutoDiscMgrImpl::StartAutoDisc>>need to autodisc ipset is empty, retcode= 10803."},
        {"ERROR", "AutoDiscMaster::SetAutoDiscCfg>>checkAutoDiscCfgItems fail."},
        {"ERROR", "CDBManagerAutoDisc::GetPeriodAutoDiscPara>>cfg is empty! errCode:10817"},
        {"ERROR", " AutoDiscIntfImpl::GetPeriodAppparam>>GetPeriodAutoDiscPara failed! errorCode is 10817"},
        {"ERROR", "AutoDiscMaster::StartPeridAutoDisc>>GetPeriodAutoDiscPara fail! being interruptted!"},
        {"WARN", "AutoDiscMgrImpl::SetPeriodAutoDiscCfg>>startTime invalid, use default time:03:15:00."},
    };
    std::vector<std::string> missing;
    for (const auto& [level, text] : expected) {
        if (!traced(traces, level, text)) missing.push_back(formatText("%s %s", level, text));
    }
    EXPECT_THAT(missing, IsEmpty());
}

}  // namespace
}  // namespace Oxelkiv::test
