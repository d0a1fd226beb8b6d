/*
 * Checks that groups of class 1 have their parent constrained and drive the gdn column of tbl_ne,
 * while groups of another class pass through the same calls without effect. The fixture stores NEs
 * and groups first; the tests then hand group records straight to the registry and read the
 * outcome back from tbl_ne and tbl_sync.
 */
#include "kiv_impl/extend/GPExtendFactory.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
#include "tests/support/CacheTest.h"
#include "tests/support/DatabaseFaults.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// R and S are maintenance regions, "other" is a group of another class, and x, y and z are NEs.
class MTRegionExtendTest : public CacheTest {
protected:
    ~MTRegionExtendTest() override {
        GPExtendFactory::destroy();
        CDBManagerSync::destroy();
    }

    void SetUp() override {
        CacheTest::SetUp();
        // A skip in the base's SetUp only returns from that call, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        storeNEs({{.dn = "x", .obj_id = 10}, {.dn = "y", .obj_id = 11}, {.dn = "z", .obj_id = 12}});
        storeGroups({m_r, m_s, m_other});
        loadCaches();
        ASSERT_TRUE(CDBManagerSync::Instance());
    }

    DNVec regions() { return rows("select gdn from tbl_ne order by dn"); }

    // Emptying the whole table makes each call report only what was written since the last one; a
    // DN journalled twice would be listed twice.
    DNVec takeJournal() {
        const DNVec dns = rows("select dn from tbl_sync where columninfo = 1 << 24 order by dn");
        execute("delete from tbl_sync");
        return dns;
    }

    const GPExtendFactory& m_registry = *GPExtendFactory::instance();
    const NEGroup_C m_r{.dn = "R", ._cxx_class = 1, .parent = "G", .childNE = {"x"}, .obj_id = 20};
    const NEGroup_C m_s{.dn = "S", ._cxx_class = 1, .parent = "G", .childNE = {"y"}, .obj_id = 21};
    const NEGroup_C m_other{.dn = "other", ._cxx_class = 2, .parent = "R", .childNE = {"z"}, .obj_id = 22};
};
KIV_ON_BOTH_DATABASES(MTRegionExtendTest);

TEST_P(MTRegionExtendTest, OnlyRegionsMustStayBelowTheirRoot) {
    int code = -1;
    // This group has the parent "R" that is refused for a region below, yet it passes and leaves
    // the code untouched.
    EXPECT_TRUE(m_registry.checkValid(m_other, code));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(m_registry.checkValid(m_r, code));
    EXPECT_FALSE(m_registry.checkValid({._cxx_class = 1, .parent = "R"}, code));
    EXPECT_EQ(code, 10711);

    std::set<std::string> fixed;
    EXPECT_EQ(m_registry.getUnmodifiableAttrs("other", fixed), 0);
    EXPECT_THAT(fixed, IsEmpty());
    EXPECT_EQ(m_registry.getUnmodifiableAttrs("R", fixed), 0);
    EXPECT_THAT(fixed, ElementsAre("parent"));
}

TEST_P(MTRegionExtendTest, AnNEsRegionFollowsItsMembershipWithOneJournalRow) {
    EXPECT_EQ(m_registry.createToDB({{.dn = "empty", ._cxx_class = 1, .parent = "G"}}, conn()), 0);
    EXPECT_THAT(regions(), ElementsAre("", "", ""));
    EXPECT_THAT(takeJournal(), IsEmpty());

    EXPECT_EQ(m_registry.createToDB({m_other, m_r, m_s}, conn()), 0);
    EXPECT_THAT(regions(), ElementsAre("R", "S", ""));
    EXPECT_THAT(takeJournal(), ElementsAre("x", "y"));

    // y joins R and then leaves S, yet ends in R with a single journal row; x leaves R and stays
    // without a region, since neither "other" nor "unknown" can give it one.
    const std::vector<ModNEGroup_C> changes{
        {"R", {}, {"y"}, {"x"}}, {"S", {}, {}, {"y"}}, {"R", {}, {"z"}}, {"other", {}, {"x"}}, {"unknown", {}, {"x"}}};
    EXPECT_EQ(m_registry.modifyToDB(changes, conn()), 0);
    EXPECT_THAT(regions(), ElementsAre("", "R", "R"));
    EXPECT_THAT(takeJournal(), ElementsAre("x", "y", "z"));

    // The NEs listed in the records count, not the stored gdn: x moves to R's parent G, y is
    // cleared although it stood at R, and z keeps R because only "other" lists it.
    EXPECT_EQ(m_registry.deleteFromDB({m_r, m_other}, KIV_POLICY_C::kReparent, conn()), 0);
    EXPECT_EQ(m_registry.deleteFromDB({m_s}, KIV_POLICY_C::kRecursive, conn()), 0);
    EXPECT_THAT(regions(), ElementsAre("G", "", "R"));
    EXPECT_THAT(takeJournal(), ElementsAre("x", "y"));
}

TEST_P(MTRegionExtendTest, AFailedWriteFailsTheStep) {
    // The first fault hits the region's update, the second its journal row; either must surface as
    // 10301.
    for (const char* statement : {"update tbl_ne", "tbl_sync"}) {
        const DatabaseFaults faults{std::string(statement)};
        EXPECT_EQ(m_registry.createToDB({m_r}, conn()), 10301) << statement;
        EXPECT_EQ(m_registry.modifyToDB({{"R", {}, {"y"}}}, conn()), 10301) << statement;
        EXPECT_EQ(m_registry.deleteFromDB({m_r}, KIV_POLICY_C::kPlain, conn()), 10301) << statement;
    }
}

}  // namespace
}  // namespace Oxelkiv::test
