/*
 * Tests moving NEs and subnets to new parents, through the service and down to the stored rows. A
 * move goes through checks, a first event, the extensions, an undo for what they refuse, and an
 * announcement of what stands. The tests follow an object along this path by its answer code, its
 * stored parents and the events. Steps within a test build on each other, since each starts from
 * the tree that the last one left.
 */
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using MoveTest = TreeTest;
KIV_ON_BOTH_DATABASES(MoveTest);

// Gives "dn:former parent" for each NE in a move event.
Texts oldParentsIn(const Json& event) {
    return fieldsOf(event["data"]["oldInfos"], {"name", "value"});
}

TEST_P(MoveTest, NEsMoveBelowSubnetsAndContainersButNeverBelowThemselves) {
    EXPECT_EQ(moveNEs({"a1", "nowhere"}, "b1"), "10003 nowhere:10113 a1:10109");
    EXPECT_EQ(moveNEs({"rack"}, "R"), "10003 rack:10135");
    EXPECT_THAT(takeEvents(), IsEmpty());

    const int32_t before = syncTimer();
    // Only b1 and a1 can move: shelf would lie in itself, rack contains shelf, and A is a subnet.
    // The second a1 is dropped without a refusal.
    EXPECT_EQ(moveNEs({"shelf", "rack", "b1", "a1", "a1", "A"}, "shelf"), "5000 A:10113 shelf:10136 rack:10135");
    EXPECT_EQ(parentsOf("a1"), "|shelf");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/108", "1/8"));
    EXPECT_EQ(events[1]["data"]["newParentDN"], "shelf");
    EXPECT_THAT(oldParentsIn(events[1]), ElementsAre("a1:A", "b1:B"));
    EXPECT_EQ(changesSince(before, {"parent_ne"})["changedNEs"], Json::array({"a1", "b1"}));
    EXPECT_EQ(moveNEs({"card"}, "C"), "0");
    EXPECT_EQ(parentsOf("card"), "C|");
}

// The recorded writes add up over the test. Going from a subnet to an NE writes both columns; a1,
// already in rack at the third move, adds nothing.
TEST_P(MoveTest, AMoveOfNEsWritesOnlyTheParentsThatChange) {
    noteWrittenColumns("tbl_ne", {"parent_ne", "parent_sn"});
    EXPECT_EQ(moveNEs({"a1", "b1"}, "C"), "0");
    EXPECT_THAT(writtenColumns(), ElementsAre("parent_sn:a1", "parent_sn:b1"));
    EXPECT_EQ(moveNEs({"a1", "card"}, "rack"), "0");
    EXPECT_EQ(parentsOf("a1"), "|rack");
    EXPECT_THAT(writtenColumns(),
                ElementsAre("parent_ne:a1", "parent_ne:card", "parent_sn:a1", "parent_sn:a1", "parent_sn:b1"));
    EXPECT_EQ(moveNEs({"a1", "b1"}, "rack"), "0");
    EXPECT_EQ(moveNEs({"card"}, "C"), "0");
    EXPECT_EQ(parentsOf("card"), "C|");
    EXPECT_THAT(writtenColumns(),
                ElementsAre("parent_ne:a1", "parent_ne:b1", "parent_ne:card", "parent_ne:card", "parent_sn:a1",
                            "parent_sn:a1", "parent_sn:b1", "parent_sn:b1", "parent_sn:card"));
}

TEST_P(MoveTest, SubnetsMoveWithTheirContents) {
    EXPECT_EQ(moveSubnets({"B", "a1"}, "nowhere"), "10003 a1:10113 B:10107");
    EXPECT_EQ(moveSubnets({"B"}, "a1"), "10003 B:10143");
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_EQ(moveSubnets({"R", "A", "/", "B"}, "R"), "5000 R:10138 A:10137 /:10137");
    // The way up from b1 passes through the NE rack, since subnets and NEs can alternate.
    const Json above = call("SNMgr/QueryRelationByDN", {{"dns", {"b1"}}, {"level", 5000}})["found"][0]["dnInfos"];
    EXPECT_THAT(fieldsOf(above, {"dn"}), ElementsAre("B", "R", "rack", "A", "/"));
}

TEST_P(MoveTest, ALabelThatIsTakenBelowTheNewParentStopsTheWholeMove) {
    makeLabelsUniquePerParent();
    ASSERT_EQ(modifySubnet("R", {{"label", "B"}}), "0");
    // B already lies in A with this label. C has no conflict but stays too, and isn't named in the
    // answer.
    EXPECT_EQ(moveSubnets({"C", "R"}, "A"), "10003 R:10103");
    // Neither label is below C yet; the two collide with each other.
    EXPECT_EQ(moveSubnets({"B", "R"}, "C"), "10003 R:10103");
    EXPECT_EQ(moveSubnets({"R"}, "C"), "0");
}

TEST_P(MoveTest, EachRefusedNEGetsBothItsOwnParentsBack) {
    // With b1, these cover an NE with a subnet as parent, one with an NE, and one with both.
    ASSERT_EQ(
        createNEs({newChildNE("board", "a1", {{"type", kChildType}}), newNE("both", "C", {{"parent_ne", "rack"}})}),
        "0");
    takeEvents();
    extensions().install("guard");
    extensions().refuse("guard", "moveNE", {"b1", "board", "both"}, 77);
    EXPECT_EQ(moveNEs({"nowhere", "b1", "board", "both", "r1"}, "shelf"), "10005 nowhere:10113 b1:77 board:77 both:77");
    EXPECT_THAT((Texts{parentsOf("b1"), parentsOf("board"), parentsOf("both"), parentsOf("r1")}),
                ElementsAre("B|", "|a1", "C|rack", "|shelf"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/108", "1/208", "1/8"));
    EXPECT_THAT(oldParentsIn(events[1]), ElementsAre("b1:B", "both:C", "board:a1"));
    EXPECT_THAT(oldParentsIn(events[2]), ElementsAre("r1:R"));
}

TEST_P(MoveTest, AnExtensionThatThrowsSendsEverySubnetBack) {
    ASSERT_EQ(modifyNE("rack", {{"category", "0"}}), "0");
    takeEvents();
    extensions().install("guard");
    // An exception counts as a refusal of every subnet, each with 10005.
    extensions().reply("guard", ScriptedExtensions::kEveryOperation, {.throws = true});
    EXPECT_EQ(moveSubnets({"B", "R"}, "C"), "10005 B:10005 R:10005");
    EXPECT_THAT(rows("select parent_sn from tbl_sn where dn in ('B', 'R') order by dn"), ElementsAre("A", "rack"));
    EXPECT_THAT(kindsOf(takeEvents()), ElementsAre("2/108", "2/208"));
}

TEST_P(MoveTest, AUserMustManageAllThatLiesBelowWhatSheMoves) {
    const auto moveAsAnn = [&](const char* operation, const Texts& dns) {
        return outcomeOf(call(operation, {{"token", tokenOf("ann")}, {"newParentDN", "C"}, {"dns", dns}}));
    };
    // Left out are card, which lies in rack, and b1, which lies in B, so moving rack or B is
    // refused. C is missing too, yet R may move there: the new parent need not be managed.
    letAnnManage({"a1", "B", "R", "r1", "rack", "shelf"});
    EXPECT_EQ(moveAsAnn("NEMgr/MoveNE", {"rack", "a1"}), "11002 a1:10001 rack:11002");
    EXPECT_EQ(moveAsAnn("SNMgr/MoveSubnet", {"R", "B"}), "11002 B:11002 R:10001");
    EXPECT_EQ(moveAsAnn("NEMgr/MoveNE", Texts(201, "a1")), "10015");
    EXPECT_EQ(moveAsAnn("SNMgr/MoveSubnet", {"R"}), "0");
}

}  // namespace
}  // namespace Oxelkiv::test
