/*
 * Exercises the link tables through `m_links` on a database connection and checks the rows, the
 * result codes and the trace. Links are stored, loaded as cache nodes, read back and deleted, and
 * types fill in what a link leaves open. Changes go either straight to the link table or through a
 * staging table, in the order stage, read the old values, modify.
 */
#include "platform/trace/Trace.h"
#include "tests/persistence/TopologyTablesTest.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using CDBManagerLinkTest = TopologyTablesTest;

TEST_P(CDBManagerLinkTest, ALinkIsStoredReadLoadedAndDeleted) {
    Link_C link = sample<Link_C>();
    link.extendAttrs.clear();
    link.sync = 5;
    ASSERT_EQ(m_links.createLink(std::vector{link}, conn()), 0);

    std::map<std::string, LinkNode> nodes;
    ASSERT_EQ(m_links.getLinkInfo(conn(), [&](LinkNode node, std::string dn) { nodes[dn] = node; }), 0);
    // The node holds CRCs in place of the DNs of the parent and both ends, and the stored sync of
    // 5. The query below does not deliver that sync, so the expected link is set back to 0 for it.
    const LinkNode node = {
        crcOf(link.dn), link.label, link.type, crcOf(link.parent_lk), crcOf(link.left_ne), crcOf(link.right_ne),
        link.obj_id,    5,          true};
    EXPECT_THAT(nodes, ElementsAre(Pair(link.dn, node)));

    std::vector<Link_C> read;
    link.sync = 0;
    ASSERT_EQ(m_links.queryLinkByID({link.obj_id}, "", {}, read, conn()), 0);
    EXPECT_THAT(read, ElementsAre(link));
    EXPECT_EQ(m_links.queryLinkByID({link.obj_id}, "", {"feature"}, read, conn()), 10013);
    ASSERT_EQ(m_links.deleteLink({link.obj_id}, "", conn()), 0);
    EXPECT_EQ(count("tbl_link"), 0);
}

TEST_P(CDBManagerLinkTest, TypesSupplyWhatALinkLeavesOpen) {
    ASSERT_EQ(
        m_links.createLinkType({{1, "full", 0, {{"line-width", "4"}, {"line-type", "2"}, {"line-direction", "2"}}},
                                {2, "odd", 0, {{"line-direction", "both"}, {"colour", "red"}}}},
                               conn(), false),
        0);
    std::vector<Link_C> links = {
        {.type = 1}, {.type = 1, .direction = 3, .extendAttrs = {{"LineType", "own"}}}, {.type = 2}};
    // The first link takes everything from type 1, with `line-width` arriving as `LineWidth`. The
    // second keeps its own direction 3 and `LineType` and gains just the width. For type 2, `both`
    // is no number and the direction ends as 1, while `colour` is dropped.
    ASSERT_EQ(m_links.extendLinkInfo(links, conn()), 0);
    EXPECT_THAT(links,
                ElementsAre(Link_C{.type = 1, .direction = 2, .extendAttrs = {{"LineWidth", "4"}, {"LineType", "2"}}},
                            Link_C{.type = 1, .direction = 3, .extendAttrs = {{"LineType", "own"}, {"LineWidth", "4"}}},
                            Link_C{.type = 2, .direction = 1}));
}

TEST_P(CDBManagerLinkTest, StagedChangesTouchOnlyTheColumnsTheyName) {
    std::vector<Link_C> links;
    for (const int32_t objID : numbers(1, 4)) {
        links.push_back({.dn = dnOf(objID),
                         .parent_lk = "s",
                         .label = "l",
                         .paras = "p",
                         .memo = "m",
                         .direction = 3,
                         .obj_id = objID});
    }
    ASSERT_EQ(m_links.createLink(links, conn()), 0);
    // `label` and `LABEL` mean one column, and the hostile text is the value that ends up stored.
    // 32767 is the largest direction that 16 signed bits hold. Link 3 has no column to change and
    // link 9 does not exist; neither makes the batch fail.
    const ChangesByObjID changes = {{1, {{"memo", ""}, {"label", "first"}, {"LABEL", kHostile}}},
                                    {2, {{"direction", "32767"}, {"parent_lk", "t"}, {"paras", "q"}}},
                                    {3, {{"dn", "ignored"}}},
                                    {9, {{"label", "no such link"}}}};
    // The second staging replaces this batch, so link 4 keeps the label `l`.
    ASSERT_EQ(m_links.CreateTmpLinkTbl({{4, {{"label", "earlier batch"}}}}, conn(), "tbl_tmplink"), 0);
    ASSERT_EQ(m_links.CreateTmpLinkTbl(changes, conn(), "tbl_tmplink"), 0);

    std::vector<ModifyInfo_C> old;
    // Old values must be read before `modifyLink` overwrites them. Link 3 still gets an entry,
    // with no attributes, and link 9 gets none.
    ASSERT_EQ(m_links.getOldAttrVal(conn(), changes, "tbl_tmplink", old), 0);
    EXPECT_THAT(old, ElementsAre(ModifyInfo_C{dnOf(1), {{"label", "l"}, {"memo", "m"}}},
                                 ModifyInfo_C{dnOf(2), {{"parent_lk", "s"}, {"paras", "p"}, {"direction", "3"}}},
                                 ModifyInfo_C{dnOf(3)}));
    ASSERT_EQ(m_links.modifyLink("tbl_tmplink", changes, conn()), 0);
    EXPECT_THAT(rows("select label, parent_lk, paras, memo, direction from tbl_link order by obj_id"),
                ElementsAre(kHostile + "|s|p||3", "l|t|q|m|32767", "l|s|p|m|3", "l|s|p|m|3"));
}

TEST_P(CDBManagerLinkTest, ADirectionOutOfRangeFailsEitherWayOfModifyingInItsOwnWords) {
    ASSERT_EQ(m_links.createLink({Link_C{.obj_id = 1}}, conn()), 0);
    TraceClient::open(kTraceError);
    // The valid 2 goes first, so the row holds a known value that both refused directions must
    // leave alone.
    for (const auto& [direction, result] : {std::pair("2", 0), std::pair("40000", 10301), std::pair("-40000", 10301)}) {
        const ChangesByObjID changes = {{1, {{"direction", direction}}}};
        EXPECT_EQ(m_links.modifyLink(changes, conn()), result);
        EXPECT_EQ(m_links.CreateTmpLinkTbl(changes, conn(), "tbl_tmplink"), result);
        // A refused batch leaves the staging table empty: the one row of the round before is gone
        // as well.
        EXPECT_EQ(count("tbl_tmplink"), result == 0 ? 1 : 0);
        EXPECT_THAT(rows("select direction from tbl_link"), ElementsAre("2"));
    }
    TraceClient::close();
    EXPECT_THAT(m_root.read("log/trace.log"),
                AllOf(HasSubstr("CDBManagerLink::modifyLink>>attr direction value:40000 out of limits!"),
                      HasSubstr("CDBManagerLink::CreateTmpLinkTbl>>attr:direction, value:-40000 out of limits!")));
}

KIV_ON_BOTH_DATABASES(CDBManagerLinkTest);

}  // namespace
}  // namespace Oxelkiv::test
