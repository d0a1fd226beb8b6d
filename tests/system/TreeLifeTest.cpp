// A tree's whole life through the socket of a real kivd: built, changed, moved, paged, checked, deleted and found
// again after each restart, under each of the three label rules and with an extension that refuses some changes.

#include "kiv_impl/persistence/Nodes.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// kUnique leaves the settings as installed, kFree switches ObjectLabelUnique off, and
// kUniquePerParent also switches ObjectLabelUniqueOnSubnet on.
enum class Labels { kUnique, kFree, kUniquePerParent };

// Runs one fixed story per label rule. The expected timers, events and pages all follow from the
// order of its steps, so a step added or moved shifts the numbers after it.
class TreeLifeTest : public InstallationTest {
protected:
    // The timer counts the steps: 1 subnets, 2 NEs, 3 the memo of edge, 4 the label of south, 5
    // the move, then 6 and 7 for the deletion.
    void live(Labels labels) {
        if (labels != Labels::kUnique) m_root.set("/oxel/kiv/ObjectLabelUnique/enabled", "0");
        if (labels == Labels::kUniquePerParent) m_root.set("/oxel/kiv/ObjectLabelUniqueOnSubnet/enabled", "1");
        extensions().install("guard");
        extensions().refuse("guard", "createNE", {"vetoed"});
        extensions().refuse("guard", "moveNE", {"edge"});

        auto daemon = std::make_unique<Daemon>(m_root.path());
        ASSERT_TRUE(daemon->isReady());
        // Subscribes before the first change, since the events are compared from timer 1 on.
        auto subscriber = std::make_unique<Subscriber>(daemon->socket());
        ASSERT_EQ(daemon->syncTimer(), 0);

        // Three subnets called "Hall": two below north, one below south.
        const std::string halls = daemon->createSubnets(
            {newSubnet("north"), newSubnet("south"), newSubnet("hallN", "north", {{"label", "Hall"}}),
             newSubnet("hallS", "south", {{"label", "Hall"}}), newSubnet("hallN2", "north", {{"label", "Hall"}})});
        // hallN takes the label first. If labels are unique everywhere both later halls are
        // refused; if only below each parent, hallS passes because south has no other Hall, while
        // hallN2 shares north with hallN.
        const std::map<Labels, std::string> refusedHalls = {{Labels::kUnique, "5000 hallS:10103 hallN2:10103"},
                                                            {Labels::kFree, "0"},
                                                            {Labels::kUniquePerParent, "5000 hallN2:10103"}};
        EXPECT_EQ(halls, refusedHalls.at(labels));
        // The refusal of vetoed leaves the other three NEs of the request in place.
        EXPECT_EQ(daemon->createNEs({newContainer("rack", "north"), newChildNE("card", "rack"), newNE("edge", "south"),
                                     newNE("vetoed", "north")}),
                  "10111 vetoed:10111");
        EXPECT_EQ(daemon->modifyNE("edge", {{"memo", "spare"}}), "0");
        EXPECT_EQ(daemon->modifySubnet("south", {{"label", "South side"}}), "0");
        // Again only part is refused: rack moves and edge stays in south, which later saves it
        // from the deletion of north.
        EXPECT_EQ(daemon->moveNEs({"rack", "edge"}, "hallN"), "10005 edge:1");
        EXPECT_EQ(daemon->storedNE("rack")["parent_sn"], "hallN");
        EXPECT_EQ(daemon->storedNE("edge")["parent_sn"], "south");

        Json page = daemon->call("NEMgr/QueryNE", {{"filter", "type = 301"}, {"attrs", {"memo"}}, {"count", 1}});
        Texts pages = {join(fieldsOf(page["nes"], {"dn", "memo"}), " ")};
        // A handle of 0 marks the last page. The first page holds one NE and the next up to two,
        // so three NEs make two pages.
        while (page["handle"] != 0) {
            page = daemon->call("NEMgr/QueryNENext", {{"handle", page["handle"]}, {"count", 2}});
            pages.push_back(join(fieldsOf(page["nes"], {"dn", "memo"}), " "));
        }
        EXPECT_THAT(pages, ElementsAre("rack:", "card: edge:spare"));

        // A client that missed everything since the NEs were made, and one whose copy of south is stale.
        const Json changes = daemon->call("NEMgr/SyncData", {{"timer", 2}});
        // After timer 2 come the changes 3 to 5. The NEs were created at 2 itself and so are not
        // listed as created.
        EXPECT_EQ(changes["timer"], 5);
        EXPECT_THAT(changes["changes"]["createdNEs"], IsEmpty());
        EXPECT_EQ(changes["changes"]["changedNEs"], Json::array({"edge", "rack"}));
        EXPECT_EQ(changes["changes"]["changedSubnets"], Json::array({"south"}));
        const Json south = daemon->storedSubnet("south");
        // The sum is computed with the text "south", though the subnet's label has since become
        // "South side", so the check has to report its ID.
        const int32_t staleSum = crcOf(formatText("%d%d%s", 1, crcOf("/"), "south"));
        const Json check = {{"objType", 2}, {"checkSums", {{{"objID", south["obj_id"]}, {"checkSum", staleSum}}}}};
        const Json drift = daemon->call("NEMgr/CheckDatas", {{"checks", {check}}})["results"].at(0);
        EXPECT_EQ(drift["diffObjIDs"], Json::array({south["obj_id"]}));
        EXPECT_EQ(daemon->call("SNMgr/QuerySubnet", {{"dns", {"south"}}, {"count", 1}})["subnets"][0]["label"],
                  "South side");

        // Twelve events cover timers 1 to 5. Refused objects leave none, so the list is the same
        // under each label rule.
        EXPECT_THAT(timedKindsOf(subscriber->take(12)),
                    ElementsAre("2/101@1", "2/1@1", "1/101@2", "1/201@2", "1/1@2", "1/103@3", "1/3@3", "2/103@4",
                                "2/3@4", "1/108@5", "1/208@5", "1/8@5"));
        const Json before = everything(*daemon);
        restart(daemon, subscriber);
        EXPECT_EQ(everything(*daemon), before);

        // Takes everything below north along: hallN, the rack moved into it and its card. The NEs
        // go at timer 6 and the subnets at 7.
        EXPECT_EQ(daemon->deleteSubnets({"north"}, 1), "0");
        EXPECT_THAT(timedKindsOf(subscriber->take(4)), ElementsAre("1/102@6", "1/2@6", "2/102@7", "2/2@7"));
        const Json after = everything(*daemon);
        restart(daemon, subscriber);
        EXPECT_EQ(everything(*daemon), after);
        EXPECT_THAT(fieldsOf(after["nes"], {"dn"}), ElementsAre("OS=1", "edge"));
        // hallS remains only where the label rule let it be made.
        const std::map<Labels, Texts> subnets = {{Labels::kUnique, {"/", "south"}},
                                                 {Labels::kFree, {"/", "south", "hallS"}},
                                                 {Labels::kUniquePerParent, {"/", "south", "hallS"}}};
        EXPECT_EQ(fieldsOf(after["subnets"], {"dn"}), subnets.at(labels));
        EXPECT_THAT(daemon->call("NEMgr/SyncData", {{"timer", 5}})["changes"]["deletedNEs"],
                    ElementsAre("card", "rack"));
        EXPECT_EQ(daemon->stop(), 0);
    }

private:
    // Appends each event's timer to its kind, as in "1/1@2". This relies on kindsOf() giving one
    // entry per event in the same order.
    static Texts timedKindsOf(const std::vector<Json>& events) {
        Texts kinds = kindsOf(events);
        for (size_t i = 0; i < kinds.size(); ++i) kinds[i] += "@" + events[i].at("timeTag").dump();
        return kinds;
    }

    /// Every NE and subnet with all its attributes, and the journal as a client reads it from the start.
    static Json everything(Client& client) {
        // A count of 100 is far more than this tree holds, so one page has it all.
        return {{"nes", client.call("NEMgr/QueryNE", {{"count", 100}})["nes"]},
                {"subnets", client.call("SNMgr/QuerySubnet", {{"count", 100}})["subnets"]},
                {"journal", client.call("NEMgr/SyncData", {{"timer", 0}})},
                {"timer", client.syncTimer()}};
    }

    // The old kivd has to be stopped first, because the new one is constructed before the
    // assignment destroys the old object. The new subscriber sees only events from after the
    // restart.
    void restart(std::unique_ptr<Daemon>& daemon, std::unique_ptr<Subscriber>& subscriber) const {
        subscriber.reset();
        ASSERT_EQ(daemon->stop(), 0);
        daemon = std::make_unique<Daemon>(m_root.path());
        ASSERT_TRUE(daemon->isReady());
        subscriber = std::make_unique<Subscriber>(daemon->socket());
    }
};
KIV_ON_BOTH_DATABASES(TreeLifeTest);

TEST_P(TreeLifeTest, LabelsUniqueEverywhere) {
    live(Labels::kUnique);
}

TEST_P(TreeLifeTest, LabelsFree) {
    live(Labels::kFree);
}

// The one rule under which hallS is made and hallN2 refused.
TEST_P(TreeLifeTest, SubnetLabelsUniqueBelowEachParent) {
    live(Labels::kUniquePerParent);
}

}  // namespace
}  // namespace Oxelkiv::test
