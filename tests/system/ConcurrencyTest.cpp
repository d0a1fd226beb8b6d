// Writers, readers and subscribers at once; the thread sanitizer watches this program too.

#include <atomic>
#include <thread>

#include "platform/util/Text.h"
#include "tests/support/Mirror.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;

// The final list of NEs in the test spells out the last round as 11, which is kRounds - 1, so the
// two must change together.
constexpr int kRounds = 12;

// Three writer threads and two reader threads share this one fixture. Each writer puts its own
// prefix into every DN it makes, so writers meet in the parents "A" and "B" but never change each
// other's objects.
class ConcurrencyTest : public ServiceTest {
protected:
    /// Creates, changes and deletes NEs of its own, and leaves the last round's.
    void writeNEs(const std::string& prefix) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string rack = formatText("%s-rack%d", prefix, round), ne = formatText("%s-ne%d", prefix, round);
            // The rack comes before its card in the request, since the card names it as parent.
            expectDone(createNEs({newContainer(rack, "A"), newChildNE(rack + "-card", rack), newNE(ne, "A")}));
            expectDone(modifyNE(ne, {{"memo", "m"}, {"label", ne + "-label"}}));
            expectDone(moveNEs({rack}, "B"));
            // By now the rack has moved to "B" with its card inside while the NE is still in "A",
            // so the link joins objects under different subnets.
            expectDone(createLinks({newLink(ne + "-link", ne, rack + "-card")}));
            expectDone(outcomeOf(call("NEGroupMgr/CreateNEGroup",
                                      {{"groups", {region(prefix + "-group" + std::to_string(round), {ne})}}})));
            // Every round after the first removes the objects of the round before it. The card
            // "w0-rack0-card" is not named in the request, yet must go along with "w0-rack0".
            if (round > 0) {
                expectDone(deleteNEs(
                    {formatText("%s-rack%d", prefix, round - 1), formatText("%s-ne%d", prefix, round - 1)}, 1));
                // The group's one member was deleted just above; the group itself must still exist
                // for this call to answer "0".
                expectDone(outcomeOf(
                    call("NEGroupMgr/DeleteNEGroup", {{"dns", {prefix + "-group" + std::to_string(round - 1)}}})));
            }
        }
    }

    /// The same with subnets, each holding an NE.
    void writeSubnets(const std::string& prefix) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string subnet = formatText("%s-sn%d", prefix, round);
            expectDone(createSubnets({newSubnet(subnet, "A")}));
            expectDone(createNEs({newNE(subnet + "-ne", subnet)}));
            expectDone(modifySubnet(subnet, {{"label", subnet + "-label"}}));
            expectDone(moveSubnets({subnet}, "B"));
            // The subnet is deleted with its NE still inside, and the NE must go too: the test
            // finds only "w2-sn11-ne" at the end.
            if (round > 0) expectDone(deleteSubnets({formatText("%s-sn%d", prefix, round - 1)}, 1));
        }
    }

    // A failed EXPECT lets the writer go on, so one bad outcome doesn't cut its remaining rounds
    // short.
    void expectDone(const std::string& outcome) { EXPECT_EQ(outcome, "0"); }

    /// Reads until told to stop, and checks only that the reads succeed.
    void read(const std::atomic<bool>& stop) {
        Mirror mirror(*this);
        while (!stop) {
            mirror.follow();
            // Writers change the data between these calls, so the contents can't be predicted here
            // and only the outcomes are compared.
            EXPECT_EQ(outcomeOf(call("NEMgr/GetNEByParentNE", {{"dns", {"A", "B"}}, {"policy", 1}})), "0");
            EXPECT_EQ(outcomeOf(call("NEMgr/QueryNE", {{"filter", "type = 301"}, {"count", 5}})), "0");
            EXPECT_EQ(outcomeOf(call("NEGroupMgr/QueryNEGroup", {{"classID", 1}, {"count", 50}})), "0");
        }
        // `stop` is set after all writers have been joined, so nothing changes any more. This last
        // follow picks up what came after the one in the loop, and only then can the mirror equal
        // the current state.
        mirror.follow();
        EXPECT_EQ(mirror.lines(), Mirror::current(*this));
    }
};
KIV_ON_BOTH_DATABASES(ConcurrencyTest);

TEST_P(ConcurrencyTest, WritersReadersSubscribersAndAnExtensionThatReadsAgree) {
    ASSERT_EQ(createSubnets({newSubnet("A"), newSubnet("B")}), "0");
    extensions().install("reader");
    // The extension calls back into the service during an operation. If a lock that the query
    // needs were still held there, the test would hang.
    extensions().run("reader", ScriptedExtensions::kEveryOperation, [this] {
        EXPECT_EQ(outcomeOf(call("NEMgr/QueryNE", {{"count", 2}})), "0");
    });
    restart();
    // Made before the writers start, so that it can see all their events.
    EventRecorder second;

    // The threads hold references to this flag and to the fixture, so all of them are joined
    // before the test goes on to its checks.
    std::atomic<bool> stop = false;
    std::vector<std::thread> readers, writers;
    for (int i = 0; i < 2; ++i) readers.emplace_back([&] { read(stop); });
    writers.emplace_back([&] { writeNEs("w0"); });
    writers.emplace_back([&] { writeNEs("w1"); });
    writers.emplace_back([&] { writeSubnets("w2"); });
    // Writers must be joined before `stop` is set, because the readers' last comparison relies on
    // a state at rest.
    for (std::thread& writer : writers) writer.join();
    stop = true;
    for (std::thread& reader : readers) reader.join();

    // Each change has a time tag of its own, and both subscribers saw every event.
    const auto describe = [](const std::vector<KIVEvent>& events) {
        // A multiset ignores the order of arrival but keeps repeats, so an event delivered twice
        // to one subscriber makes the two differ. Class 1, action 3 and time tag 7 would give
        // "1/3@7".
        std::multiset<std::string> lines;
        for (const KIVEvent& event : events) {
            lines.insert(formatText("%d/%d@%d", event.getClassID(), event.getActID(), event.getTimeTag()));
        }
        return lines;
    };
    const std::vector<KIVEvent> events = m_events.take();
    EXPECT_EQ(describe(events), describe(second.take()));
    std::set<int32_t> timeTags;
    for (const KIVEvent& event : events) {
        // Events with an action ID of 100 or more, or with the time tag -1, take no part in the
        // uniqueness check.
        if (event.getActID() < 100 && event.getTimeTag() != -1) {
            EXPECT_TRUE(timeTags.insert(event.getTimeTag()).second) << event.getTimeTag();
        }
    }
    // The set holds distinct tags, so a step of the timer that no event carried would make it too
    // small.
    EXPECT_EQ(timeTags.size(), size_t(syncTimer() - 1));
    EXPECT_THAT(
        rows("select dn from tbl_ne where dn like 'w%' order by dn"),
        ElementsAre("w0-ne11", "w0-rack11", "w0-rack11-card", "w1-ne11", "w1-rack11", "w1-rack11-card", "w2-sn11-ne"));
    EXPECT_THAT(orphans(database()), testing::IsEmpty());
}

}  // namespace
}  // namespace Oxelkiv::test
