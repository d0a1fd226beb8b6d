// Maintainers and the maintenance records of devices.

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

const std::string kTooLong(1025, 'x');

Json record(const std::string& dn, const Json& info = Json::object()) {
    return {{"dn", dn}, {"mtInfo", info}};
}

Json change(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& attrs) {
    return {{"dn", dn}, {"attrs", attrsOf(attrs)}};
}

/// Starts with the maintainers 1 to 3, the NEs n1 and n2 that list some, and the NEs n3 and n4 without a record.
class MaintenanceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped()) return;
        for (const char* name : {"ann", "bob", "cy"}) ASSERT_EQ(maintainer("Create", {{"name", name}})["result"], 0);
        ASSERT_EQ(createNEs({newNE("n1", "/", {{"mtInfo", {{"maintainer", "1, 02,3"}}}}),
                             newNE("n2", "/", {{"mtInfo", {{"maintainer", "2"}}}}), newNE("n3"), newNE("n4")}),
                  "0");
        ASSERT_EQ(remove({"n3", "n4"}), "0");
        m_start = syncTimer();
        takeEvents();
    }

    Json maintainer(const std::string& verb, const Json& fields) {
        return call("MaintainMgr/" + verb + "MTInfo", {{"maintainer", fields}});
    }
    std::string removeMaintainers(const std::vector<int>& ids) {
        return outcomeOf(call("MaintainMgr/DeleteMTInfo", {{"ids", ids}}));
    }
    std::string add(const std::vector<Json>& records) {
        return outcomeOf(call("MaintainMgr/AddDevMTInfo", {{"records", records}}));
    }
    std::string remove(const Texts& dns) { return outcomeOf(call("MaintainMgr/DeleteDevMTInfo", {{"dns", dns}})); }
    std::string modify(const std::vector<Json>& changes) {
        return outcomeOf(call("MaintainMgr/ModifyDevMTInfo", {{"changes", changes}}));
    }

    Texts devices() { return rows("select dn, city, maintainer from tbl_locationinfo where dn like 'n%' order by dn"); }
    /// What was journalled after the set-up.
    Texts journal() {
        return rows(
            formatText("select dn, objtype, columninfo from tbl_sync where timer > %d order by rowid", m_start));
    }

    int32_t m_start = 0;
};
KIV_ON_BOTH_DATABASES(MaintenanceTest);

TEST_P(MaintenanceTest, MaintainersAreCheckedAndAnnouncedOutsideTheJournal) {
    const std::tuple<const char*, Json, int> cases[] = {
        {"Create", {{"dept", kTooLong}}, 10501},
        {"Create", {{"name", "ann"}, {"email", kTooLong}}, 10003},
        {"Create", {{"name", "ann"}}, 10502},
        {"Modify", {{"id", 9}}, 10501},
        {"Modify", {{"id", 9}, {"name", kTooLong}}, 10003},
        {"Modify", {{"id", 9}, {"name", "ann"}}, 10503},
        {"Modify", {{"id", 2}, {"name", "ann"}}, 10502},
    };
    for (const auto& [verb, fields, code] : cases) EXPECT_EQ(maintainer(verb, fields)["result"], code) << fields;

    EXPECT_EQ(maintainer("Create", {{"id", 77}, {"name", "ann"}, {"dept", "core"}})["maintainer"]["id"], 4);
    EXPECT_EQ(maintainer("Modify", {{"id", 1}, {"name", "ann"}, {"phoneno", "555"}})["result"], 0);
    EXPECT_EQ(removeMaintainers({4}), "0");
    EXPECT_EQ(maintainer("Create", {{"name", "di"}})["maintainer"]["id"], 4);
    EXPECT_THAT(rows("select name, phoneno from tbl_maintenanceinfo order by id"),
                ElementsAre("ann|555", "bob|", "cy|", "di|"));
    EXPECT_THAT(fieldsOf(takeEvents(), {"class", "action", "timeTag"}),
                ElementsAre("4:1:-1", "4:3:-1", "4:2:-1", "4:1:-1"));
    EXPECT_EQ(syncTimer(), m_start);
}

TEST_P(MaintenanceTest, ADeletedMaintainerLeavesTheListsOfTheDevices) {
    EXPECT_EQ(removeMaintainers({}), "0");
    EXPECT_EQ(removeMaintainers({9, 9}), "10001 9:10503 9:10503");
    EXPECT_EQ(removeMaintainers({9, 2}), "5000 9:10503");
    EXPECT_THAT(devices(), ElementsAre("n1||1,3", "n2||"));
    EXPECT_THAT(journal(), ElementsAre("n1|4|256", "n2|4|256"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("5/3", "4/2"));
    EXPECT_EQ(events[0]["timeTag"], syncTimer());
    EXPECT_EQ(events[0]["data"][0], change("n1", {{"maintainer", "1,3"}}));
    EXPECT_EQ(events[1]["data"], Json::array({2}));
}

TEST_P(MaintenanceTest, ADeviceGetsOneRecordWithTheTimeOfItsAddition) {
    EXPECT_EQ(add({record("n1")}), "10001 n1:10511");
    EXPECT_EQ(add({record("n3", {{"maintainer", "1,9"}}), record("n1", {{"maintainer", "9"}}),
                   record("n3", {{"city", "Oslo"}, {"createtime", "never"}}), record("n3"), record("/"),
                   record("n4", {{"createtime", kTooLong}})}),
              "5000 /:10113 n4:10003 n1:10511 n3:10504 n3:10511");
    EXPECT_THAT(devices(), ElementsAre("n1||1, 02,3", "n2||2", "n3|Oslo|"));
    EXPECT_THAT(journal(), ElementsAre("n3|4|-1"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("5/1"));
    EXPECT_THAT(events[0]["data"][0]["mtInfo"]["createtime"].get<std::string>(), EndsWith(" GMT"));
}

TEST_P(MaintenanceTest, ADeletedRecordIsAnnouncedAsItWas) {
    EXPECT_EQ(remove({"n3"}), "10001 n3:10512");
    EXPECT_EQ(remove({"n2", "N1", "n2"}), "5000 N1:10512");
    EXPECT_THAT(devices(), ElementsAre("n1||1, 02,3"));
    EXPECT_THAT(journal(), ElementsAre("n2|4|0"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("5/2"));
    ASSERT_EQ(events[0]["data"].size(), 1);
    EXPECT_EQ(events[0]["data"][0]["mtInfo"]["maintainer"], "2");
}

TEST_P(MaintenanceTest, EveryAttributeThatABatchChangesIsJournalled) {
    EXPECT_EQ(modify({change("n3", {{"city", "x"}}), change("n1", {{"DN", "x"}}), change("n1", {{"label", "x"}}),
                      change("n1", {{"maintainer", "9"}}), change("n1", {{"label", "x"}, {"city", kTooLong}})}),
              "10001 n1:10007 n1:10013 n1:10504 n1:10003 n3:10512");
    EXPECT_EQ(modify({change("n1", {{"city", "x"}}), change("n2", {})}), "10301");
    EXPECT_EQ(modify({change("n1", {{"City", "Oslo"}}), change("n1", {{"MAINTAINER", ""}}), change("n4", {})}),
              "5000 n4:10512");
    EXPECT_THAT(devices(), ElementsAre("n1|Oslo|", "n2||2"));
    EXPECT_THAT(journal(), ElementsAre("n1|4|264"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("5/3"));
    EXPECT_EQ(events[0]["data"], Json::array({change("n1", {{"city", "Oslo"}}), change("n1", {{"maintainer", ""}})}));
}

TEST_P(MaintenanceTest, AFailedJournalWriteUndoesTheBatch) {
    const Texts before = devices();
    const DatabaseFaults faults("into tbl_sync");
    EXPECT_EQ(add({record("n3"), record("n1")}), "10301 n1:10511");
    EXPECT_EQ(remove({"n1"}), "10301");
    EXPECT_EQ(modify({change("n1", {{"city", "x"}})}), "10301");
    EXPECT_EQ(removeMaintainers({2}), "10301");
    EXPECT_EQ(devices(), before);
    EXPECT_EQ(count("tbl_maintenanceinfo"), 3);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(MaintenanceTest, AMaintainerThatIsNotStoredComesBackWithTheIDThatItCameWith) {
    const DatabaseFaults faults("into tbl_maintenanceinfo");
    const Json answer = maintainer("Create", {{"id", 77}, {"name", "di"}});
    EXPECT_EQ(answer["result"], 10301);
    EXPECT_EQ(answer["maintainer"]["id"], 77);
    EXPECT_EQ(count("tbl_maintenanceinfo"), 3);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(MaintenanceTest, NoConnectionIsHeldWhileAChangeIsAnnounced) {
    std::vector<int> results;
    pushEventsOnTwoConnections(results);
    EXPECT_EQ(add({record("n3")}) + removeMaintainers({2}), "00");
    m_events.answerWith({});
    EXPECT_THAT(results, ElementsAre(0, 0, 0));
}

TEST_P(MaintenanceTest, AFailedQueryIsTracedInTheWordsOfItsOperation) {
    const Json page = call("MaintainMgr/QueryDevMTInfo", {{"dns", Texts{"n1", "n2"}}, {"count", 0}});
    const std::vector<TracedCall> queries = {
        {"MaintainMgr/QueryDevMTInfo", Json{{"dns", Texts{"nowhere"}}, {"count", 5}}, "",
         "MaintainMgrImpl::QueryDevMTInfo>>ne no exist!"},
        {"MaintainMgr/QueryDevMTInfo", Json{{"dns", Texts{"n1"}}, {"count", 5}}, "select",
         "MaintainMgrIntfImpl::QueryDevMTInfo>> QueryDevMTInfo fail: 10301"},
        {"MaintainMgr/QueryDevMTInfoNext",
         {{"handle", page["handle"]}, {"count", 5}},
         "select",
         "MaintainMgrIntfImpl::QueryDevMTInfoNext>> QueryDevMTInfoNext fail: 10301"},
    };
    EXPECT_THAT(untracedTexts(queries), IsEmpty());
}

TEST_P(MaintenanceTest, ADaemonPagesThroughTheRecordsThatAreLeft) {
    stop();
    Daemon daemon(m_root.path());
    const auto query = [&](const Texts& dns, int count) {
        return daemon.call("MaintainMgr/QueryDevMTInfo", {{"dns", dns}, {"count", count}});
    };
    EXPECT_THAT(fieldsOf({query({}, 9), query({"/"}, 9)}, {"result", "handle", "records"}),
                ElementsAre("0:0:[]", "0:0:[]"));

    const Json first = query({"n3", "/", "n1", "OS=1", "n4", "n2"}, 2);
    ASSERT_THAT(fieldsOf(first["records"], {"dn"}), ElementsAre("n1"));
    EXPECT_EQ(first["records"][0]["mtInfo"]["maintainer"], "1, 02,3");
    ASSERT_EQ(daemon.deleteNEs({"n2"}), "0");
    const auto next = [&] {
        return daemon.call("MaintainMgr/QueryDevMTInfoNext", {{"count", 2}, {"handle", first["handle"]}});
    };
    EXPECT_THAT(fieldsOf(next()["records"], {"dn"}), ElementsAre("OS=1"));
    EXPECT_THAT(fieldsOf({next(), next()}, {"result", "handle", "records"}),
                ElementsAre("0:0:[]", "10001:" + first["handle"].dump() + ":[]"));
}

}  // namespace
}  // namespace Oxelkiv::test
