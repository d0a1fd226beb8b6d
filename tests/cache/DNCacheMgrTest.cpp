#include <gmock/gmock.h>

#include <algorithm>
#include <map>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/core/Locks.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using enum DNCacheType;

/// Subnets are in capitals: / holds A and b; A holds a1 and A2; a1 holds x; A2 holds y; b holds B1.
class DNCacheMgrTest : public testing::Test {
protected:
    DNCacheMgrTest() {
        tree.initDN({{"b", "/"}, {"a1", "A"}, {"x", "a1"}, {"y", "A2"}}, kNE);
        tree.initDN({{"/", "/"}, {"A", "/"}, {"A2", "A"}, {"B1", "b"}, {"b", "A"}}, kSubnet);
        tree.buildDNChildSet();
    }
    ~DNCacheMgrTest() override { DNCacheMgr::destroy(); }

    std::string relatives(const std::string& dn, int32_t level) const {
        std::vector<DNInfo_C> infos;
        EXPECT_EQ(tree.QueryRelationByDN(dn, level, infos), 0);
        DNVec dns;
        for (const DNInfo_C& info : infos) dns.push_back(info.dn);
        return join(dns, " ");
    }

    std::string descendants(const std::string& dn, DNCacheType type) const {
        std::set<std::string> dns{"held"};
        tree.getChildRecursivebyObjType(dn, type, dns);
        return join(dns, " ");
    }

    // As a change holds them.
    const std::unique_lock<RWMutex> m_changeHold{g_intfMutex};
    const std::unique_lock<RWMutex> m_dataHold{g_dataMutex};
    DNCacheMgr& tree = *DNCacheMgr::instance();
};

TEST_F(DNCacheMgrTest, RelativesComeChildrenFirstOrNearestFirst) {
    const std::tuple<const char*, int32_t, const char*> cases[] = {
        {"/", -1, "A b"}, {"/", -2, "A b A2 a1 B1"}, {"/", INT32_MIN, "A b A2 a1 y x B1"},
        {"x", 2, "a1 A"}, {"x", 1024, "a1 A /"},     {"/", 5, ""},
        {"A", 0, ""},     {"absent", -1, ""},
    };
    for (const auto& [dn, level, expected] : cases) EXPECT_EQ(relatives(dn, level), expected) << dn << level;

    std::list<DNCacheNode> nodes;
    tree.QueryRelationByDN("a1", 1, nodes);
    EXPECT_THAT(nodes, ElementsAre(DNCacheNode{"A", "/", kSubnet, {"A2", "a1"}}));
    std::vector<DNInfo_C> infos;
    tree.QueryRelationByDN("/", -1, infos);
    EXPECT_THAT(infos, ElementsAre(DNInfo_C{"A", 1, "/"}, DNInfo_C{"b", 0, "/"}));
}

TEST_F(DNCacheMgrTest, AKindFiltersAndAddsWhileAnyKindReplaces) {
    EXPECT_EQ(descendants("/", kSubnet), "A A2 B1 held");
    EXPECT_EQ(descendants("A", kNE), "a1 held x y");
    EXPECT_EQ(descendants("A", kAny), "A2 a1 x y");
    EXPECT_EQ(descendants("absent", kAny), "held");
    std::set<std::string> children{"held"};
    EXPECT_EQ(tree.getChildbyObjType("A", kNE, children), 0);
    EXPECT_THAT(children, ElementsAre("a1", "held"));
}

TEST_F(DNCacheMgrTest, ParentsAreFoundPastNEsAndPastWhatIsExcluded) {
    std::string parent;
    DNCacheType type = kNone;
    EXPECT_EQ(tree.getParentSN("x", parent), 0);
    EXPECT_EQ(parent, "A");
    EXPECT_EQ(tree.getParentSN("/", parent), 0);
    EXPECT_EQ(parent, "/");
    EXPECT_EQ(tree.getNewParentDN({"a1", "A"}, "x", parent, type), 0);
    EXPECT_EQ(std::pair(parent, type), std::pair(std::string("/"), kSubnet));
    EXPECT_EQ(tree.getNewParentDN({"A", "/"}, "a1", parent, type), -1);

    std::map<std::string, DNVec> byParent{{"held", {}}};
    tree.getParent({"a1", "absent", "b", "A2"}, byParent);
    EXPECT_THAT(byParent, ElementsAre(Pair("/", DNVec{"b"}), Pair("A", DNVec{"a1", "A2"})));
}

TEST_F(DNCacheMgrTest, ANodeWithoutItsParentIsNobodysChildUntilItIsMoved) {
    EXPECT_EQ(tree.addDN("b", "A", kSubnet), -1);
    EXPECT_EQ(tree.getObjType("b"), kNE);
    EXPECT_EQ(tree.addDN("early", "LATE", kNE), -1);
    EXPECT_TRUE(tree.dnIsExist("early"));
    EXPECT_EQ(tree.addDN("LATE", "/", kSubnet), 0);
    EXPECT_FALSE(tree.hasChild("LATE"));

    EXPECT_EQ(tree.deleteDN("A"), 0);
    std::string parent = "untouched";
    EXPECT_EQ(tree.getParentSN("x", parent), 0);
    EXPECT_EQ(parent, "untouched");
    EXPECT_EQ(relatives("x", 9), "a1");

    EXPECT_EQ(tree.modifyParent("a1", "absent"), -1);
    EXPECT_EQ(tree.modifyParent("a1", "LATE"), 0);
    EXPECT_EQ(tree.deleteDN("A2"), 0);
    EXPECT_EQ(descendants("/", kAny), "B1 LATE a1 b x");
}

TEST_F(DNCacheMgrTest, EveryWalkEndsOnACycle) {
    tree.initDN({{"p", "q"}, {"q", "r"}, {"r", "p"}, {"tail", "p"}}, kNE);
    tree.buildDNChildSet();
    EXPECT_EQ(descendants("p", kAny), "q r tail");
    EXPECT_EQ(relatives("p", -1024), "r tail q");
    EXPECT_EQ(relatives("tail", 1024), "p q r");
    std::string parent;
    DNCacheType type = kNone;
    EXPECT_EQ(tree.getParentSN("tail", parent), 0);
    EXPECT_EQ(tree.getNewParentDN({"p", "q", "r"}, "tail", parent, type), -1);
    EXPECT_THAT(parent, IsEmpty());
}

// A load that read its NEs but not their subnets traces a few of the missing parents and counts the rest.
TEST_F(DNCacheMgrTest, ALoadWithoutTheParentsOfManyNodesNamesThreeAndCountsTheRest) {
    const TempRoot root;
    TraceClient::open(kTraceWarning);
    DNCacheMgr::Batch batch;
    std::map<std::string, std::string> unlinked;
    for (int n = 0; n < 100; ++n) {
        batch.add(formatText("batched%d", n), formatText("SUBNET%d", n), kNE);
        unlinked.emplace(formatText("entered%d", n), formatText("SUBNET%d", n));
    }
    batch.link();
    tree.initDN(std::move(batch));
    tree.initDN(unlinked, kNE);
    tree.buildDNChildSet();
    TraceClient::close();

    const std::string trace = root.read("log/trace.log");
    const auto lines = [&](const std::string& text) {
        size_t count = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(lines("not exist in the DN tree"), 6) << trace;
    EXPECT_EQ(lines("97 more nodes name a parent that is not in the DN tree"), 2) << trace;
    EXPECT_EQ(std::ranges::count(trace, '\n'), 8) << trace;
}

}  // namespace
}  // namespace Oxelkiv::test
