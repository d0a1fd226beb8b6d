#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Values = std::vector<std::pair<std::string, std::string>>;

const Json kSet = {{"is_set", true}};

Json memberOf(const std::string& set) {
    return {{"parent_lk", set}};
}

Json linkType(int id, const Values& features) {
    Json type = {{"type_id", id}, {"type_name", "T" + std::to_string(id)}, {"parent_typeid", 10}};
    for (const auto& [name, value] : features)
        type["features"].push_back({{"featurename", name}, {"featurevalue", value}});
    return type;
}

/// Starts with the NEs A, B and C, and the subnet S.
class LinkTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(createNEs({newNE("A"), newNE("B"), newNE("C")}), "0");
        ASSERT_EQ(createSubnets({newSubnet("S")}), "0");
        takeEvents();
    }

    /// Creates links between A and B, each in a request of its own, and forgets their events.
    void given(const std::vector<std::pair<std::string, Json>>& links) {
        for (const auto& [dn, more] : links) {
            ASSERT_EQ(createLinks({newLink(dn, "A", "B", more.is_null() ? Json::object() : more)}), "0");
        }
        takeEvents();
    }

    std::string addTypes(const std::vector<Json>& types) {
        return outcomeOf(call("LinkMgr/AddType", {{"types", types}}));
    }

    std::string modifyLinks(const std::vector<std::pair<std::string, Values>>& changes) {
        Json list = Json::array();
        for (const auto& [dn, values] : changes) list.push_back({{"dn", dn}, {"attrs", attrsOf(values)}});
        return outcomeOf(call("LinkMgr/ModifyLinkSeq", {{"changes", list}}));
    }

    Texts stored(const std::string& columns = "dn") {
        return rows("select " + columns + " from tbl_link order by obj_id");
    }

    /// The journal rows of links with this time tag, as "DN|mask".
    Texts journal(int32_t timeTag) {
        return rows(
            formatText("select dn, columninfo from tbl_sync where objtype = 2 and timer = %d order by rowid", timeTag));
    }

    /// The payload of the one event since the last look, which must be this one of the last finished change.
    Json announced(const std::string& kind) {
        const std::vector<Json> events = takeEvents();
        EXPECT_THAT(kindsOf(events), ElementsAre(kind));
        EXPECT_EQ(events.at(0)["timeTag"], syncTimer());
        return events.at(0)["data"];
    }
};
KIV_ON_BOTH_DATABASES(LinkTest);

TEST_P(LinkTest, ACreationCompletesStoresJournalsAndAnnouncesItsLinks) {
    const Json full = newLink("L1", "A", "S", {{"paras", "it's"}, {"memo", "é"}, {"direction", 3}, {"sync", 1}});
    const Json answer =
        call("LinkMgr/CreateLinkSeq", {{"links", {full, newLink(" ", "B", "A", {{"label", "unnamed"}})}}});
    ASSERT_EQ(outcomeOf(answer), "0");
    const std::string defaultDN = "/Link=PLT_" + answer["links"][1]["obj_id"].dump() + "/";
    EXPECT_THAT(fieldsOf(answer["links"], {"dn", "direction"}), ElementsAre("L1:3", defaultDN + ":1"));
    EXPECT_EQ(announced("3/1"), answer["links"]);
    EXPECT_THAT(journal(syncTimer()), ElementsAre("L1|-1", defaultDN + "|-1"));

    restart();
    EXPECT_EQ(call("LinkMgr/QueryLink", {{"count", 9}})["links"], answer["links"]);
}

TEST_P(LinkTest, TheFirstFailingCheckRefusesANewLink) {
    given({{"set", kSet}, {"plain", {}}});
    const std::pair<Json, int> cases[] = {
        {newLink("L", "A", "B", memberOf("L")), 10104},
        {newLink(std::string(256, 'x'), "A", "B"), 10106},
        {newLink("A", "A", "B", {{"type", 9}}), 10105},
        {newLink("L", "A", "B", {{"type", 9}, {"label", ""}}), 10101},
        {newLink("L", "gone", "B", {{"label", " "}}), 10102},
        {newLink("L", "gone", "B", {{"label", "C"}}), 10103},
        {newLink("L", "plain", "gone"), 10127},
        {newLink("L", "A", "gone"), 10128},
        {newLink("L", "A", "A", memberOf("gone")), 10131},
        {newLink("L", "A", "C", memberOf("gone")), 10129},
        {newLink("L", "A", "C", memberOf("plain")), 10130},
        {newLink("L", "A", "C", memberOf("set")), 10134},
        {newLink("L", "A", "B", {{"memo", std::string(1025, 'x')}}), 10003},
    };
    for (const auto& [link, code] : cases) {
        EXPECT_EQ(createLinks({link}), formatText("10003 %s:%d", link["dn"].get<std::string>(), code)) << link;
    }
    EXPECT_THAT(takeEvents(), IsEmpty());

    EXPECT_EQ(createLinks({newLink("L1", "B", "A", memberOf("set")), newLink("L1", "A", "B", {{"label", "again"}}),
                           newLink("L2", "A", "B", {{"label", "L1"}}), newLink("new", "A", "B", kSet),
                           newLink("L3", "A", "B", memberOf("new"))}),
              "5000 L1:10105 L2:10103 L3:10129");
    EXPECT_THAT(stored(), ElementsAre("set", "plain", "L1", "new"));
}

TEST_P(LinkTest, ADefaultDNMustBeFreeToo) {
    const int lastID = storedSubnet("S")["obj_id"];
    const auto defaultDN = [&](int n) { return formatText("/Link=PLT_%d/", lastID + n); };
    const auto unnamed = [](const char* label) { return newLink("", "A", "B", {{"label", label}}); };
    given({{defaultDN(2), {}}});
    EXPECT_EQ(createLinks({unnamed("stored"), newLink(defaultDN(4), "A", "B"), unnamed("in the batch")}),
              formatText("5000 %s:10105 %s:10105", defaultDN(2), defaultDN(4)));
    EXPECT_THAT(stored(), ElementsAre(defaultDN(2), defaultDN(4)));
}

TEST_P(LinkTest, ATypeCanAllowOneLinkPerPairAndGiveTheDirection) {
    ASSERT_EQ(addTypes({linkType(20, {{"ismulti", "0"}, {"line-direction", "2"}}), linkType(21, {{"ismulti", "0"}})}),
              "0");
    takeEvents();
    const Json single = {{"type", 20}};
    EXPECT_EQ(createLinks({newLink("L1", "A", "B", single), newLink("L2", "B", "A", single),
                           newLink("L3", "A", "B", {{"type", 21}}), newLink("L4", "A", "B", {{"direction", 5}}),
                           newLink("L5", "A", "B"), newLink("L6", "A", "A")}),
              "5000 L6:10131 L2:10142");
    EXPECT_THAT(fieldsOf(announced("3/1"), {"dn", "direction"}), ElementsAre("L4:1", "L5:1", "L1:2", "L3:1"));

    restart();
    EXPECT_EQ(createLinks({newLink("L7", "B", "A", single), newLink("L8", "A", "C", single)}), "5000 L7:10142");
    ASSERT_EQ(deleteLinks({"L1"}), "0");
    EXPECT_EQ(createLinks({newLink("L7", "B", "A", single)}), "0");
}

TEST_P(LinkTest, ALinkThatAnExtensionRefusesIsDeletedAgain) {
    extensions().install("guard");
    extensions().refuse("guard", "createLinkSeq", {"L2"}, 77);
    EXPECT_EQ(createLinks({newLink("L1", "A", "B"), newLink("L2", "A", "B")}), "5000 L2:77");
    EXPECT_THAT(fieldsOf(announced("3/1"), {"dn"}), ElementsAre("L1"));
    EXPECT_THAT(journal(syncTimer()), ElementsAre("L1|-1", "L2|-1", "L2|0"));

    EXPECT_EQ(createLinks({newLink("L2", "A", "B")}), "10001 L2:77");
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(stored(), ElementsAre("L1"));
}

TEST_P(LinkTest, AnExtensionCannotHaveAnOlderLinkDeleted) {
    given({{"old", {}}});
    extensions().install("guard");
    extensions().reply("guard", "createLinkSeq", {.named = {{"old", 7}, {"L2", 8}, {"L2", 9}}});
    EXPECT_EQ(createLinks({newLink("old", "A", "B"), newLink("L1", "A", "B"), newLink("L2", "A", "B")}),
              "5000 old:10105 old:7 L2:8 L2:9");
    EXPECT_THAT(stored(), ElementsAre("old", "L1"));
}

TEST_P(LinkTest, ASetIsDeletedOnlyWithEverythingBelowIt) {
    given({{"top", kSet},
           {"inner", {{"is_set", true}, {"parent_lk", "top"}}},
           {"leaf", memberOf("inner")},
           {"member", memberOf("top")}});
    EXPECT_EQ(deleteLinks({"top", "inner", "A"}), "10003 A:10113 top:10115 inner:10115");
    EXPECT_EQ(deleteLinks({"top", "inner", "member", "member"}), "5000 member:10114 top:10115 inner:10115");
    takeEvents();

    const Json records = call("LinkMgr/QueryLink", {{"count", 9}})["links"];
    EXPECT_EQ(deleteLinks({"top", "leaf", "inner"}), "0");
    EXPECT_EQ(announced("3/2"), records);
    EXPECT_THAT(journal(syncTimer()), ElementsAre("inner|0", "leaf|0", "top|0"));
    EXPECT_THAT(stored(), IsEmpty());
}

TEST_P(LinkTest, AnExtensionVetoesADeletionAndHearsOfTheRest) {
    given({{"L1", {}}, {"L2", {}}});
    extensions().install("guard");
    extensions().refuse("guard", "canBeDeletedLink", {"L1"});
    EXPECT_EQ(deleteLinks({"L1"}), "10118 L1:10118");
    EXPECT_EQ(deleteLinks({"gone", "L1", "L2"}), "5000 L1:10118 gone:10113");
    EXPECT_EQ(extensions().takeLog().back(), "guard deleteLink L2");
    EXPECT_THAT(fieldsOf(announced("3/2"), {"dn"}), ElementsAre("L2"));
    EXPECT_THAT(stored(), ElementsAre("L1"));
}

TEST_P(LinkTest, LinksGoWithADeletedEndWithoutAnEventOfTheirOwn) {
    given({{"set", kSet}, {"member", memberOf("set")}});
    ASSERT_EQ(createNEs({newNE("D", "S")}), "0");
    ASSERT_EQ(createLinks({newLink("stays", "B", "C"), newLink("toSubnet", "B", "S"), newLink("intoSubnet", "D", "C")}),
              "0");
    const int32_t before = syncTimer();
    takeEvents();

    ASSERT_EQ(deleteNEs({"A"}), "0");
    ASSERT_EQ(deleteSubnets({"S"}, 1), "0");
    EXPECT_THAT(stored(), ElementsAre("stays"));
    EXPECT_THAT(kindsOf(takeEvents()), testing::Not(testing::Contains("3/2")));
    EXPECT_EQ(call("NEMgr/SyncData", {{"timer", before}})["changes"]["deletedLinks"],
              Json({"intoSubnet", "member", "set", "toSubnet"}));
}

TEST_P(LinkTest, AModificationIsCheckedAttributeByAttribute) {
    given({{"L", {}}, {"plain", {}}, {"set", kSet}});
    ASSERT_EQ(createLinks({newLink("elsewhere", "A", "C", kSet)}), "0");
    const Json before = storedLink("L");
    const std::tuple<std::string, std::string, int> cases[] = {
        {"name", "x", 10013},
        {"memo = 'x', label", "x", 10013},
        {"Type", "10", 10007},
        {"right_ne", "C", 10007},
        {"label", "", 10008},
        {"label", " ", 10102},
        {"LABEL", "A", 10103},
        {"paras", std::string(1025, 'x'), 10003},
        {"direction", "-1", 10012},
        {"direction", "2a", 10012},
        {"direction", "", 10003},
        {"direction", "5", 10003},
        {"direction", "4294967297", 10003},
        {"parent_lk", "gone", 10129},
        {"parent_lk", "plain", 10130},
        {"parent_lk", "elsewhere", 10134},
    };
    for (const auto& [name, value, code] : cases) {
        EXPECT_EQ(modifyLink("L", {{"memo", "lost"}, {name, value}}), std::to_string(code)) << name << "=" << value;
    }
    EXPECT_EQ(modifyLink("set", {{"parent_lk", ""}}), "10133");
    EXPECT_EQ(modifyLink("A", {{"memo", "x"}}), "10113");
    EXPECT_EQ(storedLink("L"), before);
}

TEST_P(LinkTest, ALinkJoinsAndLeavesASetAndIsAnnouncedAsGiven) {
    given({{"set", kSet}, {"L", {{"paras", "kept"}}}});
    const Values values = {{"Label", "L"}, {"PARENT_LK", "set"}, {"direction", "4"}};
    EXPECT_EQ(modifyLink("L", values), "0");
    EXPECT_EQ(announced("3/3")[0]["attrs"], attrsOf(values));
    EXPECT_THAT(journal(syncTimer()), ElementsAre("L|290"));
    EXPECT_EQ(stored("parent_lk, direction, paras").back(), "set|4|kept");
    EXPECT_EQ(deleteLinks({"set"}), "10003 set:10115");

    EXPECT_EQ(modifyLink("L", {{"parent_lk", ""}}), "0");
    EXPECT_EQ(deleteLinks({"set"}), "0");
}

TEST_P(LinkTest, ABatchMergesItsChangesAndChecksThemInDNOrder) {
    given({{"L3", {}}, {"L2", {}}, {"L1", {}}, {"L4", {}}});
    EXPECT_EQ(modifyLinks({{"L2", {{"label", "new"}}},
                           {"L1", {{"label", "first"}, {"memo", "m"}}},
                           {"L3", {{"direction", "2"}}},
                           {"L1", {{"LABEL", "new"}}},
                           {"L4", {{"parent_lk", ""}}},
                           {"L5", {{"memo", "m"}}},
                           {"L6", {}}}),
              "5000 L2:10103 L4:10007 L5:10113 L6:10008");
    EXPECT_THAT(stored("label, memo, direction"), ElementsAre("L3||2", "L2||1", "new|m|1", "L4||1"));
    EXPECT_THAT(fieldsOf(announced("3/3"), {"dn"}), ElementsAre("L3", "L1"));
    EXPECT_EQ(modifyLinks({{"L2", {{"label", "new"}}}}), "10003 L2:10103");
}

TEST_P(LinkTest, AModificationThatAnExtensionRefusesIsWrittenBack) {
    given({{"set", kSet}, {"L1", {{"parent_lk", "set"}, {"memo", "old"}}}, {"L2", {}}});
    const Json before = storedLink("L1");
    extensions().install("guard");
    extensions().refuse("guard", "modifyLinkAttr", {"L1"});
    extensions().refuse("guard", "modifyLinkAttrSeq", {"L1"}, 77);

    EXPECT_EQ(modifyLink("L1", {{"label", "x"}, {"parent_lk", ""}, {"memo", ""}, {"direction", "2"}}), "10005");
    EXPECT_EQ(modifyLinks({{"L1", {{"label", "x"}}}}), "10001 L1:77");
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_EQ(modifyLinks({{"L1", {{"memo", "new"}}}, {"L2", {{"label", "x"}}}}), "5000 L1:77");
    EXPECT_THAT(fieldsOf(announced("3/3"), {"dn"}), ElementsAre("L2"));
    EXPECT_EQ(storedLink("L1"), before);
    EXPECT_EQ(storedLink("L2")["label"], "x");
}

TEST_P(LinkTest, AModificationWritesOnlyTheColumnsThatItChanges) {
    given({{"L1", {}}, {"L2", {}}});
    noteWrittenColumns("tbl_link", {"label", "parent_lk", "paras", "memo", "direction"});
    EXPECT_EQ(modifyLinks({{"L1", {{"label", "x"}}}, {"L2", {{"memo", "m"}, {"direction", "2"}}}}), "0");
    EXPECT_THAT(writtenColumns(), ElementsAre("direction:L2", "label:L1", "memo:L2"));
    EXPECT_THAT(stored("label, memo, direction"), ElementsAre("x||1", "L2|m|2"));
}

TEST_P(LinkTest, AFailureAtAnyDatabaseCallChangesNothing) {
    given({{"L1", {}}, {"L2", {}}});
    const std::pair<std::function<std::string()>, std::string> requests[] = {
        {[&] {
             return createLinks({newLink("L3", "A", "B"), newLink("L4", "A", "A")});
         },
         "10301 L4:10131 L3:10117"},
        {[&] {
             return modifyLink("L1", {{"label", "x"}});
         },
         "10301"},
        {[&] {
             return modifyLinks({{"L2", {{"label", "y"}}}, {"L1", {{"memo", "m"}}}});
         },
         "10301 L1:10301 L2:10301"},
        {[&] {
             return deleteLinks({"L2", "L1"});
         },
         "10301 L2:10117 L1:10117"},
        {[&] {
             return addTypes({linkType(20, {{"a", "1"}, {"b", "2"}})});
         },
         "10001 20:10301"},
    };
    const auto state = [&] {
        return std::tuple(stored("*"), count("tbl_linktype"), count("tbl_sync"), describeCaches());
    };
    for (const auto& [request, failure] : requests) {
        takeEvents();
        const auto before = state();
        for (size_t n = 1;; ++n) {
            std::optional<DatabaseFaults> faults(n);
            const std::string outcome = request();
            if (!faults->struck()) break;
            SCOPED_TRACE(faults->calls()[n - 1]);
            faults.reset();
            ASSERT_EQ(outcome, failure);
            ASSERT_EQ(state(), before);
            ASSERT_THAT(takeEvents(), IsEmpty());
        }
        EXPECT_NE(state(), before);
    }
}

TEST_P(LinkTest, EachRefusalOrFailureIsTracedInTheWordsThatOperatorsSearchFor) {
    m_root.set("/oxel/trace/level", "3");
    restart();
    given({{"L1", {}}});
    m_events.refusePushes();
    const Json page = call("LinkMgr/QueryLink", {{"count", 0}});
    const auto creation = [](const std::string& parent) {
        return Json{{"links", Json::array({newLink("L2", "A", "B", memberOf(parent))})}};
    };
    const auto change = [](const std::string& dn, const Json& attrs) {
        return Json{{"changes", Json::array({Json{{"dn", dn}, {"attrs", attrs}}})}};
    };
    const Json wrongName = attrsOf({{"dn", "x"}});
    const auto deletion = [](const std::string& dn) { return Json{{"links", pairsOf({dn})}}; };
    const Json memo = {{"link", {{"dn", "L1"}}}, {"attrs", attrsOf({{"memo", "m"}})}};
    const std::vector<TracedCall> requests = {
        {"LinkMgr/CreateLinkSeq",
         {{"links", {newLink("L3", "A", "B"), newLink("L4", "A", "B"), newLink("L5", "A", "B")}}},
         "",
         "LinkMgrIntfImpl::CreateLinkSeq>> send CreatelinkSeq fail!"},
        {"LinkMgr/DeleteLinkSeq", deletion("L3"), "",
         "LinkMgrIntfImpl::DeleteLinkSeq>>extend canBeDeletedNE,retcode=0"},
        {"LinkMgr/DeleteLinkSeq", deletion("L4"), "",
         "LinkMgrIntfImpl::DeleteLinkSeq>>extend deleteExtendLink,retcode=0"},
        {"LinkMgr/DeleteLinkSeq", deletion("L5"), "", "LinkMgrIntfImpl::DeleteLinkSeq>> send DeleteLinkSeq fail!"},
        {"LinkMgr/ModifyLink", memo, "", "LinkMgrIntfImpl::ModifyLink>>dn = L1, attrib = memo,value = m"},
        {"LinkMgr/ModifyLink", memo, "", "LinkMgrIntfImpl::ModifyLink>>extend Modify retcode=0"},
        {"LinkMgr/ModifyLink", memo, "", "LinkMgrIntfImpl::ModifyLink>> send ModifyLink fail!"},
        {"LinkMgr/ModifyLink", memo, "", "LinkMgrIntfImpl::ModifyLink>>modify dn:L1 ,retcode:0,attr size:1"},
        {"LinkMgr/ModifyLinkSeq", change("L1", memo["attrs"]), "",
         "LinkMgrIntfImpl::ModifyLink>> dn = L1, attrib = memo, value = m"},
        {"LinkMgr/ModifyLinkSeq", change("L1", memo["attrs"]), "",
         "LinkMgrIntfImpl::ModifyLinkSeq>> send ModifyLinkSeq fail!"},
        {"LinkMgr/CreateLinkSeq", creation("nowhere"), "",
         "LinkMaster::checkParent>>checkParent fail,parent alink = nowhere is not exist!"},
        {"LinkMgr/CreateLinkSeq", creation("L1"), "",
         "LinkMaster::checkParent>>checkParent fail,parent alink = L1 is not set!"},
        {"LinkMgr/ModifyLink", Json{{"link", Json{{"dn", "L1"}}}, {"attrs", attrsOf({{"type", "2"}})}}, "",
         "LinkMgrIntfImpl::ModifyLink>> ModifyLink fail,retcode = 10007"},
        {"LinkMgr/ModifyLinkSeq", change("nowhere", attrsOf({{"memo", "m"}})), "",
         "LinkMaster::ModifyLinkAttrVec>>queryObjIDByDN failed! the link_dn is nowhere."},
        {"LinkMgr/ModifyLinkSeq", change("L1", Json::array()), "",
         "LinkMaster::ModifyLinkAttrVec>> modiAttrVec is null, the lk_dn is L1."},
        {"LinkMgr/ModifyLinkSeq", change("L1", attrsOf({{"direction", "9"}})), "",
         "LinkMaster::ModifyLinkAttrVec>> checkModifyAttr invalid, ret=10003."},
        {"LinkMgr/ModifyLinkSeq", change("L1", wrongName), "",
         "LinkMaster::ModifyLinkAttrVec>>all link to be modified check fail, ret=10003."},
        {"LinkMgr/ModifyLinkSeq", change("L1", wrongName), "",
         "LinkMgrIntfImpl::ModifyLinkSeq>> ModifyLinkVec fail, retcode = 10003"},
        {"LinkMgr/ModifyLinkSeq", change("L1", attrsOf({{"memo", "m"}})), "update",
         "LinkMaster::ModifyLinkAttrVec>> modify link from db fail,ret=10301."},
        {"LinkMgr/QueryLink", Json{{"dns", Texts{"nowhere"}}, {"count", 5}}, "",
         " LinkMgrImpl::queryLink>>link no exist! "},
        {"LinkMgr/QueryLink", Json{{"filter", "label='L1'"}, {"count", 5}}, "select",
         "LinkMgrIntfImpl::QueryLink>> queryLink fail: 10301"},
        {"LinkMgr/QueryLinkNext", Json{{"handle", page["handle"]}, {"count", 5}}, "select",
         "LinkMgrIntfImpl::QueryLinkNext>> queryLinkNext fail: 10301"},
        {"LinkMgr/QueryLinkNext", Json{{"handle", page["handle"]}, {"count", 5}}, "select",
         "LinkMgrImpl::queryLinkNext>>queryLinkByID from DB failed, return error code 10301"},
        {"LinkMgr/GetTypeInfo", Json::object(), "select",
         "LinkMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=10301"},
        {"LinkMgr/GetTypeInfo", Json::object(), "select",
         " LinkMgrImpl::GetTypeInfo>>queryLinkType failed! errorCode is 10301"},
    };
    EXPECT_THAT(untracedTexts(requests), IsEmpty());
    EXPECT_THAT(stored(), ElementsAre("L1"));
}

TEST_P(LinkTest, NoConnectionIsHeldWhileAChangeIsAnnounced) {
    std::vector<int> results;
    pushEventsOnTwoConnections(results);
    const Json imported = {{"label", "imported"}, {"leftlabel", "A"}, {"rightlabel", "S"}};
    EXPECT_EQ(createLinks({newLink("L", "A", "B")}), "0");
    EXPECT_EQ(modifyLink("L", {{"memo", "m"}}), "0");
    EXPECT_EQ(modifyLinks({{"L", {{"memo", "n"}}}}), "0");
    EXPECT_EQ(deleteLinks({"L"}), "0");
    EXPECT_EQ(outcomeOf(call("ImportMgr/LinkSeqImport", {{"links", {imported}}})), "0");
    m_events.answerWith({});
    EXPECT_THAT(results, ElementsAre(0, 0, 0, 0, 0));
}

TEST_P(LinkTest, TypesAreAnnouncedOutsideTheJournalAndEveryRefusalHasACode) {
    const int32_t timer = syncTimer();
    const Values features = {{"line-width", "3"}};
    EXPECT_EQ(addTypes({linkType(10, features), linkType(20, features), linkType(21, {})}), "5000 10:10126 21:10124");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("3/7"));
    EXPECT_EQ(events[0]["timeTag"], -1);
    EXPECT_EQ(syncTimer(), timer);
    EXPECT_EQ(call("LinkMgr/GetTypeInfo", {{"typeIDs", {20}}})["types"], events[0]["data"]);
}

TEST_P(LinkTest, AnEmptyRequestSucceedsSilently) {
    for (const char* operation : {"CreateLinkSeq", "DeleteLinkSeq", "ModifyLink", "ModifyLinkSeq", "AddType"}) {
        EXPECT_EQ(outcomeOf(call(std::string("LinkMgr/") + operation)), "0") << operation;
    }
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(LinkTest, LargeBatchesArePagedModifiedAndDeleted) {
    std::vector<Json> links;
    std::vector<std::pair<std::string, Values>> changes;
    Texts dns;
    for (int i = 0; i < 300; ++i) {
        links.push_back(newLink(dns.emplace_back("L" + std::to_string(i)), "A", "B"));
        changes.push_back({dns.back(), {{"memo", dns.back()}}});
    }
    ASSERT_EQ(createLinks(links), "0");
    ASSERT_EQ(modifyLinks(changes), "0");

    Texts memos;
    for (Json page = call("LinkMgr/QueryLink"); page["handle"] != 0;) {
        page = call("LinkMgr/QueryLinkNext", {{"count", 130}, {"handle", page["handle"]}});
        ASSERT_EQ(page["result"], 0);
        std::ranges::copy(fieldsOf(page["links"], {"memo"}), std::back_inserter(memos));
    }
    EXPECT_EQ(memos, dns);

    takeEvents();
    dns.pop_back();
    ASSERT_EQ(deleteLinks(dns), "0");
    EXPECT_EQ(fieldsOf(announced("3/2"), {"dn"}), dns);
    EXPECT_THAT(stored(), ElementsAre("L299"));
}

TEST_P(LinkTest, QueriesSelectLinksAndTheirAttributes) {
    given({{"L1", {{"memo", "m"}, {"paras", "p"}}}, {"L2", {}}, {"L3", {{"memo", "m"}}}});
    const auto query = [&](Json arguments) {
        arguments["count"] = 9;
        const Json answer = call("LinkMgr/QueryLink", arguments);
        EXPECT_EQ(answer["handle"], 0);
        return outcomeOf(answer) + " " + join(fieldsOf(answer["links"], {"dn", "left_ne", "memo", "paras"}), " ");
    };
    EXPECT_EQ(query({{"filter", "memo = 'm'"}}), "0 L1:A:m:p L3:A:m:");
    EXPECT_EQ(query({{"dns", {"L1", "L2", "A"}}, {"filter", "memo = 'm'"}, {"attrs", {"MEMO"}}}), "0 L1:A:m:");
    EXPECT_EQ(query({{"dns", {"A"}}}), "0 ");
    EXPECT_EQ(query({{"filter", "1 = 1; delete from tbl_link"}}), "10003 ");
    EXPECT_EQ(query({{"attrs", {"dn from tbl_ne --"}}}), "10013 ");

    const Json unknown = call("LinkMgr/QueryLinkNext", {{"count", 1}, {"handle", -5}});
    EXPECT_EQ(unknown["result"], 10001);
    EXPECT_EQ(unknown["handle"], -5);
    EXPECT_EQ(call("LinkMgr/IsExist", {{"dns", {"L1", "A", "L3"}}})["missing"], Json({"A"}));
}

TEST_P(LinkTest, AClientLearnsWhereItsCopyDiffers) {
    given({{"L1", {}}, {"L2", {}}});
    const auto compare = [&](int type) {
        const Json answer = call("LinkMgr/CompareAllData", {{"dns", {"L1", "gone"}}, {"type", type}});
        return answer["clientOnly"].dump() + answer["serviceOnly"].dump();
    };
    EXPECT_EQ(compare(10), R"(["gone"]["L2"])");
    EXPECT_EQ(compare(9), R"(["L1","gone"][])");
}

}  // namespace
}  // namespace Oxelkiv::test
