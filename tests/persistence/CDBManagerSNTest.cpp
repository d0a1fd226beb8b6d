/*
 * Exercises the subnet store: subnets are created, read back as records, loaded as nodes through a
 * callback, modified and deleted, and the root subnet and the icons of subnet types are checked on
 * top. The shared TopologyTablesTest suffices as a fixture and is merely given another name, under
 * which these tests are registered.
 */
#include "tests/persistence/TopologyTablesTest.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using CDBManagerSNTest = TopologyTablesTest;

TEST_P(CDBManagerSNTest, ASubnetIsStoredReadLoadedAndDeleted) {
    Subnet_C subnet = sample<Subnet_C>();
    subnet.extendAttrs.clear();
    // querySNByID returns the parent with its blanks, as stored; getSNInfo trims it, so node and
    // callback see "/a".
    subnet.parent_sn = " /a ";
    subnet.sync = 2;
    ASSERT_EQ(m_subnets.createSubnet(std::vector{subnet}, conn()), 0);

    std::vector<Subnet_C> read;
    ASSERT_EQ(m_subnets.querySNByID({subnet.obj_id}, "", {}, read, conn()), 0);
    EXPECT_THAT(read, ElementsAre(subnet));
    EXPECT_EQ(m_subnets.querySNByID({subnet.obj_id}, "", {"LABEL"}, read, conn()), 10013);

    std::map<std::string, SubnetNode> nodes;
    const auto take = [&](SubnetNode node, std::string dn, std::string parent) { nodes[dn + " in " + parent] = node; };
    ASSERT_EQ(m_subnets.getSNInfo(conn(), take), 0);
    const SubnetNode node = {crcOf(subnet.dn), subnet.type, crcOf("/a"), subnet.obj_id, 2, subnet.label};
    EXPECT_THAT(nodes, ElementsAre(Pair(subnet.dn + " in /a", node)));

    ASSERT_EQ(m_subnets.deleteSubnet({subnet.obj_id}, "", conn()), 0);
    EXPECT_EQ(count("tbl_sn"), 0);
}

TEST_P(CDBManagerSNTest, TheDataStatusIsWrittenAsADecimalNumberWithinItsRange) {
    ASSERT_EQ(m_subnets.createSubnet({Subnet_C{.obj_id = 1}}, conn()), 0);
    const std::pair<const char*, int> cases[] = {
        {"", 0},           {"32767", 0},     {"5", 0},        {"32768", 10301},
        {"-32769", 10301}, {"12abc", 10301}, {"0x10", 10301}, {"5, owner = 'intruder'", 10301},
    };
    // A refused value leaves the row alone, so the last accepted one, 5, is still there at the
    // end.
    for (const auto& [value, result] : cases)
        EXPECT_EQ(m_subnets.modifySubnet({{1, {{"data_status", value}}}}, conn()), result) << value;
    EXPECT_EQ(m_subnets.modifySubnet({{1, {{"owner = 'intruder', memo", ""}}}}, conn()), 10301);
    EXPECT_THAT(rows("select data_status, owner from tbl_sn"), ElementsAre("5|"));
}

TEST_P(CDBManagerSNTest, TheRootIsCreatedOnceAndThenOnlyRelabelled) {
    const Subnet_C root = {.dn = "/", .type = 1, .label = "root", .parent_sn = "/"};
    // Without a source of object IDs the root cannot be created. Once provideObjectIDs() has run
    // it takes 101, and the second call changes the label but not type 1.
    EXPECT_EQ(m_subnets.initRootSubnet(root, conn()), 10301);
    provideObjectIDs();
    ASSERT_EQ(m_subnets.initRootSubnet(root, conn()), 0);
    ASSERT_EQ(m_subnets.initRootSubnet({.dn = "/", .type = 2, .label = kHostile}, conn()), 0);
    EXPECT_THAT(rows("select obj_id, type, label from tbl_sn"), ElementsAre("101|1|" + kHostile));
}

TEST_P(CDBManagerSNTest, TheFirstIconOfItsTypeFillsEmptyParas) {
    ASSERT_EQ(m_subnets.createSNType({{1, "icons", 0, {{"tree-icon", "tree"}, {"map-icon", "z"}, {"map-icon", "a"}}}},
                                     conn(), false),
              0);
    std::vector<Subnet_C> subnets = {{.type = 1}, {.type = 1, .paras = "own"}, {.type = 2}};
    // The first map-icon in stored order is taken, z and not a. Paras that are already set stay,
    // and type 2 has no icon to give.
    ASSERT_EQ(m_subnets.extendSNInfo(subnets), 0);
    EXPECT_THAT(subnets, ElementsAre(Subnet_C{.type = 1, .paras = "z"}, Subnet_C{.type = 1, .paras = "own"},
                                     Subnet_C{.type = 2}));

    std::map<int32_t, std::string> icons = {{9, "stale"}};
    // With false the tree-icon is read instead; the stale entry 9 is cleared.
    ASSERT_EQ(m_subnets.GetSNTypeParas({1, 2}, icons, false), 0);
    EXPECT_THAT(icons, ElementsAre(Pair(1, "tree")));
}

KIV_ON_BOTH_DATABASES(CDBManagerSNTest);

}  // namespace
}  // namespace Oxelkiv::test
