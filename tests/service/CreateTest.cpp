// Creating NEs, subnets and types.

#include "platform/cipher/OxelAESCipher.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Adds the requests for new types to the service fixture. The outcomes compared throughout are one
// text: "0" for full success, otherwise the code of the whole call, followed where items were
// refused by each one's name and code, as in "5000 card:10105 twin:10103".
class CreateTest : public ServiceTest {
protected:
    // The facade picks the kind of type: NEMgr adds those of NEs and SNMgr those of subnets, and
    // the same ID may exist in both.
    std::string addType(const std::string& facade, const std::vector<Json>& types) {
        return outcomeOf(call(facade + "/AddType", {{"types", types}}));
    }

    // The defaults make a valid type. Its map icon matters beyond the type itself, because a
    // subnet created without paras takes the icon's value.
    static Json newType(int id, int parent, const std::string& feature = "map-icon",
                        const std::string& value = "icon") {
        return {{"type_id", id},
                {"type_name", "T"},
                {"parent_typeid", parent},
                {"features", {{{"featurename", feature}, {"featurevalue", value}}}}};
    }
};
KIV_ON_BOTH_DATABASES(CreateTest);

TEST_P(CreateTest, AnNEIsCompletedStoredJournalledAndAnnounced) {
    const std::string region = "/MaintainRegion=root/";
    const std::string community = OxelAESCipher::encrypt("secret");
    // The first NE has no DN and a blank parent_ne, so it gets a DN made for it and an empty
    // parent. The second names a region that does not exist, which does not refuse it: its gdn
    // comes back empty, and only one row reaches tbl_negroup2ne.
    const Json ne = newNE("", "/",
                          {{"label", "first"},
                           {"gdn", region},
                           {"parent_ne", " "},
                           {"features", {{{"feature", "f"}, {"adapter", "a"}, {"protocolver", "1"}}}},
                           {"snmpPara", {{"szGetCommunity", community}}}});
    const Json answer = call("NEMgr/CreateNESeq", {{"nes", {ne, newNE("NE=2", "/", {{"gdn", "nowhere"}})}}});
    ASSERT_EQ(outcomeOf(answer), "0");
    EXPECT_THAT(fieldsOf(answer["nes"], {"dn", "secu_reg", "secu_class", "paras", "gdn", "parent_ne"}),
                ElementsAre("NE=20971521:true:NE:virtual-ne:" + region + ":", "NE=2:true:NE:virtual-ne::"));

    const Json stored = storedNE("NE=20971521");
    EXPECT_EQ(stored["obj_id"], answer["nes"][0]["obj_id"]);
    EXPECT_EQ(stored["features"], ne["features"]);
    EXPECT_NE(stored["timezone"], "");
    EXPECT_THAT(rows("select dn from tbl_locationinfo where createtime like '% GMT' order by dn"),
                ElementsAre("NE=2", "NE=20971521", "OS=1"));
    EXPECT_EQ(count("tbl_negroup2ne"), 1);
    // The whole batch shares timer 1. The same number is the time tag of both events and the value
    // of syncTimer() at the end, which lets a client match events with journal rows.
    EXPECT_THAT(
        rows("select dn, objtype, columninfo, timer from tbl_sync order by rowid"),
        ElementsAre("NE=20971521|1|-1|1", "NE=2|1|-1|1", "NE=20971521|4|-1|1", "NE=2|4|-1|1", region + "|3|32|1"));

    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(fieldsOf(events, {"class", "action", "timeTag"}), ElementsAre("1:101:1", "1:1:1"));
    EXPECT_THAT(fieldsOf(events[1]["data"][0]["extendAttrs"], {"name", "value"}),
                ElementsAre("srcSubnet:/", "type_name:Virtual NE"));
    // The community must not leave with the events, not even in its encrypted form.
    EXPECT_EQ(Json(events).dump().find(community), std::string::npos);
    EXPECT_EQ(syncTimer(), 1);
}

// Many cases break more than one rule and so pin the order of the checks. Type 7 alone gives
// 10101, but with a blank owner the owner's 10110 comes first, and with an empty label 10101 still
// wins over the label's own code.
TEST_P(CreateTest, EachNEIsRefusedByItsFirstFailingCheck) {
    const Json v3 = {{"snmpPara", {{"iVersion", 3}, {"szEngineID", "80001f88"}}}};
    const Json v3InCapitals = {{"snmpPara", {{"iVersion", 3}, {"szEngineID", "80001F88"}}}};
    // Builds relations from pairs of DNs. The cases refuse an end that does not exist, a relation
    // that does not involve the new NE, and the same relation given twice.
    const auto related = [](const std::vector<Texts>& relations) {
        Json list;
        for (const Texts& ends : relations)
            list.push_back({{"first_dn", ends[0]}, {"second_dn", ends[1]}, {"type", "t"}});
        return Json{{"relations", list}};
    };
    // "plumless" and "buckeroo" are a well-known pair with the same CRC-32, also behind a common
    // prefix. NE=buckeroo is refused below with the code of a taken DN although only NE=plumless
    // exists. The engine ID in capitals likewise takes the spelling in small letters.
    ASSERT_EQ(createNEs({newNE("NE=plumless", "/", v3InCapitals)}), "0");
    const std::pair<Json, int> cases[] = {
        {newNE("a", " "), 10109},
        {newNE("a", "nowhere", {{"owner", ""}}), 10107},
        {newNE("", "/", {{"type", 302}}), 10113},
        {newChildNE("a", "a"), 10104},
        {newNE(std::string(256, 'x')), 10106},
        {newNE("/", "", {{"parent_ne", "OS=1"}}), 10105},
        {newNE("NE=buckeroo"), 10105},
        {newNE("a", "/", {{"owner", " "}, {"type", 7}}), 10110},
        {newNE("a", "/", {{"type", 7}, {"label", ""}}), 10101},
        {newNE("a", "/", {{"label", " "}}), 10102},
        {newNE("a", "/", {{"label", "root"}}), 10103},
        {newNE("a", "/", {{"mtInfo", {{"maintainer", "9"}}}}), 10504},
        {newNE("a", "/", v3), 10607},
        {newNE("a", "/", v3InCapitals), 10607},
        {newNE("a", "/", related({{"a", "nowhere"}})), 10113},
        {newNE("a", "/", related({{"b", "OS=1"}})), 10139},
        {newNE("a", "/", related({{"a", "OS=1"}, {"a", "OS=1"}})), 10139},
        {newNE("a", "/", {{"memo", std::string(1025, 'x')}}), 10003},
        {newNE("a", "/", {{"snmpPara", {{"szAuthPwd", "plain text"}}}}), 10003},
        {newChildNE("a", "nowhere"), 10108},
        {newChildNE("a", "OS=1"), 10143},
    };
    // Drops the events of the NE created above, so that the check after the loop sees only what
    // the refusals sent.
    takeEvents();
    for (const auto& [ne, code] : cases) {
        EXPECT_EQ(createNEs({ne}), "10003 " + ne["dn"].get<std::string>() + ":" + std::to_string(code));
    }
    EXPECT_THAT(takeEvents(), IsEmpty());

    {
        // The lookup of the engine ID fails for `a` only, as `b` has none, so one database error
        // does not spoil the rest of the batch.
        const DatabaseFaults faults("szEngineID =");
        EXPECT_EQ(createNEs({newNE("a", "/", v3), newNE("b")}), "5000 a:10301");
    }
    // No connection can be had at all. The parent of `e` and the owner of `f` are judged without
    // one and keep their codes, while `g` and `h` get no code of their own.
    const DatabaseFaults unreachable{std::string(kTakeConnectionCall)};
    EXPECT_EQ(
        createNEs({newNE("e", " "), newNE("f", "/", {{"owner", " "}}), newNE("g"), newNE("h", "/", {{"type", 7}})}),
        "10003 e:10109 f:10110");
}

TEST_P(CreateTest, EngineIDsThatAnEarlierVersionStoredInCapitalsAreLoweredAtStart) {
    const auto withEngine = [](int version, const char* engineID) {
        return Json{{"snmpPara", {{"iVersion", version}, {"szEngineID", engineID}}}};
    };
    ASSERT_EQ(createNEs({newNE("old", "/", withEngine(3, "80001f88")), newNE("v2", "/", withEngine(1, "abc0")),
                         newNE("none", "/", withEngine(3, ""))}),
              "0");
    // The service stores small letters itself, so the state left by an earlier version has to be
    // made directly in the table.
    database().execute("update tbl_devsnmppara set szEngineID = upper(szEngineID)");
    ASSERT_EQ(rows("select dn, szEngineID from tbl_devsnmppara where dn <> 'OS=1' order by dn"),
              (Texts{"none|", "old|80001F88", "v2|ABC0"}));
    restart();
    EXPECT_EQ(rows("select dn, szEngineID from tbl_devsnmppara where dn <> 'OS=1' order by dn"),
              (Texts{"none|", "old|80001f88", "v2|abc0"}));
    // The lowering is more than cosmetic: the new NE is refused only if the old ID is now
    // recognised as the same.
    EXPECT_EQ(createNEs({newNE("new", "/", withEngine(3, "80001f88"))}), "10003 new:10607");
}

// Order within the batch counts. `early` names rack before rack exists and fails, while `card`
// comes after it and passes. The second card, the label "rack" and the colliding NE=buckeroo then
// fail against items of this same batch, none of which was stored beforehand.
TEST_P(CreateTest, LaterItemsOfABatchAreCheckedAgainstEarlierOnes) {
    EXPECT_EQ(createNEs({newChildNE("early", "rack"), newContainer("rack"), newChildNE("card", "rack"),
                         newNE("card", "/", {{"label", "other"}}), newNE("twin", "/", {{"label", "rack"}}),
                         newNE("NE=plumless"), newNE("NE=buckeroo")}),
              "5000 card:10105 twin:10103 NE=buckeroo:10105 early:10108");
    // `site` may stand in the container rack that the first batch made, but `x` may not stand in
    // `card`, which is no container.
    EXPECT_EQ(createSubnets({newSubnet("child", "site"), newSubnet("site", "rack"), newSubnet("room", "site"),
                             newSubnet("x", "card"), newSubnet("y", " "), newSubnet("z", "/", {{"type", 9}})}),
              "5000 child:10107 x:10143 y:10109 z:10101");
}

TEST_P(CreateTest, ABlankParentBesideAValidOneCountsAsNone) {
    ASSERT_EQ(createNEs({newContainer("rack"), newNE("card", " ", {{"parent_ne", "rack"}})}), "0");
    // The refusal to delete rack shows that the card was really placed in it, and not merely
    // accepted.
    EXPECT_EQ(deleteNEs({"rack"}), "10003 rack:10115");
}

// A default DN is built from the object's ID. If the first subnet has ID 100, the next batch gets
// 101 and 102. Its first item takes the name ending in 102 for itself, so the default DN of the
// second is no longer free.
TEST_P(CreateTest, ADefaultDNMustBeFreeLikeAnyOther) {
    const Json first =
        call("SNMgr/CreateSubnetSeq", {{"subnets", {newSubnet(" ", "/", {{"label", "a"}})}}})["subnets"][0];
    const auto defaultDN = [&](int later) {
        return "/Subnet=PLTSN_" + std::to_string(first["obj_id"].get<int>() + later) + "/";
    };
    EXPECT_EQ(first["dn"], defaultDN(0));
    EXPECT_EQ(storedSubnet(defaultDN(0))["paras"], "subnet");
    EXPECT_EQ(createSubnets({newSubnet(defaultDN(2)), newSubnet("", "/", {{"label", "b"}})}),
              "5000 " + defaultDN(2) + ":10105");
}

// NEs and subnets draw from the same counter, and a refusal does not give its ID back. With the
// refused subnets at 100 and 101, the NE gets 102.
TEST_P(CreateTest, RefusedRecordsSpendTheirIDsOfTheOneCounter) {
    const Json refused =
        call("SNMgr/CreateSubnetSeq", {{"subnets", {newSubnet("a", "nowhere"), newSubnet("b", "nowhere")}}});
    ASSERT_EQ(outcomeOf(refused), "10003 a:10107 b:10107");
    const int32_t first = refused["subnets"][0]["obj_id"];
    EXPECT_EQ(refused["subnets"][1]["obj_id"], first + 1);
    ASSERT_EQ(createNEs({newNE("c")}), "0");
    EXPECT_EQ(storedNE("c")["obj_id"], first + 2);
}

TEST_P(CreateTest, AFailedWriteLeavesNothingBehind) {
    {
        // The statement fails after the checks have passed. `b` keeps the code of its own check,
        // and `a` reports that it was lost with the failed write.
        const DatabaseFaults faults("into tbl_sync");
        EXPECT_EQ(createNEs({newNE("a"), newNE("b", "nowhere")}), "10301 b:10107 a:10117");
        EXPECT_EQ(createSubnets({newSubnet("s")}), "10301 s:10117");
    }
    EXPECT_THAT(takeEvents(), IsEmpty());
    // Only works if the failed attempt was undone in full, since a leftover `a` would be refused
    // as taken.
    EXPECT_EQ(createNEs({newNE("a")}), "0");
}

TEST_P(CreateTest, AFailedOrUnannouncedCreationIsTracedInTheWordsThatOperatorsSearchFor) {
    m_root.set("/oxel/trace/level", "3");
    // The service is started again so that it takes up the trace level just set.
    restart();
    m_events.refusePushes();
    // Each entry holds a request, its body, the statement that is made to fail, if any, and the
    // text that the trace must contain. The texts are compared literally, odd spacing included, so
    // rewording a message in the service breaks this test.
    const std::vector<TracedCall> requests = {
        {"NEMgr/CreateNESeq",
         {{"nes", {newNE("a", "nowhere")}}},
         "",
         "NEMgrIntfImpl::CreateNESeq>>create retcode=10003,success size=0, fail size=1, timer="},
        {"NEMgr/CreateNESeq",
         {{"nes", {newNE("a")}}},
         "into tbl_sync",
         "NEMgrIntfImpl::CreateNESeq>>create retcode=10301,success size=0, fail size=1, timer="},
        {"NEMgr/CreateNESeq", {{"nes", {newNE("a")}}}, "", "NEMgrIntfImpl::CreateNESeq>> send CreateNESeq fail!"},
        {"SNMgr/CreateSubnetSeq",
         {{"subnets", {newSubnet("s")}}},
         "",
         "SNMgrIntfImpl::CreateSubnetSeq>> send CreateSubnetSeq fail!"},
    };
    EXPECT_THAT(untracedTexts(requests), IsEmpty());
    // The last two requests failed only in the sending of their events. The objects are stored all
    // the same.
    EXPECT_EQ(storedNE("a")["dn"], "a");
    EXPECT_EQ(storedSubnet("s")["dn"], "s");
}

// The extension is asked after the NEs are stored and announced, so a refusal has to be undone: a
// second event takes back rack together with card, which the extension never refused itself. Only
// then does the last event announce `kept`, the one NE that remains.
TEST_P(CreateTest, AnNEThatAnExtensionRefusesGoesAgainWithItsChildren) {
    extensions().install("guard");
    extensions().refuse("guard", "createNE", {"rack", "alone"});
    EXPECT_EQ(createNEs({newContainer("rack"), newChildNE("card", "rack"), newNE("kept"), newNE("bad", "")}),
              "10111 bad:10109 rack:10111 card:10111");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/101", "1/201", "1/1"));
    EXPECT_THAT(fieldsOf(events[1]["data"], {"dn"}), ElementsAre("rack", "card"));
    EXPECT_EQ(events[1]["policy"], 1);
    EXPECT_THAT(fieldsOf(events[2]["data"], {"dn"}), ElementsAre("kept"));

    // With nothing left of the batch the last event is missing, and the call as a whole reports
    // 10001.
    EXPECT_EQ(createNEs({newNE("alone")}), "10001 alone:10111");
    EXPECT_THAT(kindsOf(takeEvents()), ElementsAre("1/101", "1/201"));
    // What was undone still took the time tag that its events carried.
    EXPECT_EQ(syncTimer(), 2);
    EXPECT_THAT(rows("select dn from tbl_ne order by obj_id"), ElementsAre("OS=1", "kept"));
}

// Unlike the children of a refused NE, those of a refused subnet are kept and move to its parent.
// `room` carries the label "hall" and lands beside the subnet `hall` under "/", where a request
// with that label would break the rule set here. The move must succeed nevertheless.
TEST_P(CreateTest, TheChildrenOfARefusedSubnetMoveUpWhateverTheirLabels) {
    m_root.set("/oxel/kiv/ObjectLabelUnique/enabled", "0");
    m_root.set("/oxel/kiv/ObjectLabelUniqueOnSubnet/enabled", "1");
    restart();
    extensions().install("guard");
    extensions().refuse("guard", "createSubnet", {"site"});
    const Json answer =
        call("SNMgr/CreateSubnetSeq",
             {{"subnets", {newSubnet("hall"), newSubnet("site"), newSubnet("room", "site", {{"label", "hall"}})}}});
    EXPECT_EQ(outcomeOf(answer), "5000 site:10112");
    EXPECT_THAT(fieldsOf(answer["subnets"], {"dn", "parent_sn"}), ElementsAre("hall:/", "site:/", "room:/"));
    // The second event takes back `site`, and the last one already gives `room` its new parent, so
    // a client never has to correct it.
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("2/101", "2/201", "2/1"));
    EXPECT_THAT(fieldsOf(events[2]["data"], {"dn", "parent_sn"}), ElementsAre("hall:/", "room:/"));
    EXPECT_EQ(storedSubnet("room")["parent_sn"], "/");
    EXPECT_TRUE(storedSubnet("site").is_null());
}

// Runs once for an extension that may refuse and once for an asynchronous one. Within the callback
// the new NE is already readable and a refresh of the types works, but creating and deleting are
// turned away with 10002 and no item codes.
TEST_P(CreateTest, AnExtensionMayQueryTheServiceButNotChangeIt) {
    for (const auto& [name, mode] :
         {std::pair{"sync", ScriptedExtensions::Mode::kMayRefuse}, {"async", ScriptedExtensions::Mode::kAsync}}) {
        extensions().install(name, mode);
        extensions().run(name, "createNE", [this] {
            EXPECT_FALSE(storedNE("a").is_null());
            EXPECT_EQ(call("NEMgr/RefreshNETypes")["result"], 0);
            EXPECT_EQ(createNEs({newNE("b")}), "10002");
            EXPECT_EQ(deleteNEs({"a"}), "10002");
        });
    }
    EXPECT_EQ(createNEs({newNE("a")}), "0");
    EXPECT_THAT(extensions().takeLog(), ElementsAre("sync createNE a", "async createNE a"));
}

// 5000 may be its own parent, and 5001 may use it from the same batch. Type 1 exists already and
// is refused for that before its unknown parent 9 is looked at. A missing feature list and a blank
// feature value share the code 10124.
TEST_P(CreateTest, EveryRefusedTypeIsReportedWithItsIDAndCode) {
    Json featureless = newType(5004, 1);
    featureless.erase("features");
    Json nameless = newType(5005, 1);
    nameless["type_name"] = " ";
    EXPECT_EQ(addType("SNMgr", {newType(5000, 5000), newType(5001, 5000), newType(1, 9), newType(5002, 0),
                                newType(5003, 1, "f", " "), featureless, nameless,
                                newType(5006, 1, "f", std::string(1025, 'x'))}),
              "5000 1:10126 5002:10125 5003:10124 5004:10124 5005:10123 5006:10003");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(fieldsOf(events, {"class", "action", "timeTag"}), ElementsAre("2:7:-1"));
    // The event carries just the two accepted types, in the same form in which a query returns
    // them.
    EXPECT_EQ(events[0]["data"], call("SNMgr/GetTypeInfo", {{"typeIDs", {5000, 5001}}})["types"]);
    {
        // The failure comes at the very end of the transaction, and the empty count and the
        // successful retry below show that nothing stayed behind.
        const DatabaseFaults faults("commit");
        EXPECT_EQ(addType("NEMgr", {newType(5000, 5000)}), "10001 5000:10301");
    }
    EXPECT_EQ(count("tbl_netype where type_id = 5000"), 0);
    // ID 5000 is already a subnet type from above, which does not stand in the way of an NE type
    // with the same ID.
    EXPECT_EQ(addType("NEMgr", {newType(5000, 5000)}), "0");
    // The request named only a map icon, so this feature was added by the service.
    EXPECT_THAT(fieldsOf(takeEvents().at(0)["data"][0]["features"], {"featurename"}), testing::Contains("DevSysOID"));
    EXPECT_EQ(createNEs({newNE("a", "/", {{"type", 5000}})}), "0");
    // A new subnet without paras takes the map icon of its type, which it learns with the type.
    EXPECT_EQ(createSubnets({newSubnet("iconic", "/", {{"type", 5000}}),
                             newSubnet("own", "/", {{"type", 5000}, {"paras", "mine"}})}),
              "0");
    EXPECT_EQ(storedSubnet("iconic")["paras"], "icon");
    EXPECT_EQ(storedSubnet("own")["paras"], "mine");
}

}  // namespace
}  // namespace Oxelkiv::test
