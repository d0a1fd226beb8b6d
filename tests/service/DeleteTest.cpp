/*
 * Checks how NEs and subnets are deleted under the three policies: 0 takes leaves, 1 takes
 * everything below as well, and 2 moves the children up. The tests send requests against the tree
 * that TreeTest provides and compare the outcome text, an overall code followed by dn:code pairs
 * for what was refused. They then look at the remaining objects, the events, the tables or the
 * trace log. Requests within a test build on each other, so reordering them changes the later
 * expectations.
 */
#include "platform/cipher/OxelAESCipher.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DeleteTest : public TreeTest {
protected:
    // The kind is both the JSON key of the list and the choice of operation: "nes" goes to NEMgr,
    // anything else to SNMgr. Unlike the plain helpers, this sends ann's token and a check flag,
    // which is 1 unless a test says otherwise.
    std::string deleteAsAnn(const std::string& kind, const Texts& dns, int policy = 0, int check = 1) {
        const bool nes = kind == "nes";
        return outcomeOf(call(nes ? "NEMgr/DeleteNESeq" : "SNMgr/DeleteSubnetSeq",
                              {{"token", tokenOf("ann")}, {kind, pairsOf(dns)}, {"policy", policy}, {"check", check}}));
    }
};
KIV_ON_BOTH_DATABASES(DeleteTest);

TEST_P(DeleteTest, PolicyZeroTakesOnlyLeaves) {
    // The second a1 gets 10114 because the first one in the same request already claims it; rack
    // still has children (10115), and A is a subnet, so no NE has that DN. The 5000 marks a
    // partial success: a1 itself is deleted.
    EXPECT_EQ(deleteNEs({"rack", "nowhere", "a1", "a1", "A"}), "5000 rack:10115 nowhere:10113 a1:10114 A:10113");
    EXPECT_EQ(deleteSubnets({"/", "B", "C", "C", "b1"}), "5000 /:10116 B:10115 C:10114 b1:10113");
    EXPECT_THAT(kindsOf(takeEvents()), ElementsAre("1/102", "1/2", "2/102", "2/2"));
    // Policies outside 0 to 2 are refused as a whole, with no entry for a DN.
    EXPECT_EQ(deleteNEs({"b1"}, 3), "10009");
    EXPECT_EQ(deleteSubnets({"B"}, -1), "10009");
}

TEST_P(DeleteTest, AnNETakesItsRowsAlongAndIsAnnouncedAsItWasStored) {
    const Json relation = {{"first_dn", "n"}, {"second_dn", "a1"}, {"type", "t"}, {"paras", "p"}};
    // Encrypted as it would be stored, so that the search through the events below looks for the
    // exact stored text.
    const std::string password = OxelAESCipher::encrypt("secret");
    ASSERT_EQ(
        createNEs({newNE("n", "/",
                         {{"relations", {relation}},
                          {"gdn", "/MaintainRegion=root/"},
                          {"memo", "m"},
                          {"features", {{{"feature", "f"}}, {{"feature", "e"}}}},
                          {"snmpPara", {{"iVersion", 3}, {"szEngineID", "80001f88"}, {"szAuthPwd", password}}}})}),
        "0");
    // The relation in the other direction: n is the second end here, and its deletion must remove
    // this row too.
    const Json incoming = {{"first_dn", "b1"}, {"second_dn", "n"}, {"type", "t"}, {"paras", ""}};
    ASSERT_EQ(outcomeOf(call("NEMgr/AddNERelation", {{"relations", {incoming}}})), "0");
    takeEvents();
    // Taken after the setup, so that changesSince reports just what the deletion did.
    const int32_t before = syncTimer();

    ASSERT_EQ(deleteNEs({"n"}), "0");
    for (const char* table : {"tbl_nerelation", "tbl_nefeature", "tbl_negroup2ne", "tbl_devsnmppara where dn = 'n'",
                              "tbl_locationinfo where dn = 'n'"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/17", "1/102", "1/2"));
    EXPECT_EQ(events[0]["data"][0]["snmpPara"]["szEngineID"], "80001f88");
    EXPECT_EQ(Json(events).dump().find(password), std::string::npos);
    EXPECT_EQ(events[2]["data"][0]["memo"], "m");
    const Json& features = events[2]["data"][0]["features"];
    // Stops the test before the indexing below could reach past the end of the array. The order f,
    // e is the order of creation, not an alphabetical one.
    ASSERT_EQ(features.size(), 2) << features;
    EXPECT_EQ(features[0]["feature"], "f");
    EXPECT_EQ(features[1]["feature"], "e");
    EXPECT_EQ(events[2]["data"][0]["relations"], Json::array({relation, incoming}));
    // The DNs are the first ends of the two deleted relations, b1 and n; a1, a second end, is not
    // listed.
    EXPECT_EQ(changesSince(before)["relationDNs"], Json::array({"b1", "n"}));
}

TEST_P(DeleteTest, PolicyTwoMovesTheChildrenToTheNearestSurvivor) {
    const int32_t before = syncTimer();
    ASSERT_EQ(deleteSubnets({"R"}, 2), "0");
    EXPECT_EQ(parentsOf("r1"), "|rack");
    // Both parents of card's chain go in one request: shelf's own parent rack is no survivor, so
    // card skips it and lands in A.
    ASSERT_EQ(deleteNEs({"shelf", "rack"}, 2), "0");
    EXPECT_EQ(parentsOf("card"), "A|");
    ASSERT_EQ(deleteSubnets({"A"}, 2), "0");
    EXPECT_EQ(storedSubnet("B")["parent_sn"], "/");
    // Lists moved objects that still exist, once each: card moved to A and later to the root,
    // while shelf and rack are gone.
    EXPECT_EQ(changesSince(before)["changedNEs"], Json::array({"a1", "card", "r1"}));
    EXPECT_EQ(changesSince(before)["changedSubnets"], Json::array({"B"}));

    // This NE has two parents. Deleting B replaces the subnet parent with the root and leaves a1
    // as the NE parent.
    ASSERT_EQ(createNEs({newNE("both", "B", {{"type", kChildType}, {"parent_ne", "a1"}})}), "0");
    ASSERT_EQ(deleteSubnets({"B"}, 2), "0");
    EXPECT_EQ(parentsOf("both"), "/|a1");
    EXPECT_EQ(parentsOf("b1"), "/|");
}

TEST_P(DeleteTest, PolicyOneTakesAWholeSubtreeAlsoWhenADescendantIsNamedToo) {
    // A already covers B, yet naming B as well gives no 10114 for a repeat. The NEs go first with
    // time tag 5, the subnets follow with 6, and C survives because it lies outside A.
    EXPECT_EQ(deleteSubnets({"B", "A"}, 1), "0");
    EXPECT_THAT(allNEs(), IsEmpty());
    EXPECT_THAT(allSubnets(), ElementsAre("C"));
    EXPECT_THAT(fieldsOf(takeEvents(), {"class", "action", "policy", "timeTag"}),
                ElementsAre("1:102:2:5", "1:2:2:5", "2:102:2:6", "2:2:2:6"));
}

TEST_P(DeleteTest, ACascadeGoesAllTheWayBelowChildTypeNEsAndNamesEachOnce) {
    ASSERT_EQ(createNEs({newNE("board", "C", {{"type", kChildType}, {"parent_ne", "card"}, {"category", 1}}),
                         newChildNE("port", "board")}),
              "0");
    ASSERT_EQ(createSubnets({newSubnet("P", "board")}), "0");
    // Everything below rack except port. That one gap is enough to refuse the cascade, and the
    // refusal is reported on rack, the DN that was asked for.
    letAnnManage({"rack", "shelf", "card", "r1", "board", "R", "P"});
    EXPECT_EQ(deleteAsAnn("nes", {"rack"}, 1), "11002 rack:10001");

    extensions().install("watch", ScriptedExtensions::Mode::kSync);
    EXPECT_EQ(deleteNEs({"shelf", "rack", "card"}, 1), "0");
    EXPECT_THAT(allNEs(), ElementsAre("a1", "b1"));
    EXPECT_THAT(allSubnets(), ElementsAre("A", "B", "C"));
    // Collects the DNs over all deleteNE calls of the extension. shelf and card are both named in
    // the request and reached from rack, so a double visit would show up here as a repeated DN.
    Texts told;
    for (const ExtensionCall& each : extensions().takeCalls()) {
        if (each.operation == "deleteNE") told.insert(told.end(), each.dns.begin(), each.dns.end());
    }
    EXPECT_THAT(told, ElementsAre("board", "card", "port", "shelf", "r1", "rack"));
}

TEST_P(DeleteTest, NothingIsCollectedBelowADNThatWillBeRefused) {
    ASSERT_EQ(modifyNE("OS=1", {{"category", "1"}}), "0");
    ASSERT_EQ(createSubnets({newSubnet("M", "OS=1")}), "0");
    letAnnManage({"OS=1", "M"});
    const Texts nes = allNEs();
    const Texts subnets = allSubnets();
    // Policy 1 would empty the tree if the children of "/" were gathered before the DN is refused.
    // The lists saved above prove that nothing went.
    EXPECT_EQ(deleteNEs({"/", "A"}, 1), "10003 /:10113 A:10113");
    EXPECT_EQ(deleteSubnets({"/", "rack"}, 1), "10003 /:10116 rack:10113");
    EXPECT_EQ(deleteAsAnn("nes", {"OS=1"}, 1), "10003 OS=1:10114");
    EXPECT_EQ(allNEs(), nes);
    EXPECT_EQ(allSubnets(), subnets);
    // Without ann's token the same DN can be deleted, so the refusal above came from the user and
    // not from the object.
    EXPECT_EQ(deleteNEs({"OS=1"}, 1), "0");
}

TEST_P(DeleteTest, OnlyCheckFlagOneLimitsAndChecksAUser) {
    letAnnManage({"a1", "A"});
    // One NE that ann does not manage stops the request: b1 carries the reason 11002, the others
    // merely get 10001, even the one that does not exist.
    EXPECT_EQ(deleteAsAnn("nes", {"a1", "b1", "nowhere"}), "11002 a1:10001 b1:11002 nowhere:10001");
    EXPECT_EQ(deleteAsAnn("subnets", {"A"}, 1), "11002 A:10001");
    // The limit for a checked user is 500 DNs: 501 are refused before any is looked at one by one,
    // while 500 pass below, where the first a1 is deleted and its repeats get 10114.
    EXPECT_EQ(deleteAsAnn("nes", Texts(501, "a1")), "10015");
    EXPECT_EQ(deleteAsAnn("subnets", Texts(501, "A")), "10015");
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(deleteAsAnn("nes", Texts(500, "a1")), testing::StartsWith("5000 a1:10114"));
    // With check flag 2 ann may delete b1 although she does not manage it.
    EXPECT_EQ(deleteAsAnn("nes", {"b1"}, 0, 2), "0");
}

TEST_P(DeleteTest, AVetoKeepsTheObjectAndWhatHoldsIt) {
    extensions().install("guard");
    extensions().refuse("guard", "canBeDeletedNE", {"b1"});
    EXPECT_EQ(deleteNEs({"b1"}), "10118 b1:10118");
    // The refusal of b1 deep in the cascade does not stop the other NEs from going, but A and B
    // must stay, since b1 still lies in B and B in A.
    EXPECT_EQ(deleteSubnets({"A"}, 1), "5000 b1:10118");
    EXPECT_THAT(allNEs(), ElementsAre("b1"));
    EXPECT_THAT(allSubnets(), ElementsAre("A", "B", "C", "R"));
}

TEST_P(DeleteTest, AChildMayTakeTheLabelOfASubnetThatIsBeingDeletedButOfNoOther) {
    makeLabelsUniquePerParent();
    // B sits in A and C at the root, so equal labels are allowed until the deletion of A moves B
    // up beside C. Deleting C in the same request frees the label.
    ASSERT_EQ(modifySubnet("B", {{"label", "C"}}), "0");
    EXPECT_EQ(deleteSubnets({"A"}, 2), "10103 A:10103");
    EXPECT_EQ(deleteSubnets({"A", "C"}, 2), "0");

    ASSERT_EQ(createSubnets({newSubnet("D"), newSubnet("E", "D", {{"label", "C"}})}), "0");
    // E has the label that B now holds at the root, but policy 1 deletes E instead of moving it,
    // so there is no clash.
    EXPECT_EQ(deleteSubnets({"D"}, 1), "0");

    ASSERT_EQ(createSubnets({newSubnet("F"), newSubnet("G"), newSubnet("F1", "F", {{"label", "L"}}),
                             newSubnet("G1", "G", {{"label", "L"}})}),
              "0");
    // F1 and G1 would both arrive at the root as L, so they clash with each other and both parents
    // are refused. With F alone, G1 stays inside G.
    EXPECT_EQ(deleteSubnets({"F", "G"}, 2), "10103 F:10103 G:10103");
    EXPECT_EQ(deleteSubnets({"F"}, 2), "0");
}

TEST_P(DeleteTest, AFailedWriteReportsTheWholeCascadeAndChangesNothing) {
    const DatabaseFaults faults("delete from tbl_devsnmppara");
    // Policy 1 names card too because it would have been deleted; policy 2 would only have moved
    // it, so shelf stands alone. The parent of card afterwards shows that the move was undone.
    EXPECT_EQ(deleteNEs({"shelf"}, 1), "10301 card:10117 shelf:10117");
    EXPECT_EQ(deleteNEs({"shelf"}, 2), "10301 shelf:10117");
    EXPECT_EQ(parentsOf("card"), "|shelf");

    ASSERT_EQ(createLinks({newLink("L", "a1", "A")}), "0");
    takeEvents();
    // Fails one statement after another, each fault ending with its turn of the loop. nowhere
    // keeps its own 10113, while A gets the code of the failed write.
    for (const char* step :
         {"update tbl_ne", "update tbl_sn", "delete from tbl_link", "from tbl_sn", "into tbl_sync"}) {
        const DatabaseFaults fault(step);
        EXPECT_EQ(deleteSubnets({"nowhere", "A"}, 2), "10301 nowhere:10113 A:10117") << step;
    }
    EXPECT_THAT(m_root.read("log/trace.log"),
                testing::HasSubstr(" SNMaster::deleteFromDB>>modifyNE parent_sn failed! errorCode is 10301"));
    EXPECT_THAT(allSubnets(), ElementsAre("A", "B", "C", "R"));
    EXPECT_EQ(parentsOf("a1"), "A|");
    EXPECT_EQ(count("tbl_link"), 1);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(DeleteTest, EachStepIsTracedInTheWordsThatOperatorsSearchFor) {
    m_root.set("/oxel/trace/level", "3");
    restart();
    const auto group = [](const std::string& dn) { return Json{{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}}; };
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group("g1"), group("g2")}}})), "0");
    // Makes the sending of events fail, which the "send ... fail" texts below need.
    m_events.refusePushes();
    const auto nes = [](const Texts& dns) { return Json{{"nes", pairsOf(dns)}}; };
    const auto subnets = [](const Texts& dns, int policy) {
        return Json{{"subnets", pairsOf(dns)}, {"policy", policy}};
    };
    // An object can be deleted once, so each text gets its own request. The order matters under
    // policy 0: b1 and r1 must be gone before B and R count as leaves.
    const std::vector<TracedCall> requests = {
        {"NEMgr/DeleteNESeq", nes({"b1"}), "", "NEMgrIntfImpl::DeleteNESeq>>extend canBeDeletedNE,retcode=0"},
        {"NEMgr/DeleteNESeq", nes({"a1"}), "", "NEMgrIntfImpl::DeleteNESeqInside>>extend deleteExtendNE,retcode=0"},
        {"NEMgr/DeleteNESeq", nes({"r1"}), "", "NEMgrIntfImpl::DeleteNESeqInside>> send DeleteNESeq fail!"},
        {"SNMgr/DeleteSubnetSeq", subnets({"C"}, 0), "",
         "SNMgrIntfImpl::DeleteSubnetSeqInside>>extend canBeDeletedSubnet,retcode=0"},
        {"SNMgr/DeleteSubnetSeq", subnets({"R"}, 0), "",
         "SNMgrIntfImpl::DeleteSubnetSeqInside>>extend deleteExtendSubnet,retcode=0"},
        {"SNMgr/DeleteSubnetSeq", subnets({"B"}, 0), "",
         "SNMgrIntfImpl::DeleteSubnetSeqInside>> send DeleteSubnetSeq event failed!"},
        {"SNMgr/DeleteSubnetSeq", subnets({"A", "nowhere"}, 2), "",
         "SNMgrIntfImpl::DeleteSubnetSeq>>delete retcode=5000, dnLabelSeq size=2, resultSeq=1"},
        {"NEGroupMgr/DeleteNEGroup",
         {{"dns", {"g1"}}},
         "",
         "NEGroupMgrIntfImpl::DeleteNEGroup>>extend canBeDeletedNEGroup,retcode=0"},
        {"NEGroupMgr/DeleteNEGroup",
         {{"dns", {"g2"}}},
         "",
         "NEGroupMgrIntfImpl::DeleteNEGroup>>extend deleteExtendNEGroup,retcode=0"},
    };
    EXPECT_THAT(untracedTexts(requests), IsEmpty());
    EXPECT_THAT(allNEs(), ElementsAre("card", "rack", "shelf"));
    EXPECT_THAT(allSubnets(), IsEmpty());
}

}  // namespace
}  // namespace Oxelkiv::test
