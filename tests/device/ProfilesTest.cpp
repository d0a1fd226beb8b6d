#include <gmock/gmock.h>

#include "kiv_impl/device/KIVRequestImpl.h"
#include "kiv_impl/device/SnmpMgrIntfImpl.h"
#include "platform/bus/VylCdr.h"
#include "tests/device/DeviceTest.h"
#include "tests/support/DatabaseFaults.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Results = std::vector<ResultDefaultSnmp_C>;

constexpr int32_t kAdministrator = 1;

DefaultSnmpPara_C profile(const std::string& name, int32_t owner, int32_t version = 1) {
    return {name, owner, {.iVersion = version}};
}

/// Starts with the profiles "mine" of user 7, "theirs" of user 8 and "shared" of everybody, all of version 1.
class Profiles : public DeviceTest {
protected:
    void SetUp() override {
        m_root.setList("/oxel/security/administrators", {std::to_string(kAdministrator)});
        DeviceTest::SetUp();
        if (IsSkipped()) return;
        execute(
            "insert into tbl_dftsnmppara(szProfileName, iVersion, iUserID)"
            " values ('mine', 1, 7), ('theirs', 1, 8), ('shared', 1, 0)");
    }

    template <class Sequence, class Item>
    int change(int (SnmpMgrIntfImpl::*operation)(int32_t, const Sequence&, ResultDefaultSnmpSeq&) const, int32_t user,
               const std::vector<Item>& items) {
        ResultDefaultSnmpSeq results;
        const int code = (SnmpMgrIntfImpl().*operation)(user, toSequence<Sequence>(items), results);
        m_results = toVector<ResultDefaultSnmp_C>(results);
        return code;
    }
    int add(int32_t user, const std::vector<DefaultSnmpPara_C>& profiles) {
        return change(&SnmpMgrIntfImpl::AddDefaultSnmpPara, user, profiles);
    }
    int modify(int32_t user, const std::vector<ModifyDefaultSnmp_C>& changes) {
        return change(&SnmpMgrIntfImpl::ModifyDefaultSnmpPara, user, changes);
    }
    int remove(int32_t user, const std::vector<DefaultSnmpParaKey_C>& keys) {
        return change(&SnmpMgrIntfImpl::DeleteDefaultSnmpPara, user, keys);
    }

    std::vector<DefaultSnmpPara_C> list(int32_t user) {
        DefaultSnmpParaSeq profiles;
        EXPECT_EQ(SnmpMgrIntfImpl().QueryDftSnmpInfo(user, profiles, clientKey()), 0);
        return toVector<DefaultSnmpPara_C>(profiles);
    }

    Results m_results;
};
KIV_ON_BOTH_DATABASES(Profiles);

TEST_P(Profiles, AreOpenToTheirOwnerToAdministratorsOrToAll) {
    EXPECT_THAT(list(7), ElementsAre(profile("mine", 7), profile("shared", 0)));
    EXPECT_EQ(list(kAdministrator).size(), 3);
    const std::vector<ModifyAttr_C> port{{"iPort", "0"}};
    const std::vector<ModifyDefaultSnmp_C> changes{{"mine", 1, port}, {"theirs", 1, port}, {"shared", 1, port}};
    EXPECT_EQ(modify(7, changes), 5000);
    EXPECT_EQ(m_results, (Results{{"theirs", 1, 10608}}));
    EXPECT_EQ(modify(kAdministrator, changes), 0);
    m_events.take();

    EXPECT_EQ(remove(9, {{"mine", 1}, {"shared", 1}, {"shared", 3}}), 5000);
    EXPECT_EQ(m_results, (Results{{"mine", 1, 10608}, {"shared", 3, 10605}}));
    EXPECT_THAT(toVector<DefaultSnmpParaKey_C>(payloadOf<DefaultSnmpParaKeySeq>(m_events.take().at(0))),
                ElementsAre(DefaultSnmpParaKey_C{"shared", 1}));

    m_root.set("/oxel/kiv/CommonCfg/DispAllSnmpModule", "1");
    EXPECT_EQ(remove(9, {{"mine", 1}}), 0);
    EXPECT_THAT(list(9), ElementsAre(profile("theirs", 8)));
}

TEST_P(Profiles, AnAdditionIsCheckedProfileByProfile) {
    const std::string tooLong(256, 'x');
    EXPECT_EQ(add(7, {profile("new", 8), profile(" \t", 7), profile("theirs", 7), profile(tooLong, 7),
                      profile(" new ", 7), profile(" new ", 7), profile(" new ", 7, 3)}),
              5000);
    EXPECT_EQ(
        m_results,
        (Results{
            {"new", 1, 10608}, {" \t", 1, 10102}, {"theirs", 1, 10606}, {tooLong, 1, 10003}, {" new ", 1, 10606}}));
    EXPECT_THAT(list(7),
                ElementsAre(profile(" new ", 7), profile(" new ", 7, 3), profile("mine", 7), profile("shared", 0)));
    EXPECT_THAT(m_events.takeKinds(), ElementsAre("8/1"));

    EXPECT_EQ(add(0, {profile("everybody's", 0)}), 10001);
    EXPECT_THAT(m_events.take(), IsEmpty());
}

TEST_P(Profiles, AChangeCannotReachAKeyThatIsTaken) {
    EXPECT_EQ(modify(kAdministrator, {{"mine", 1, {{"SZPROFILENAME", "theirs"}}},
                                      {"mine", 1, {{"szProfileName", "  "}}},
                                      {"mine", 1, {{"iUserID", "8"}}},
                                      {"mine", 1, {{"szEngineID", "80"}}},
                                      {"mine", 1, {{"szProfileName", "theirs"}, {"iVersion", "3"}}},
                                      {"mine", 1, {{"iPort", "1"}}},
                                      {"theirs", 1, {{"iVersion", "3"}}},
                                      {"theirs", 1, {{"szProfileName", "theirs"}}},
                                      {"shared", 1, {{"szProfileName", "mine"}}}}),
              5000);
    EXPECT_EQ(m_results, (Results{{"mine", 1, 10606},
                                  {"mine", 1, 10102},
                                  {"mine", 1, 10007},
                                  {"mine", 1, 10013},
                                  {"mine", 1, 10605},
                                  {"theirs", 1, 10606}}));
    EXPECT_THAT(list(kAdministrator), ElementsAre(profile("mine", 0), profile("theirs", 8), profile("theirs", 7, 3)));
}

TEST_P(Profiles, SecretsComeBackUnderTheCallersKeyAndStayOutOfEvents) {
    SnmpPara_C para = SnmpAgent::parameters(3);
    ASSERT_EQ(add(9, {{"secure", 9, sealed(para)}}), 0);
    para.szPrivPwd = "changed";
    ASSERT_EQ(modify(9, {{"secure", 3, {{"SZPRIVPWD", m_root.encryptForService(para.szPrivPwd)}}}}), 0);
    EXPECT_EQ(unlocked(list(9).at(0).snmpPara), para);

    const std::vector<KIVEvent> events = m_events.take();
    EXPECT_STREQ(payloadOf<DefaultSnmpParaSeq>(events.at(0))[0].snmpPara.szAuthPwd, "");
    EXPECT_STREQ(payloadOf<ModifyDefaultSnmpSeq>(events.at(1))[0].attrs[0].value, "");
    DefaultSnmpParaSeq profiles;
    EXPECT_EQ(SnmpMgrIntfImpl().QueryDftSnmpInfo(9, profiles, {}), 10001);
    EXPECT_EQ(profiles.length(), 0);
}

TEST_P(Profiles, SomeFailuresRefuseTheWholeBatch) {
    const auto before = list(kAdministrator);
    EXPECT_EQ(add(7, {profile("fine", 7), {"not sealed", 7, SnmpAgent::parameters(1)}}), 10001);
    EXPECT_EQ(m_results, (Results{{"not sealed", 1, 10001}}));
    const ModifyDefaultSnmp_C fine{"mine", 1, {{"iPort", "1"}}};
    EXPECT_EQ(modify(7, {fine, {"shared", 1, {{"szAuthPwd", "plain"}}}}), 10001);
    EXPECT_EQ(modify(7, std::vector(201, fine)), 10015);
    EXPECT_EQ(remove(7, std::vector<DefaultSnmpParaKey_C>(201, {"mine", 1})), 10015);
    {
        const DatabaseFaults fault("commit");
        EXPECT_EQ(remove(7, {{"mine", 1}, {"theirs", 1}}), 10301);
        EXPECT_EQ(m_results, (Results{{"theirs", 1, 10608}}));
    }
    EXPECT_EQ(list(kAdministrator), before);
    EXPECT_THAT(m_events.take(), IsEmpty());
}

TEST(AdministratorCheck, AnythingButAReadableYesIsANo) {
    const auto answering = [](OutParamSeq answer) -> VylCdr::Handler { return [=](const auto&) { return answer; }; };
    const std::pair<VylCdr::Handler, bool> cases[] = {
        {answering({0, {true}}), true},
        {answering({0, {false}}), false},
        {answering({5, {true}}), false},
        {answering({0, {}}), false},
        {answering({0, {"yes"}}), false},
        {nullptr, false},
        {[](const auto&) -> OutParamSeq { throw 1; }, false},
    };
    for (const auto& [handler, expected] : cases) {
        const VylCdr::Handler previous = VylCdr::route(CMD_SM_UserManager_isInAdminGroups, handler);
        EXPECT_EQ(KIVRequestImpl::isInAdminGroups(7), expected);
        VylCdr::route(CMD_SM_UserManager_isInAdminGroups, previous);
    }
}

}  // namespace
}  // namespace Oxelkiv::test
