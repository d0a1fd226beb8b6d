/*
 * Drives the group store through m_groups on both databases and compares what comes back with
 * records and raw table rows. Most tests start from storeGroups(), which stores a root and a child
 * group; read() then takes groups back by object ID, while members() lists membership rows in the
 * order they were added. The last test derives its groups from type features instead, with object
 * IDs from provideObjectIDs().
 */
#include "tests/persistence/TopologyTablesTest.h"

namespace Oxelkiv::test {
namespace {

class CDBManagerNEGroupTest : public TopologyTablesTest {
protected:
    // The child goes in first although its ID, 200, is above the root's 1, so a read that returns
    // the root first must sort by ID and not by age. This also fixes the rows of members(): c|n2,
    // c|n1, r|n1.
    void storeGroups() { ASSERT_EQ(m_groups.createNEGroup({m_child, m_root}, conn()), 0); }
    std::vector<std::string> members() { return rows("select gdn, dn from tbl_negroup2ne order by rowid"); }

    std::vector<NEGroup_C> read(const std::vector<int32_t>& objIDs, const std::set<std::string>& attrs) {
        std::vector<NEGroup_C> groups(1);
        EXPECT_EQ(m_groups.queryNEGroupByID(objIDs, attrs, groups, conn()), 0);
        return groups;
    }

    // The root is its own parent, which is why its child groups name "r" itself beside "c".
    const NEGroup_C m_root = {"r", "root", 5, 6, "r", {"r", "c"}, {"n1"}, 1, kHostile};
    const NEGroup_C m_child = {"c", "child", 5, 7, "r", {}, {"n2", "n1"}, 200, ""};
};

TEST_P(CDBManagerNEGroupTest, GroupsComeBackWithTheListsThatWereAskedFor) {
    storeGroups();
    EXPECT_THAT(read(numbers(1, 250), {}), ElementsAre(m_root, m_child));
    EXPECT_THAT(read({200}, {"label"}), ElementsAre(NEGroup_C{.label = "child", .obj_id = 200}));
    EXPECT_THAT(read({200}, {"childNE"}), ElementsAre(NEGroup_C{.dn = "c", .childNE = {"n2", "n1"}, .obj_id = 200}));
    EXPECT_THAT(read({1}, {"childGroup"}), ElementsAre(NEGroup_C{.dn = "r", .childGroup = {"r", "c"}, .obj_id = 1}));

    NEGroup_C group = {.label = "kept"};
    ASSERT_EQ(m_groups.queryGPByDN("r", {"memo"}, group, conn()), 0);
    // A DN without a group is no error and leaves the output alone: label is still the initial
    // one, dn and memo still come from "r".
    ASSERT_EQ(m_groups.queryGPByDN("missing", {}, group, conn()), 0);
    EXPECT_EQ(group, (NEGroup_C{.dn = "r", .label = "kept", .memo = kHostile}));

    std::vector<NEGroup_C> groups;
    EXPECT_EQ(m_groups.queryNEGroupByID({1}, {"childne"}, groups, conn()), 10013);
    EXPECT_EQ(m_groups.queryGPByDN("r", {"memo from tbl_ne --"}, group, conn()), 10013);

    std::map<std::string, NEGroupNode> nodes;
    ASSERT_EQ(m_groups.getGPInfo(conn(), [&](NEGroupNode node, std::string dn) { nodes[dn] = node; }), 0);
    EXPECT_EQ(nodes["c"], (NEGroupNode{crcOf("c"), 5, 7, crcOf("r"), 200, "child"}));

    ASSERT_EQ(m_groups.createNEGroup({{.dn = "o", ._cxx_class = 8, .childNE = {"n3"}, .obj_id = 9}}, conn()), 0);
    std::map<int32_t, std::set<std::string>> byClass;
    // Only n2 qualifies: n3 sits in a group of class 8, n4 in none, and 7 is the child's type
    // rather than a class.
    ASSERT_EQ(m_groups.queryClass2SingleNE({5, 7}, {"n2", "n3", "n4"}, conn(), byClass), 0);
    EXPECT_THAT(byClass, ElementsAre(Pair(5, ElementsAre("n2"))));
    std::set<std::string> found;
    ASSERT_EQ(m_groups.queryChildNEByDN("c", {"n1", "n3", "r"}, found, conn()), 0);
    EXPECT_THAT(found, ElementsAre("n1"));
}

TEST_P(CDBManagerNEGroupTest, AModificationWritesAttributesThenAddsThenRemoves) {
    storeGroups();
    // Label and label are the same column, and the last value wins; 32767 is the largest type
    // accepted. n4 is both added and removed and ends up absent, because removals run after
    // additions.
    const std::vector<ModNEGroup_C> changes = {
        {"c", {{"Label", "x"}, {"type", "32767"}, {"label", kHostile}}, {"n3", "n4"}, {"n1", "n4"}}, {"r", {}, {"n5"}}};
    ASSERT_EQ(m_groups.modifyNEGroup(changes, conn()), 0);
    for (const ModifyAttr_C& refused :
         {ModifyAttr_C{"type", "32768"}, ModifyAttr_C{"childNE", "n"}, ModifyAttr_C{"memo = '', label", ""}}) {
        EXPECT_EQ(m_groups.modifyNEGroup({ModNEGroup_C{"c", {refused}, {"never"}}}, conn()), 10301) << refused.name;
    }
    EXPECT_THAT(rows("select label, type from tbl_negroup order by obj_id"),
                ElementsAre("root|6", kHostile + "|32767"));
    EXPECT_THAT(members(), ElementsAre("c|n2", "r|n1", "c|n3", "r|n5"));
}

TEST_P(CDBManagerNEGroupTest, MembershipsAndGroupsAreMovedAndDeleted) {
    storeGroups();
    ASSERT_EQ(m_groups.addNEGroup2NE(DNsByGroup{{"x", {"n1", "n3"}}}, conn()), 0);
    // Moves n1 from group c to y. The row keeps its position, and n1 stays a member of r and x.
    ASSERT_EQ(m_groups.modifyNEGroup2NE({{"y", {{"n1", "c"}}}}, conn()), 0);
    EXPECT_THAT(members(), ElementsAre("c|n2", "y|n1", "r|n1", "x|n1", "x|n3"));
    ASSERT_EQ(m_groups.deleteNEGroup2NE(DNsByGroup{{"r", {"n1", "n2"}}}, conn()), 0);
    EXPECT_THAT(members(), ElementsAre("c|n2", "y|n1", "x|n1", "x|n3"));
    // With false the DNs name NEs, so "c" removes nothing; with true, below, they name groups, and
    // "n2" removes nothing.
    ASSERT_EQ(m_groups.deleteNEGroup2NE({"n1", "c"}, conn(), false), 0);
    EXPECT_THAT(members(), ElementsAre("c|n2", "x|n3"));
    ASSERT_EQ(m_groups.deleteNEGroup2NE({"n2", "x"}, conn(), true), 0);
    EXPECT_THAT(members(), ElementsAre("c|n2"));

    ASSERT_EQ(m_groups.modifyNEGroup(DNsByGroup{{"other", {"c"}}}, conn()), 0);
    ASSERT_EQ(m_groups.deleteNEGroup({"r"}, conn()), 0);
    EXPECT_THAT(rows("select dn, parent from tbl_negroup"), ElementsAre("c|other"));
}

TEST_P(CDBManagerNEGroupTest, TypesDefineClassesAndRootGroups) {
    provideObjectIDs();
    const FeatureInfo_C rootType = {"root-type", "1", 0};
    // Types 1 to 5 yield a root group each. The others lack a DN or a type, give the type as text
    // (kind 1), or name type 99, which is not in the list. For allow-ne-multigroup, "false" counts
    // as false under kind 2 but not under kind 1.
    const std::vector<TypeInfo_C> types = {
        {1, "plain", 0, {{"root-dn", "a"}, rootType}},
        {2,
         "twice",
         0,
         {{"root-dn", "b"}, {"root-dn", "a"}, {"root-label", "first"}, {"root-label", "last"}, rootType}},
        {3, "zero", 0, {{"root-dn", "c"}, rootType, {"allow-ne-multigroup", "no", 0}}},
        {4, "false", 0, {{"root-dn", "d"}, rootType, {"allow-ne-multigroup", "false", 2}}},
        {5, "text", 0, {{"root-dn", "e"}, rootType, {"allow-ne-multigroup", "false", 1}}},
        {6, "no dn", 0, {rootType}},
        {7, "no type", 0, {{"root-dn", "f"}}},
        {8, "type as text", 0, {{"root-dn", "g"}, {"root-type", "1", 1}}},
        {9, "unknown type", 0, {{"root-dn", "h"}, {"root-type", "99", 0}}},
    };
    ASSERT_EQ(m_groups.createNEGrpInfo(types, types, conn()), 0);
    // Creating "twice" again replaces group b under a fresh ID: the first call used 101 to 105, so
    // b changes from 102 to 106.
    ASSERT_EQ(m_groups.createNEGrpInfo(types, {types[1]}, conn()), 0);

    EXPECT_THAT(rows("select dn, label, class, type, parent, obj_id from tbl_negroup order by dn"),
                ElementsAre("a|plain|1|1|a|101", "b|first|2|1|b|106", "c|zero|3|1|c|103", "d|false|4|1|d|104",
                            "e|text|5|1|e|105"));
    std::map<int32_t, GPClassNode> classes;
    ASSERT_EQ(m_groups.queryGPClass(conn(), classes), 0);
    EXPECT_THAT(classes,
                ElementsAre(Pair(1, GPClassNode{1, "plain", true, "a"}), Pair(2, GPClassNode{2, "twice", true, "b"}),
                            Pair(3, GPClassNode{3, "zero", false, "c"}), Pair(4, GPClassNode{4, "false", false, "d"}),
                            Pair(5, GPClassNode{5, "text", true, "e"})));
    std::vector<TypeInfo_C> stored;
    ASSERT_EQ(m_groups.queryGPType({}, conn(), stored), 0);
    EXPECT_EQ(stored, types);
}

KIV_ON_BOTH_DATABASES(CDBManagerNEGroupTest);

}  // namespace
}  // namespace Oxelkiv::test
