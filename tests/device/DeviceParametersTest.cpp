/*
 * Tests how the SNMP parameters of devices are changed, queried and tried out through
 * SnmpMgrIntfImpl on top of a real database. The fixture stores five devices whose versions,
 * engine IDs, addresses and missing row each lead to a different answer. Secrets cross the
 * interface sealed for the service, encrypted under a client key or in the internal form, and the
 * helpers convert them so that tests compare plain values. Tests of changes also look at the
 * stored row, the event and the audit log, because a refused batch must leave none of them
 * touched.
 */
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "kiv_impl/device/CSnmpControl.h"
#include "kiv_impl/device/SnmpMgrIntfImpl.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "platform/cipher/OxelRSACipher.h"
#include "tests/device/DeviceTest.h"
#include "tests/support/DatabaseFaults.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Changes = std::vector<ModifyInfo_C>;
using Results = std::vector<ResultDesc_C>;

// Calls with this token may change any of the devices, while the token for Ann is held to the
// devices she manages.
constexpr char kService[] = R"({"user": "platform", "service": true})";
constexpr char kAnn[] = R"({"user": "ann", "service": false})";

/// NE=1 and NE=2 are SNMPv3 devices, NE=3 an SNMPv2c device with an engine ID, NE=4 one without an address, and
/// NE=5 has lost its row. Ann manages NE=1.
class DeviceParameters : public DeviceTest {
protected:
    void SetUp() override {
        m_root.setList("/oxel/security/manageDomain/ann", {"NE=1"});
        DeviceTest::SetUp();
        // A skip in the base set-up only returns from that function, so without this check the
        // code below would run without a database.
        if (IsSkipped()) return;
        addDevices({{"NE=1", "127.0.0.1", "first", {.iVersion = 3, .szEngineID = "e1"}},
                    {"NE=2", "127.0.0.2", "second", {.iVersion = 3, .szEngineID = "e2"}},
                    {"NE=3", "127.0.0.3", "third", {.iVersion = 1, .szEngineID = "e3"}},
                    {"NE=4", "", "fourth", {.iVersion = 1}},
                    {"NE=5", "127.0.0.5", "fifth", {}}});
        // The NE itself remains, so NE=5 exists as a device but has no parameters to change or
        // query.
        execute("delete from tbl_devsnmppara where dn = 'NE=5'");
    }

    void addDevices(const std::vector<DevSnmpParaDS_C>& devices) {
        // Numbering starts again at 9001 in each call, so a fixture adds its devices in one call.
        int32_t objID = 9000;
        for (const auto& [dn, address, label, para] : devices) {
            const NE_C ne{.dn = dn,
                          .ipaddr = address,
                          .type = 302,
                          .parent_sn = "/",
                          .label = label,
                          .secu_reg = true,
                          .obj_id = ++objID};
            ASSERT_EQ(CDBManagerNE::Instance()->createNE(std::vector{ne}, database().conn()), 0);
            ASSERT_EQ(CDBManagerSnmp::Instance()->addDevSnmp({{dn, para}}, database().conn()), 0);
        }
        restart();
    }

    // The refusals go to m_results. With checkFlag 1 a user is held to the managed devices and to
    // 200 changes in a batch; with 0 neither limit applies.
    int modify(const Changes& changes, const std::string& token = kService, int32_t checkFlag = 1) {
        ResultDescSeq results;
        const int code =
            m_facade.ModifyDevSnmpParaRSA(0, token, toSequence<ModifyInfoSeq>(changes), results, checkFlag);
        m_results = toVector<ResultDesc_C>(results);
        return code;
    }

    /// With plain secrets.
    SnmpPara_C stored(const std::string& dn) {
        // The page comes back encrypted under the client key, which unlocked removes again. An NE
        // without a row gives an empty page, on which at(0) throws.
        DevSnmpParaSeqforDS page;
        uint32_t count = 1;
        int64_t iterator = 0;
        EXPECT_EQ(
            m_facade.QueryDevSnmpInfo(toSequence<DNSeq>(DNVec{dn}), {}, {}, count, page, iterator, clientKey(), false),
            0);
        return unlocked(toVector<DevSnmpParaDS_C>(page).at(0).snmpPara);
    }

    int test(const std::string& dn, const SnmpPara_C& para, const SecurityToken& token = {"platform", true}) {
        return m_facade.TestDevSnmpPara(token, toIDL(DevSnmpPara_C{dn, sealed(para)}), 1);
    }

    // Gives the name or, on failure, the code as text, so one comparison covers both.
    std::string nameAt(const std::string& address) {
        SDevInfo info;
        const int code = m_facade.GetDevInfo(toIDL(SDevInfoPara_C{address, sealed(SnmpAgent::parameters(1))}), info);
        return code == 0 ? info.devName.in() : std::to_string(code);
    }

    SnmpMgrIntfImpl m_facade;
    Results m_results;
};
KIV_ON_BOTH_DATABASES(DeviceParameters);

TEST_P(DeviceParameters, EachChangeIsRefusedForItsOwnReasonAndTheRestAreWritten) {
    // The cases form one batch and depend on their order. Engine IDs are compared without regard
    // to case, and only among SNMPv3 devices: NE=2 may take e3 although the SNMPv2c device NE=3
    // has it. From then on NE=1 is refused e3, because a change sees those accepted before it.
    // Setting the ID a device already has is accepted.
    const std::pair<ModifyInfo_C, int> cases[] = {
        {{"NE=none", {{"iPort", "1"}}}, 10113},
        {{"NE=5", {{"iPort", "1"}}}, 10113},
        {{"NE=1", {}}, 10008},
        {{"NE=1", {{"iUserID", "1"}}}, 10013},
        {{"NE=1", {{"IPORT", "0161"}}}, 10012},
        {{"NE=1", {{"iPort", "1"}, {"DN", "NE=5"}}}, 10007},
        {{"NE=1", {{"szLocation", std::string(1025, 'x')}}}, 10003},
        {{"NE=1", {{"szengineid", "e2"}}}, 10607},
        {{"NE=1", {{"szEngineID", "E2"}}}, 10607},
        {{"NE=1", {{"dn", "NE=1"}, {"szEngineID", "e1"}, {"iport", "-1"}}}, 0},
        {{"NE=2", {{"szEngineID", "e3"}}}, 0},
        {{"NE=1", {{"szEngineID", "e3"}}}, 10607},
        {{"NE=2", {{"szEngineID", "e3"}, {"szLocation", "it's here"}}}, 0},
        {{"NE=1", {{"szEngineID", "E1"}}}, 0},
    };
    Changes changes;
    Results refusals;
    for (const auto& [change, code] : cases) {
        changes.push_back(change);
        if (code != 0) refusals.push_back({change.dn, code});
    }
    // A batch of which only a part is written returns 5000, and the results list only the refused
    // changes, in the order of the batch.
    EXPECT_EQ(modify(changes), 5000);
    EXPECT_EQ(m_results, refusals);
    EXPECT_EQ(stored("NE=1"), (SnmpPara_C{.iVersion = 3, .iPort = -1, .szEngineID = "e1"}));
    EXPECT_EQ(stored("NE=2"), (SnmpPara_C{.iVersion = 3, .szLocation = "it's here", .szEngineID = "e3"}));

    const std::vector<KIVEvent> events = m_events.take();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(std::tuple(events[0].getClassID(), events[0].getActID(), events[0].getTimeTag()), std::tuple(7, 3, -1));
    // The one event carries the four accepted changes and none of the refused ones.
    EXPECT_EQ(payloadOf<ModifyInfoSeq>(events[0]).length(), 4);
    const std::string audit = m_root.read("log/audit.log");
    EXPECT_THAT(audit, HasSubstr("first"));

    // When nothing in the batch can be written the code is 10001 and not 5000. Like the empty
    // batch, which succeeds, it leaves no event and no audit record.
    EXPECT_EQ(modify({changes.front()}), 10001);
    EXPECT_EQ(modify({}), 0);
    EXPECT_THAT(m_events.take(), IsEmpty());
    EXPECT_EQ(m_root.read("log/audit.log"), audit);
}

TEST_P(DeviceParameters, TheAuditRecordNamesTheUserOfTheTokenInEachForm) {
    // The location is no secret, so the same plain text is valid in all three forms of the call.
    const auto seq = [](const std::string& location) {
        return toSequence<ModifyInfoSeq>(Changes{{"NE=1", {{"szLocation", location}}}});
    };
    ResultDescSeq results;
    ASSERT_EQ(m_facade.ModifyDevSnmpParaRSA(0, kAnn, seq("sealed"), results, 1), 0);
    ASSERT_EQ(m_facade.ModifyDevSnmpParaAES(0, kAnn, seq("under the key"), clientKey(), results, 1), 0);
    ASSERT_EQ(m_facade.ModifyDevSnmpPara(0, kAnn, seq("internal"), results), 0);
    Texts users;
    std::istringstream audit(m_root.read("log/audit.log"));
    for (std::string line; std::getline(audit, line);) {
        // Each audit line has some text before its JSON part, which begins at the first brace.
        users.push_back(nlohmann::json::parse(line.substr(line.find('{')))["user"]);
    }
    EXPECT_THAT(users, ElementsAre("ann", "ann", "ann"));
}

TEST_P(DeviceParameters, SecretsArriveInThreeFormsWhateverTheCaseOfTheirNames) {
    ASSERT_EQ(modify({{"NE=1", {{"SZAUTHPWD", m_root.encryptForService("sealed")}, {"szPrivPwd", ""}}}}), 0);

    ResultDescSeq results;
    const auto underKey = toSequence<ModifyInfoSeq>(
        Changes{{"NE=1", {{"szgetcommunity", OxelRSACipher::encryptAES("under the key", kClientKey)}}}});
    // Without the client key the secret cannot be decrypted, so the change is refused.
    EXPECT_EQ(m_facade.ModifyDevSnmpParaAES(0, kService, underKey, {}, results, 1), 10001);
    ASSERT_EQ(m_facade.ModifyDevSnmpParaAES(0, kService, underKey, clientKey(), results, 1), 0);

    DevSnmpParaSeq rows;
    ASSERT_EQ(m_facade.QueryDevSnmp(toSequence<DNSeq>(DNVec{"NE=1", "NE=5"}), rows), 0);
    // NE=5 has no row and is left out without an error, so the query returns fewer rows than were
    // asked for.
    ASSERT_EQ(rows.length(), 1);
    // QueryDevSnmp hands out secrets in the internal form, the one this call expects. The stored
    // authentication password can thus be written back as the set community, which is why "sealed"
    // appears in both fields below.
    const Changes internal{{"NE=1", {{"szsetcommunity", rows[0].snmpPara.szAuthPwd.in()}, {"szPrivPwd", ""}}}};
    ASSERT_EQ(m_facade.ModifyDevSnmpPara(0, kService, toSequence<ModifyInfoSeq>(internal), results), 0);

    EXPECT_EQ(stored("NE=1"), (SnmpPara_C{.iVersion = 3,
                                          .szGetCommunity = "under the key",
                                          .szSetCommunity = "sealed",
                                          .szAuthPwd = "sealed",
                                          .szEngineID = "e1"}));
    // The first attribute of each change is a secret, and the events must carry it emptied.
    for (const KIVEvent& event : m_events.take()) EXPECT_STREQ(payloadOf<ModifyInfoSeq>(event)[0].attrs[0].value, "");
}

TEST_P(DeviceParameters, SomeFailuresRefuseTheWholeBatch) {
    const ModifyInfo_C allowed{"NE=1", {{"iPort", "1"}}};
    // A secret that cannot be opened stops the whole batch, including the valid change to NE=1,
    // but only the device at fault is listed.
    EXPECT_EQ(modify({allowed, {"NE=2", {{"SZAUTHPWD", "plain text"}}}}), 10001);
    EXPECT_EQ(m_results, (Results{{"NE=2", 10001}}));
    ResultDescSeq results;
    EXPECT_EQ(
        m_facade.ModifyDevSnmpPara(
            0, kService, toSequence<ModifyInfoSeq>(Changes{allowed, {"NE=2", {{"szAuthPwd", "plain text"}}}}), results),
        10001)
        << "where the internal form is expected";
    EXPECT_EQ(toVector<ResultDesc_C>(results), (Results{{"NE=2", 10001}}));
    EXPECT_EQ(modify({allowed, {"NE=2", {{"iPort", "1"}}}}, kAnn), 11002);
    // NE=2 is refused because Ann does not manage it. NE=1 would have been allowed and is listed
    // with 10001, because it falls with the batch.
    EXPECT_EQ(m_results, (Results{{"NE=1", 10001}, {"NE=2", 11002}}));
    EXPECT_EQ(modify({allowed}, "no token"), 11002);
    EXPECT_EQ(modify(Changes(201, allowed), kAnn), 10015);
    // Each text selects the step at which the database fails, from taking the connection to the
    // commit. The batch sets an engine ID so that the lookup for duplicates is reached too.
    for (const char* failing : {"take a connection", "where dn in", "where szEngineID", "update ", "commit"}) {
        const DatabaseFaults fault(failing);
        EXPECT_EQ(modify({allowed, {"NE=2", {{"szEngineID", "e1"}}}}), 10301) << failing;
    }
    // The port still has its first value, so even a failure at the commit has left nothing of the
    // batch behind.
    EXPECT_EQ(stored("NE=1").iPort, 0);
    EXPECT_THAT(m_events.take(), IsEmpty());

    // 200 changes are just allowed, while 201 were refused above.
    EXPECT_EQ(modify(Changes(200, allowed), kAnn), 0);
    // Succeeds although Ann does not manage NE=2 and the batch is over the limit, because
    // checkFlag is 0.
    EXPECT_EQ(modify(Changes(201, {"NE=2", {{"iPort", "1"}}}), kAnn, 0), 0);
}

TEST_P(DeviceParameters, AreCountedAndPagedThrough) {
    const auto versions = toSequence<TypeIDSeq>(std::vector{1, 3});
    DevSnmpParaSeqforDS page;
    // Starts with a value that no answer below has, to show that the call sets it. The same goes
    // for the count of 9.
    int64_t iterator = -1;
    uint32_t count = 9;
    EXPECT_EQ(m_facade.QueryDevSnmpInfo(toSequence<DNSeq>(DNVec{"NE=none"}), {}, {}, count, page, iterator, {}, true),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_facade.QueryDevSnmpInfo({}, {}, versions, count, page, iterator, {}, true), 0);
    // NE=1 to NE=4 have a row with one of the two versions. NE=5 has none and is not counted.
    EXPECT_EQ(std::pair(count, iterator), std::pair(4U, 0L));

    // For a query that fetches rows, count is the page size on the way in: 3 of the 4 rows fit on
    // the first page.
    count = 3;
    EXPECT_EQ(m_facade.QueryDevSnmpInfo({}, {}, versions, count, page, iterator, {}, false), 10001) << "no key";
    EXPECT_EQ(std::pair(page.length(), iterator), std::pair(0U, 0L));
    ASSERT_EQ(m_facade.QueryDevSnmpInfo({}, {}, versions, count, page, iterator, clientKey(), false), 0);
    EXPECT_EQ(page.length(), 3);
    ASSERT_EQ(m_facade.QueryDevSnmpInfoNext(3, page, iterator, clientKey()), 0);
    EXPECT_THAT(toVector<DevSnmpParaDS_C>(page), ElementsAre(DevSnmpParaDS_C{"NE=4", "", "fourth", {.iVersion = 1}}));
    // An iterator of 0 means that no rows are left, and asking for a next page with it fails.
    EXPECT_EQ(iterator, 0);
    EXPECT_EQ(m_facade.QueryDevSnmpInfoNext(3, page, iterator, clientKey()), 10001);
}

TEST_P(DeviceParameters, AreTestedAgainstTheDevice) {
    std::optional<SnmpAgent> agent(SnmpAgent::Device{.boots = 9});
    const SnmpPara_C right = SnmpAgent::parameters(3);
    SnmpPara_C wrong = right;
    wrong.szAuthPwd = "another password";
    SnmpPara_C readOnly = SnmpAgent::parameters(1);
    // The same parameters with their proper set community pass the test for this device elsewhere,
    // so the refusal of this copy shows that the set community is looked at too.
    readOnly.szSetCommunity = readOnly.szGetCommunity;

    EXPECT_EQ(test("NE=1", right, {"ann", false}), 0);
    // Follows a success with the right password, so a result kept from that call would show here.
    EXPECT_EQ(test("NE=1", wrong), 10810);
    EXPECT_EQ(test("NE=1", right), 0);
    // Replaces the agent by one with a lower boot counter. What is remembered from the first agent
    // must not make the right password fail.
    agent.emplace(SnmpAgent::Device{.boots = 1});
    EXPECT_EQ(test("NE=1", right), 0) << "the agent was reset";
    EXPECT_EQ(test("NE=1", readOnly), 10003);

    EXPECT_EQ(test("NE=2", right, {"ann", false}), 11002);
    EXPECT_EQ(test("NE=none", right), 10201);
    EXPECT_EQ(test("NE=4", right), 10003);
    EXPECT_EQ(m_facade.TestDevSnmpPara({}, toIDL(DevSnmpPara_C{"NE=1", right}), 0), 10001) << "not sealed";
}

TEST_P(DeviceParameters, ACheckedResetForgetsOnlyTheEngineOfAnNE) {
    const SnmpAgent agent;
    SnmpPara_C para = SnmpAgent::parameters(3);
    CSnmpControl control("127.0.0.1");
    // No NE has this engine ID yet, so the checked reset refuses it. Once NE=1 has it, in
    // hexadecimal as the database stores it, the same call succeeds.
    EXPECT_EQ(control.ResetEngineIDBoot(para, false), 10013);
    ASSERT_EQ(modify({{"NE=1", {{"szEngineID", toHex(para.szEngineID)}}}}), 0);
    EXPECT_EQ(control.ResetEngineIDBoot(para, false), 0);
    const DatabaseFaults fault("szEngineID");
    // A failing lookup gives its own code, so it cannot be mistaken for an unknown engine.
    EXPECT_EQ(control.ResetEngineIDBoot(para, false), 10301);
}

TEST_P(DeviceParameters, TheTestNeverRenamesADevice) {
    const SnmpAgent agent;
    extensions().install("namer");
    // The plug-in changes only the name that GetDevInfo reports. The test of the parameters runs
    // while the script is active.
    extensions().reply("namer", "getNESysInfo", {.value = "rewritten"});

    EXPECT_EQ(nameAt("127.0.0.1"), "rewritten");
    EXPECT_EQ(test("NE=1", SnmpAgent::parameters(1)), 0);
    extensions().clearScripts();
    // With the script gone the agent's own name is back, so the test has not written the reported
    // name to the device.
    EXPECT_EQ(nameAt("127.0.0.1"), "agent");
}

TEST_P(DeviceParameters, OneKindOfDeviceKeepsItsNameElsewhere) {
    // For this system object ID the name comes from another object, which the agent is told to
    // serve with the value "elsewhere". The entry is writable, so the parameters can also be
    // tested on such a device.
    const SnmpAgent agent({.sysObjectID = "1.3.6.1.4.1.119.2.3.69",
                           .configuration = "override -rw .1.3.6.1.4.1.119.2.3.69.4.1.1.1.0 octet_str elsewhere"});
    EXPECT_EQ(nameAt("127.0.0.1"), "elsewhere");
    EXPECT_EQ(test("NE=1", SnmpAgent::parameters(1)), 0);
    // Text that is no address fails with 10810, which the helper returns as a string.
    EXPECT_EQ(nameAt("no address"), "10810");
}

}  // namespace
}  // namespace Oxelkiv::test
