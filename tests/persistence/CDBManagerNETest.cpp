/*
 * Checks how m_nes stores, reads, moves and deletes NEs together with their features, relations
 * and device types, on both databases. Rows mostly come from storeNEs() or createNE(), are changed
 * through m_nes, and are then compared as NE_C records through read() or as text through rows().
 * Longer ID lists go to the calls together with a table from idTableFor(). DatabaseFaults either
 * records the statements or makes chosen ones fail.
 */
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "tests/persistence/TopologyTablesTest.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

class CDBManagerNETest : public TopologyTablesTest {
protected:
    std::vector<NE_C> read(const std::vector<int32_t>& objIDs, const std::set<std::string>& attrs = {}) {
        // A blank NE is there from the start, so a query that appends to its output instead of
        // replacing it fails the comparison.
        std::vector<NE_C> nes(1);
        EXPECT_EQ(m_nes.queryNEByID(objIDs, idTableFor(objIDs), attrs, nes, conn()), 0);
        return nes;
    }

    std::vector<std::string> relations() { return rows("select paras from tbl_nerelation order by rowid"); }
};

TEST_P(CDBManagerNETest, EveryColumnIsStoredAndOnlyTheNamedOnesAreRead) {
    NE_C ne = sample<NE_C>();
    ne.label = kHostile;
    ne.sync = 2;
    ASSERT_EQ(m_nes.createNE(std::vector{ne}, conn()), 0);
    // queryNEByID leaves these five parts at their defaults even when no attributes are named,
    // which stands for all, so the expected NE drops them.
    ne.spare_text.clear();
    ne.extendAttrs.clear();
    ne.relations.clear();
    ne.mtInfo = DevBaseMTInfo_C();
    ne.snmpPara = SnmpPara_C();

    EXPECT_THAT(read({ne.obj_id, 999}), ElementsAre(ne));
    EXPECT_THAT(read({ne.obj_id}, {"label", "OBJ_ID"}), ElementsAre(NE_C{.label = ne.label, .obj_id = ne.obj_id}));
    EXPECT_THAT(read({ne.obj_id}, {"FEATURE"}), ElementsAre(NE_C{.features = ne.features, .obj_id = ne.obj_id}));
    // No IDs means no NEs here, unlike queryNEType, where an empty list reads all types.
    EXPECT_THAT(read({}), IsEmpty());

    const DatabaseFaults watcher;
    // "dn" by itself is valid, so each case shows that one bad name refuses the whole set.
    for (const char* name : {"DN", "adapter", "dn from tbl_sn --", ""}) {
        std::vector<NE_C> nes;
        EXPECT_EQ(m_nes.queryNEByID({ne.obj_id}, "", {"dn", name}, nes, conn()), 10013) << name;
    }
    EXPECT_THAT(watcher.calls(), IsEmpty());
}

TEST_P(CDBManagerNETest, ReadsMovesAndDeletesWorkOnBothSidesOfTheIDTableLimit) {
    storeNEs(240);
    for (const std::vector<int32_t>& objIDs : {numbers(1, 119), numbers(120, 120)}) {
        ASSERT_EQ(m_nes.modifyNEParent(conn(), "", kHostile, objIDs, idTableFor(objIDs)), 0);
        // The IDs go in backwards and the NEs still come back in ascending order; their features
        // keep the order of insertion, z before a.
        const std::vector<NE_C> nes = read({objIDs.rbegin(), objIDs.rend()});
        EXPECT_EQ(objIDsOf(nes), objIDs);
        for (const NE_C& ne : nes) {
            ASSERT_EQ(ne.parent_sn, kHostile);
            ASSERT_THAT(ne.features, ElementsAre(FuncUnit_C{"z"}, FuncUnit_C{"a"}));
        }
        // A deletion gives back the rows that went, as a read gives them.
        std::vector<NE_C> taken;
        CDBManagerNE::FeaturesByAge features;
        QueryBatch batch("take", conn());
        m_nes.takeNEByID(objIDs, idTableFor(objIDs), taken, features, batch);
        // The batch does the reading: taken and features are complete only after read() succeeds,
        // so attachFeatures has to follow it.
        ASSERT_EQ(batch.read(), 0);
        CDBManagerNE::attachFeatures(features, taken);
        EXPECT_EQ(taken, nes);
    }
    // 1 to 119 and 120 to 239 are gone; NE 240 was in neither list and keeps its empty parent and
    // both features.
    EXPECT_THAT(rows("select obj_id, parent_sn from tbl_ne"), ElementsAre("240|"));
    EXPECT_THAT(rows("select obj_id from tbl_nefeature"), ElementsAre("240", "240"));
}

TEST_P(CDBManagerNETest, TheLoadTrimsParentsAndPrefersTheSubnet) {
    ASSERT_EQ(m_nes.createNE({{.dn = "OS=1",
                               .ipaddr = "ip",
                               .type = 5,
                               .parent_ne = "p",
                               .parent_sn = " /a=1 ",
                               .version = "v",
                               .label = "l",
                               .secu_class = "c",
                               .category = 1,
                               .secu_reg = true,
                               .features = {{"f"}},
                               .obj_id = 1,
                               .sync = 2},
                              {.dn = "b ", .parent_ne = "p\t", .parent_sn = " ", .obj_id = 2}},
                             conn()),
              0);
    std::map<std::string, NENode> nodes;
    std::map<std::string, std::string> parents;
    const auto takeNE = [&](NENode node, std::string dn, std::string parent) {
        nodes[dn] = node;
        parents[dn] = parent;
    };
    int32_t lowest = -1;
    int32_t highest = -1;
    ASSERT_EQ(m_nes.getNEIDSpan(conn(), lowest, highest), 0);
    EXPECT_EQ(std::pair(lowest, highest), std::pair(1, 2));
    // A load reads the table in parts, which meet at an ID.
    ASSERT_EQ(m_nes.getNEInfo(conn(), {2, 3}, takeNE), 0);
    // The start belongs to the range: {2, 3} yields NE 2. Its blank parent_sn counts as absent, so
    // the trimmed parent NE is reported, while the DN "b " keeps its blank.
    EXPECT_THAT(parents, ElementsAre(Pair("b ", "p")));
    ASSERT_EQ(m_nes.getNEInfo(conn(), {std::numeric_limits<int32_t>::min(), 2}, takeNE), 0);
    EXPECT_EQ(nodes["OS=1"], (NENode{{}, "ip", "l", "v", -1208004838, 1, 5, crcOf("p"), crcOf("/a=1"), 1, 2, true}));
    EXPECT_EQ(nodes["b "].parent_sn_crc, 0);
    EXPECT_THAT(parents, ElementsAre(Pair("OS=1", "/a=1"), Pair("b ", "p")));
    std::map<int32_t, int32_t> features;
    ASSERT_EQ(m_nes.getNEFeatures(conn(), [&](int32_t objID, int32_t crc) { features[objID] = crc; }), 0);
    EXPECT_THAT(features, ElementsAre(Pair(1, crcOf("f"))));

    std::map<int32_t, std::string> classes;
    ASSERT_EQ(m_nes.GetNESecuClass(classes), 0);
    EXPECT_THAT(classes, ElementsAre(Pair(1, "c"), Pair(2, "")));
}

TEST_P(CDBManagerNETest, AModificationSetsEachColumnOnceToItsLastValue) {
    storeNEs(3);
    // paras and Paras name one column, which must be set once with the last value, since
    // PostgreSQL rejects an update that assigns a column twice. For type, the digits at the start
    // count: "7, label = 'x'" stores 7 and leaves label empty.
    ASSERT_EQ(m_nes.modifyNE({{1, {{"paras", "first"}, {"PRI_STATUS", "-32768"}, {"Paras", kHostile}}},
                              {2, {{"type", "2147483647"}}},
                              {3, {{"type", "7, label = 'x'"}}}},
                             conn()),
              0);
    EXPECT_THAT(rows("select paras, pri_status, type, label from tbl_ne order by obj_id"),
                ElementsAre(kHostile + "|-32768|1|", "|0|2147483647|", "|0|7|"));
    EXPECT_EQ(m_nes.modifyNE({}, conn()), 0);
}

TEST_P(CDBManagerNETest, AModificationThatCannotBeWrittenFails) {
    storeNEs(1);
    const std::vector<NE_C> before = read({1});
    // Each case fails as a whole: no attributes, an ID without a row, unknown column names,
    // numbers outside 16 bits, and a type outside 32 bits. 4294967297 is 2^32 + 1 and would become
    // 1 if cut to 32 bits. In the third case the valid label must not be stored either.
    const ChangesByObjID cases[] = {
        {{1, {}}},
        {{9, {{"label", "x"}}}},
        {{1, {{"label", "x"}, {"feature", "x"}}}},
        {{1, {{"label = 'x', memo", "x"}}}},
        {{1, {{"category", "32768"}}}},
        {{1, {{"data_status", "-32769"}}}},
        {{1, {{"type", "4294967297"}}}},
    };
    for (const ChangesByObjID& changes : cases) {
        EXPECT_EQ(m_nes.modifyNE(changes, conn()), 10301);
        EXPECT_EQ(read({1}), before);
    }
}

TEST_P(CDBManagerNETest, OnlyAMoveToASubnetLetsAnNEWithBothParentsKeepItsParentNE) {
    ASSERT_EQ(m_nes.createNE({{.dn = "both", .parent_ne = "old", .parent_sn = "/", .obj_id = 1},
                              {.dn = "ne", .parent_ne = "old", .obj_id = 2}},
                             conn()),
              0);
    const std::string parents = "select parent_ne, parent_sn from tbl_ne order by obj_id";
    // NE 1 had a subnet already, so it keeps "old"; NE 2 had just a parent NE, which the subnet
    // replaces. The later move to an NE clears parent_sn on both.
    ASSERT_EQ(m_nes.modifyNEParent(conn(), "", "/a", {1, 2}, ""), 0);
    EXPECT_THAT(rows(parents), ElementsAre("old|/a", "|/a"));
    ASSERT_EQ(m_nes.modifyNEParent(conn(), "new", "", {1, 2}, ""), 0);
    EXPECT_THAT(rows(parents), ElementsAre("new|", "new|"));
}

TEST_P(CDBManagerNETest, RegionsAndTimeZonesReachOnlyTheirNEs) {
    const std::vector<std::string> dns = storeNEs(250);
    // The last NE but one gets no region and must be absent from the result; a region without NEs
    // is accepted and leaves no trace.
    ASSERT_EQ(
        m_nes.modifyNESeqGDN({{kHostile, {dns.begin(), dns.end() - 2}}, {"g", {dns.back()}}, {"none", {}}}, conn()), 0);
    DNsByGroup regions;
    ASSERT_EQ(m_nes.queryNEGdnNotNull(dns, regions, conn()), 0);
    EXPECT_EQ(regions, (DNsByGroup{{kHostile, {dns.begin(), dns.end() - 2}}, {"g", {dns.back()}}}));

    ASSERT_EQ(m_nes.updateTZInfoByType(2, kHostile, conn()), 0);
    EXPECT_THAT(rows("select distinct type, timezone from tbl_ne order by type"),
                ElementsAre("0|", "1|", "2|" + kHostile));
}

TEST_P(CDBManagerNETest, FeaturesAreUpdatedAddedAndDeletedInThatOrder) {
    storeNEs(2);
    const FuncUnit_C changed = {"z", kHostile, "2"};
    const FuncUnit_C added = {kHostile, "adapter", "1"};
    {
        // The failing update must stop the addition too: were "added" stored here, the successful
        // call below would add it a second time.
        const DatabaseFaults faults("update");
        EXPECT_EQ(m_nes.setNEFeature(conn(), {{1, {changed}}}, {{1, {added}}}, {}), 10301);
    }
    // The order shows in the result. The update naming kHostile finds no such feature yet; run
    // after the addition, it would blank out the adapter of "added". The feature "gone" is added
    // and then deleted again.
    ASSERT_EQ(m_nes.setNEFeature(conn(), {{1, {changed, {kHostile}}}}, {{1, {added, {"gone"}}}},
                                 {{1, {{"gone"}}}, {2, {{"z"}}}}),
              0);

    std::vector<FuncUnit_C> features;
    ASSERT_EQ(m_nes.queryFeatureByObjID(1, conn(), features, {}), 0);
    EXPECT_THAT(features, ElementsAre(changed, FuncUnit_C{"a"}, added));
    ASSERT_EQ(m_nes.queryFeatureByObjID(2, conn(), features, {"a", "z"}), 0);
    EXPECT_THAT(features, ElementsAre(FuncUnit_C{"a"}));
    ASSERT_EQ(m_nes.queryFeatureByObjID(1, conn(), features, {kHostile}), 0);
    EXPECT_THAT(features, ElementsAre(added));
}

TEST_P(CDBManagerNETest, RelationsAreDeletedByWhateverCriteriaAreGiven) {
    const std::string& a = kHostile;
    const std::vector<NERelation_C> stored = {
        {a, "b", "t1", "0"}, {a, "b", "t5", "1"}, {"b", a, "t1", "2"}, {"c", "b", "t2", "3"}};
    // The ends are matched by direction: for (a, "b"), relation 2, which runs from b to a, stays.
    // An empty string or list puts no condition on its part, so with nothing given at all every
    // relation is deleted.
    const struct {
        std::string first, second;
        std::vector<std::string> types, left;
    } cases[] = {
        {a, "b", {}, {"2", "3"}},
        {"", "b", {}, {"2"}},
        {a, "", {"t5", "x"}, {"0", "2", "3"}},
        {"", "", {"t1", "x", "y", "z", "t5", "t1"}, {"3"}},
        {"", "", {}, {}},
    };
    for (const auto& [first, second, types, left] : cases) {
        execute("delete from tbl_nerelation");
        ASSERT_EQ(m_nes.addNERelation(conn(), stored), 0);
        std::vector<NERelation_C> deleted(1);
        ASSERT_EQ(m_nes.deleteNERelation(first, second, types, conn(), deleted), 0);
        EXPECT_EQ(relations(), left);
        // The sum shows that the blank entry in deleted is replaced and that a relation is
        // reported once, even when its type is listed twice.
        EXPECT_EQ(deleted.size() + left.size(), stored.size());
    }

    ASSERT_EQ(m_nes.addNERelation(conn(), stored), 0);
    std::vector<NERelation_C> found;
    ASSERT_EQ(m_nes.queryNERelation(" first_dn='b' or type='t2'", conn(), found), 0);
    EXPECT_THAT(found, ElementsAre(stored[2], stored[3]));
    ASSERT_EQ(m_nes.queryNERelation("", conn(), found), 0);
    EXPECT_EQ(found, stored);
    EXPECT_EQ(m_nes.queryNERelation("type='t'; delete from tbl_ne", conn(), found), 10003);
    ASSERT_EQ(m_nes.deleteNERelation({a}, conn()), 0);
    EXPECT_THAT(relations(), ElementsAre("3"));
}

TEST_P(CDBManagerNETest, EachNEGetsItsRelationsAtEitherEndOnceAndInTheirOrderAndTakesThemAlong) {
    // More NEs than one statement names, so that a relation can join NEs that are read in different slices.
    std::vector<NE_C> nes(kMaxKeysPerList + 2);
    for (size_t at = 0; at < nes.size(); ++at) nes[at].dn = "NE=" + std::to_string(1000 + at);
    const std::string& first = nes.front().dn;
    const std::string& last = nes.back().dn;
    // Relation 0 joins the first and last NE, which fall into different slices and must both get
    // it; 1 has the same NE at both ends and must be listed once; 4 touches none of the NEs and
    // must survive the deletion at the end.
    const std::vector<NERelation_C> stored = {
        {.first_dn = last, .second_dn = first, .type = "across", .paras = "0"},
        {.first_dn = first, .second_dn = first, .type = "itself", .paras = "1"},
        {.first_dn = "NE=outside", .second_dn = last, .type = "in", .paras = "2"},
        {.first_dn = first, .second_dn = "NE=outside", .type = "out", .paras = "3"},
        {.first_dn = "NE=outside", .second_dn = "NE=other", .type = "none", .paras = "4"},
    };
    ASSERT_EQ(m_nes.addNERelation(conn(), stored), 0);

    ASSERT_EQ(m_nes.queryRelationsOfNEs(nes, conn()), 0);
    EXPECT_THAT(nes.front().relations, ElementsAre(stored[0], stored[1], stored[3]));
    EXPECT_THAT(nes.back().relations, ElementsAre(stored[0], stored[2]));
    for (size_t at = 1; at + 1 < nes.size(); ++at) EXPECT_THAT(nes[at].relations, IsEmpty()) << nes[at].dn;

    std::vector<std::string> dns;
    for (const NE_C& ne : nes) dns.push_back(ne.dn);
    ASSERT_EQ(m_nes.deleteNERelation(dns, conn()), 0);
    EXPECT_THAT(relations(), ElementsAre("4"));
}

TEST_P(CDBManagerNETest, SecurityFeaturesComeOnlyFromTypesThatHaveAllThree) {
    const std::vector<FeatureInfo_C> two = {
        {"regist-to-security", "1"}, {"security-object-class", "c"}, {"other", "x"}};
    std::vector<FeatureInfo_C> three = two;
    three.push_back({"map-icon", "icon"});
    ASSERT_EQ(m_nes.createNEType({{1, "two", 0, two}, {2, "three", 0, three}}, conn(), false), 0);

    // Type 1 lacks map-icon and is not added. The stale entry of type 2 is replaced, and 7, which
    // has no stored type, stays with an empty map.
    std::map<int32_t, std::map<std::string, std::string>> features = {{2, {{"stale", ""}}}, {7, {}}};
    ASSERT_EQ(m_nes.getSecuRegClass(features, {}, conn()), 0);
    EXPECT_THAT(features, ElementsAre(Pair(2, ElementsAre(Pair("map-icon", "icon"), Pair("regist-to-security", "1"),
                                                          Pair("security-object-class", "c"))),
                                      Pair(7, IsEmpty())));
}

TEST_P(CDBManagerNETest, DeviceTypesReplaceTheRowsOfTheirKey) {
    const DevTypeInfo_C first = {.DevVersionID = 1, .DevTypeName = "old"};
    const DevTypeInfo_C second = {.DevVersionID = 2, .DevTypeName = "other"};
    const std::string stored = "select DevTypeID, DevVersionID, DevTypeName from tbl_DevType order by DevVersionID";
    ASSERT_EQ(m_nes.createDevType({first, second}, conn()), 0);
    // The ID (65535 by default) and the version make up the key, so "new" replaces "old" and
    // version 2 stays. The deletion goes by the key as well: it passes the name "old" and still
    // removes "new".
    ASSERT_EQ(m_nes.createDevType({{.DevVersionID = 1, .DevTypeName = "new"}}, conn()), 0);
    EXPECT_THAT(rows(stored), ElementsAre("65535|1|new", "65535|2|other"));
    ASSERT_EQ(m_nes.deleteDevType({first}, conn()), 0);
    EXPECT_THAT(rows(stored), ElementsAre("65535|2|other"));

    execute("drop table tbl_DevType");
    // A missing table does not make the call fail.
    EXPECT_EQ(m_nes.createDevType({first}, conn()), 0);
}

KIV_ON_BOTH_DATABASES(CDBManagerNETest);

}  // namespace
}  // namespace Oxelkiv::test
