/*
 * Covers what the managers have in common: type tables, filters, ID tables, transactions, the
 * highest numbers in use, and the indexes behind their statements. Filters are mostly tried
 * through matching(), which calls queryObjID on the NE table. The index tests record statements
 * with a DatabaseFaults object, remove it, and then have planOf() ask the database how it would
 * run them. Given a text or a number, DatabaseFaults instead makes matching statements, or the
 * call of that number, fail.
 */
#include <regex>

#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/Filter.h"
#include "tests/persistence/TopologyTablesTest.h"
#include "tests/support/DatabaseFaults.h"

namespace Oxelkiv::test {
namespace {

std::string repeated(const std::string& text, int times) {
    return join(std::vector(times, text), "");
}

class CDBManagerTest : public TopologyTablesTest {
protected:
    std::vector<int32_t> matching(const std::string& filter, const std::vector<int32_t>& among = {},
                                  const std::string& ownFilter = "") {
        std::vector<int32_t> matches = {-1};
        EXPECT_EQ(m_nes.queryObjID(among, filter, kNETable, matches, conn(), ownFilter), 0) << filter;
        return matches;
    }

    /// How the database would run a statement that the service made, with '1' for each parameter.
    std::string planOf(const std::string& call) {
        // PostgreSQL rightly scans tables as small as these unless told to avoid it.
        const bool sqlite = GetParam() == SAClient_t::kSqlite;
        if (!sqlite) execute("set enable_seqscan = off");
        // The recorded text still has its placeholders, such as :1, which have no values here. The
        // quoted '1' serves for number and text columns alike, because PostgreSQL gives an untyped
        // literal the type it is compared with.
        const std::string sql = std::regex_replace(call, std::regex(":[0-9]+"), "'1'");
        return join(rows((sqlite ? "explain query plan " : "explain ") + sql), "\n");
    }

    /// Each statement with a condition finds its rows through an index.
    void expectNoTableScans(const std::vector<std::string>& calls) {
        // SQLite reports SCAN for a full read and SEARCH for an indexed one; PostgreSQL says Seq
        // Scan on. Tables whose names start with tbl_tmp are exempt: they are filled for the
        // request itself, so reading them whole is expected.
        const std::regex scan("(SCAN|Seq Scan on) tbl_(?!tmp)");
        int checked = 0;
        for (const std::string& call : calls) {
            if (call.find(" where ") == std::string::npos) continue;
            const std::string plan = planOf(call);
            EXPECT_FALSE(std::regex_search(plan, scan)) << call << '\n' << plan;
            ++checked;
        }
        // Without this, a call list that came out empty would pass.
        EXPECT_GT(checked, 0);
    }
};

TEST_P(CDBManagerTest, ATypeDeletionTakesTheTypesOfItsIDsOnly) {
    const std::vector<TypeInfo_C> types = {{1, "one", 0, {{"f", "1", 0}}}, {2, "two", 0, {{"f", "2", 0}}}};
    ASSERT_EQ(m_subnets.createSNType(types, conn(), false), 0);
    ASSERT_EQ(m_links.createLinkType(types, conn(), false), 0);
    // Both tables hold IDs 1 and 2 with a feature of the same name, so a deletion that reached
    // into the other kind's table, or took features by name, would show.
    EXPECT_EQ(m_subnets.deleteSNType({types[0]}, conn()), 0);
    EXPECT_EQ(m_links.deleteLinkType({types[1]}, conn()), 0);
    std::vector<TypeInfo_C> subnetTypes, linkTypes;
    ASSERT_EQ(m_subnets.querySNType(conn(), subnetTypes), 0);
    ASSERT_EQ(m_links.queryLinkType(conn(), linkTypes), 0);
    EXPECT_THAT(subnetTypes, ElementsAre(types[1]));
    EXPECT_THAT(linkTypes, ElementsAre(types[0]));
}

TEST_P(CDBManagerTest, TypesComeBackByIDWithTheirFeaturesInOrder) {
    std::vector<TypeInfo_C> types;
    for (const int32_t id : numbers(1, 250))
        types.push_back({id, kHostile, id - 1, {{"z", kHostile, 2}, {"a", "", 0}}});
    // Types go in from 250 down to 1 and must come back ascending, with feature z still before a.
    // Creating type 1 a second time fails.
    ASSERT_EQ(m_nes.createNEType({types.rbegin(), types.rend()}, conn(), false), 0);
    EXPECT_EQ(m_nes.createObjectType(types[0], kNETypeTable, conn()), 10301);

    std::vector<TypeInfo_C> read;
    ASSERT_EQ(m_nes.queryNEType(conn(), read), 0);
    EXPECT_EQ(read, types);
    // 121 to 320 are asked for, and the 70 IDs without a type are simply passed over. An empty
    // list, further down, reads all types.
    ASSERT_EQ(m_nes.queryNEType(numbers(121, 200), conn(), read), 0);
    EXPECT_EQ(read, std::vector(types.begin() + 120, types.end()));

    ASSERT_EQ(m_nes.deleteNEType({types.begin() + 1, types.end()}, conn()), 0);
    ASSERT_EQ(m_nes.queryNEType({}, conn(), read), 0);
    EXPECT_THAT(read, ElementsAre(types[0]));
}

TEST_P(CDBManagerTest, TypesAreNotInsertedWhenTheTableCouldNotBeEmptied) {
    const auto createAll = [&](int32_t id) {
        const std::vector<TypeInfo_C> types = {{id, "type", 0, {{"f"}}}};
        return std::vector{m_nes.createNEType(types, conn(), true), m_links.createLinkType(types, conn(), true),
                           m_subnets.createSNType(types, conn(), true)};
    };
    EXPECT_THAT(createAll(1), ElementsAre(0, 0, 0));
    EXPECT_THAT(createAll(2), ElementsAre(0, 0, 0));
    // Up to here the last argument, true, emptied each table before the insert. Now that step
    // fails, and type 3 must not be inserted beside type 2, which has to be the one row left in
    // each table.
    const DatabaseFaults faults("delete from");
    EXPECT_THAT(createAll(3), ElementsAre(10301, 10301, 10301));
    for (const std::string table : {kNETypeTable, kLinkTypeTable, kSubnetTypeTable}) {
        EXPECT_THAT(rows("select type_id from " + table), ElementsAre("2")) << table;
    }
}

TEST_P(CDBManagerTest, FiltersSelectTheSameRowsOnBothDatabases) {
    ASSERT_EQ(m_nes.createNE({{.dn = "c", .type = 3, .label = "10", .pri_status = -1, .obj_id = 3},
                              {.dn = "a", .type = 1, .label = "it's :1", .memo = "a", .obj_id = 1},
                              {.dn = "B", .type = 2, .label = "9", .obj_id = 2}},
                             conn()),
              0);
    // "dn < 'a'" goes by character code, where B comes before a, whatever the database's locale.
    // "label < 9" compares as text, so "10" is below "9", whereas '2' against type compares as
    // numbers. "and" binds tighter than "or". Doubled quotes make the whole of ' or '1'='1 one
    // literal, which no label equals. 400 nines fit no integer type and still have to compare. The
    // last two cases lie exactly on the limits for depth and comparisons.
    const std::pair<std::string, std::vector<int32_t>> cases[] = {
        {"", {1, 2, 3}},
        {" \t", {1, 2, 3}},
        {"label='it''s :1'", {1}},
        {"label = ''' or ''1''=''1'", {}},
        {"TYPE >= 2 AND Not (dn='c')", {2}},
        {"type=1 or type=2 and dn='c'", {1}},
        {"(type=1 or type=3)and dn!='a'", {3}},
        {"dn < 'a'", {2}},
        {"label < 9", {3}},
        {"'2' <= type", {2, 3}},
        {"pri_status=-1", {3}},
        {"pri_status < -0.5 and type <> 2.5", {3}},
        {"pri_status < 70000 and type < " + repeated("9", 400), {1, 2, 3}},
        {"dn = memo", {1}},
        {repeated("type=9 or type=9 and (", kMaxFilterDepth) + "type=9 or type=9 and type=1" +
             repeated(")", kMaxFilterDepth),
         {}},
        {repeated("type=9 or ", kMaxFilterComparisons - 1) + "type=2", {2}},
    };
    for (const auto& [filter, expected] : cases) {
        EXPECT_EQ(matching(filter), expected) << filter;
        EXPECT_EQ(matching(filter, {3, 2, 1}, "type > 0"), expected) << filter;
    }
    // The given filter has to be bracketed before the own one is joined to it: type=1 or type=2
    // and dn='B' would let NE 1 in as well.
    EXPECT_THAT(matching("type=1 or type=2", {}, "dn='B'"), ElementsAre(2));
}

TEST_P(CDBManagerTest, AnyOtherFilterIsRefusedBeforeAStatementRuns) {
    // "type=1) or (type=2" would close a bracket put around the filter. rowid and tbl_ne.type are
    // not among the names a filter may use, and type=dn compares a number with a text. The text of
    // explicit length 7 ends in a zero character, where a C string would stop. 100,000 open
    // brackets would exhaust the stack of a parser that recurses without a limit. The last two go
    // one step beyond the limits that the previous test reaches.
    const std::string filters[] = {"type=1; delete from tbl_ne",
                                   "type=1 -- x",
                                   "type=1 /* x */",
                                   "type in (select type from tbl_sn)",
                                   "type=1) or (type=2",
                                   "(type=1",
                                   "()",
                                   "nothing=1",
                                   "rowid=1",
                                   "tbl_ne.type=1",
                                   "length(dn)=1",
                                   "dn like 'a'",
                                   "dn=\"a\"",
                                   "dn='open",
                                   "dn='a' 'b'",
                                   "type='abc'",
                                   "type=''",
                                   "type=1x",
                                   "type=1.",
                                   "type=1e3",
                                   "type=:1",
                                   "type=dn",
                                   "1=1",
                                   "type",
                                   "type==1",
                                   "type=1 and",
                                   "type=1 ortype=2",
                                   std::string("type=1\0", 7),
                                   repeated("(", 100'000),
                                   repeated("not ", kMaxFilterDepth + 1) + "type=1",
                                   repeated("type=1 or ", kMaxFilterComparisons) + "type=1"};
    const DatabaseFaults watcher;
    for (const std::string& filter : filters) {
        std::vector<int32_t> matches;
        // 120 IDs would otherwise fill an ID table, so an empty call list shows that the filter is
        // parsed before that.
        EXPECT_EQ(m_nes.queryObjID(numbers(1, 120), filter, kNETable, matches, conn(), "type=1"), 10003) << filter;
    }
    EXPECT_THAT(watcher.calls(), IsEmpty());
}

TEST_P(CDBManagerTest, AFilterIsHeldToTheGivenIDsAndLeavesNoTableBehind) {
    storeNEs(130);
    // Without a filter the given list comes back as it is, unsorted and with 999, for which there
    // is no NE.
    EXPECT_THAT(matching("", {999, 5}), ElementsAre(999, 5));
    for (const size_t size : {119, 120}) {
        EXPECT_EQ(matching("type=0 or obj_id>0", numbers(5, size)), numbers(5, size));
    }
    // The select fails after the 120 IDs were put in their table; the table has to be dropped on
    // this path too.
    const DatabaseFaults faults("order by");
    std::vector<int32_t> matches;
    EXPECT_EQ(m_nes.queryObjID(numbers(1, 120), "type=0", kNETable, matches, conn()), 10301);
    EXPECT_FALSE(CDBMgrEngine::IsTableExist(CDBMgrEngine::appendTmpRealtblName("queryObjID_int", 57, conn()), conn()));
}

TEST_P(CDBManagerTest, AShortListFillsAnIDTableOnlyWhenToldTo) {
    EXPECT_EQ(m_nes.BulkInsertIntToTbl(numbers(1, 119), conn(), "tbl_tmpint", true), 0);
    EXPECT_FALSE(CDBMgrEngine::IsTableExist("tbl_tmpint", conn()));
    EXPECT_EQ(m_nes.BulkInsertIntToTbl(numbers(1, 50), conn(), "tbl_tmpint", false), 0);
    EXPECT_EQ(count("tbl_tmpint"), 50);
    EXPECT_EQ(m_nes.BulkInsertIntToTbl({}, conn(), "", true), 10301);
}

TEST_P(CDBManagerTest, ATransactionStepStoresEverythingOrReportsFailureAndStoresNothing) {
    const std::vector<NE_C> nes = {{.dn = "a", .features = {{"f"}}, .obj_id = 1}};
    const auto create = [&](int outcome) {
        return withTransaction("test", [&](SAPooledConnection& on) {
            // The step can do its insert and yet report a failure of its own, 10001, which must be
            // passed on and undo the insert.
            const int result = m_nes.createNE(nes, on);
            return result == 0 ? outcome : result;
        });
    };
    EXPECT_EQ(create(10001), 10001);
    // Each round lets the next database call fail, 1, 2, 3 and so on, until the number is beyond
    // the last call and create succeeds. The count at the top checks the attempt before it; it
    // runs while no faults are set, so that its own calls are not struck.
    for (size_t call = 1;; ++call) {
        ASSERT_EQ(count("tbl_ne") + count("tbl_nefeature"), 0) << call;
        const DatabaseFaults faults(call);
        const int result = create(0);
        ASSERT_EQ(result, faults.struck() ? 10301 : 0) << call;
        if (result == 0) break;
    }
    EXPECT_EQ(count("tbl_ne") + count("tbl_nefeature"), 2);
}

TEST_P(CDBManagerTest, TheHighestNumbersInUseAreFound) {
    const CDBManagerIDMgr ids;
    uint32_t number = 0;
    ASSERT_EQ(ids.GetVirNEMaxID(number, conn()), 0);
    EXPECT_EQ(number, 20971520u);

    std::vector<NE_C> nes = {{.dn = "NE=25000000", .type = 1, .obj_id = 57}};
    // Just 20971521 and 21000007 count. The rest have a character that is not a digit, too few or
    // too many digits, or, like 25165824, lie outside the range; 25000000 is of type 1 instead of
    // 301.
    for (const char* dn : {"NE=20971521", "NE=21000007", "NE=24abcdef", "NE=2400000a", "NE=24x00000", "NE=25165824",
                           "NE=2400000", "NE=240000000"}) {
        nes.push_back({.dn = dn, .type = 301, .obj_id = static_cast<int32_t>(nes.size())});
    }
    ASSERT_EQ(m_nes.createNE(nes, conn()), 0);
    ASSERT_EQ(ids.GetVirNEMaxID(number, conn()), 0);
    EXPECT_EQ(number, 21000007u);

    // The number passed in is raised but not lowered: 10 becomes 57, the highest ID stored, and
    // 100 stays.
    for (const auto& [before, after] : {std::pair(10, 57), std::pair(100, 100)}) {
        int32_t highest = before;
        ASSERT_EQ(ids.checkMaxObjID(conn(), kNETable, "obj_id", highest), 0);
        EXPECT_EQ(highest, after);
    }
}

TEST_P(CDBManagerTest, NoStatementOnSingleObjectsScansATable) {
    const std::vector<std::string> dns = {"a", "b"};
    const ChangesByObjID changes = {{1, {{"label", "x"}}}};
    const FeaturesByObjID features = {{1, {{"f"}}}};
    storeNEs(1);
    ASSERT_EQ(m_groups.createNEGroup({{.dn = "a", .obj_id = 1}}, conn()), 0);

    // The setup above is kept out of the recording, and the watcher is an optional so that it can
    // be ended before expectNoTableScans() runs statements of its own.
    std::optional<DatabaseFaults> watcher(std::in_place);
    // Two IDs and 120 IDs make the calls use both forms, without and with an ID table. Results are
    // ignored; the recorded statements are what is checked.
    for (const std::vector<int32_t>& ids : {numbers(1, 2), numbers(1, 120)}) {
        std::vector<NE_C> nes;
        std::vector<Link_C> links;
        std::vector<Subnet_C> subnets;
        std::vector<NEGroup_C> groups;
        const std::string table = idTableFor(ids);
        m_nes.queryNEByID(ids, table, {}, nes, conn());
        m_links.queryLinkByID(ids, table, {}, links, conn());
        m_subnets.querySNByID(ids, table, {}, subnets, conn());
        m_groups.queryNEGroupByID(ids, {}, groups, conn());
        m_nes.modifyNEParent(conn(), "", "/", ids, table);
        m_nes.deleteNode(conn(), "tbl_nefeature", ids, table);
        m_links.deleteLink(ids, table, conn());
    }
    std::vector<NERelation_C> relations;
    std::vector<ModifyInfo_C> oldValues;
    DNsByGroup regions;
    m_nes.modifyNE(changes, conn());
    m_nes.setNEFeature(conn(), features, {}, features);
    m_nes.modifyNESeqGDN({{"g", dns}}, conn());
    m_nes.queryNEGdnNotNull(dns, regions, conn());
    m_nes.queryNERelation("first_dn='a' or second_dn='a'", conn(), relations);
    std::vector<NE_C> nes(1);
    std::vector<FuncUnit_C> unitFeatures;
    m_nes.queryRelationsOfNEs(nes, conn());
    m_nes.queryFeatureByObjID(1, conn(), unitFeatures, {"f"});
    m_nes.deleteNERelation("", "b", {"t"}, conn(), relations);
    m_nes.deleteNERelation(dns, conn());
    // This table has to be created before the next two calls, which are given its name.
    m_links.CreateTmpLinkTbl(changes, conn(), "tbl_tmplink");
    m_links.getOldAttrVal(conn(), changes, "tbl_tmplink", oldValues);
    m_links.modifyLink("tbl_tmplink", changes, conn());
    m_groups.modifyNEGroup({ModNEGroup_C{"a", {{"label", "x"}}, {}, dns}}, conn());
    m_groups.modifyNEGroup2NE({{"g", {{"a", "b"}}}}, conn());
    m_groups.deleteNEGroup2NE(dns, conn(), false);
    m_groups.deleteNEGroup(dns, conn());
    const std::vector<std::string> calls = watcher->calls();
    watcher.reset();
    expectNoTableScans(calls);
}

TEST_P(CDBManagerTest, NoStatementOnSingleSubnetsGroupsOrDeviceRecordsScansATable) {
    const std::vector<std::string> dns = {"a", "b"};
    const ChangesByObjID changes = {{1, {{"label", "x"}}}};
    const MaintainInfo_C maintainer{1, "ann", "ops"};
    const DefaultSnmpParaKey_C profile{"p", 1};
    const CDBManagerMT& maintenance = *CDBManagerMT::Instance();
    const CDBManagerSnmp& snmp = *CDBManagerSnmp::Instance();

    // No records are stored first: a plan is made from the statement text, so it does not matter
    // that these calls find nothing.
    std::optional<DatabaseFaults> watcher(std::in_place);
    for (const std::vector<int32_t>& ids : {numbers(1, 2), numbers(1, 120)}) {
        const std::string table = idTableFor(ids);
        std::vector<DevSnmpParaDS_C> devices;
        m_subnets.deleteSubnet(ids, table, conn());
        snmp.queryDevSnmp(ids, conn(), devices);
    }
    NEGroup_C group;
    std::vector<std::string> found;
    std::set<std::string> members;
    std::map<int32_t, std::set<std::string>> membersByClass;
    std::set<int32_t> maintainers;
    std::set<std::string> devices;
    std::vector<DevMaintainInfo_C> locations;
    std::vector<DevSnmpPara_C> parameters;
    std::vector<DefaultSnmpPara_C> profiles;
    int32_t owner = 0;
    m_subnets.modifySubnet(changes, conn());
    m_links.modifyLink(changes, conn());
    m_groups.queryGPByDN("a", {}, group, conn());
    m_groups.queryChildGPByDN("a", found, conn());
    m_groups.queryChildNEByDN("a", found, conn());
    m_groups.queryChildNEByDN("a", {"b", "c"}, members, conn());
    m_groups.queryClass2SingleNE({1}, {"b", "c"}, conn(), membersByClass);
    maintenance.modifyMTInfo(maintainer, conn());
    maintenance.isMTInfoExist(conn(), maintainer, true);
    maintenance.queryMTInfo({1}, conn(), maintainers);
    maintenance.deleteMTInfo({1}, conn());
    maintenance.modifyDevMTInfo({{"a", {{"city", "x"}}}}, conn());
    maintenance.queryDevMTInfo(dns, conn(), devices);
    maintenance.queryDevMTInfo(dns, conn(), locations);
    maintenance.deleteDevMTInfo(dns, conn());
    snmp.modifyDevSnmp({{"a", {{"iPort", "1"}}}}, {}, conn());
    snmp.queryDevSnmp(dns, conn(), parameters);
    snmp.isSnmpEngineIDExist("e", devices, conn());
    snmp.deleteDevSnmp(dns, conn());
    snmp.modifyDftSnmp({{profile.szProfileName, profile.iVersion, {{"iPort", "1"}}}}, conn());
    snmp.isDftSnmpExist(profile, conn());
    snmp.getDftSnmpParaUserID(profile, conn(), owner);
    snmp.GetDftSNMPPara({profile}, profiles, conn());
    snmp.deleteDftSnmp({profile}, conn());
    const std::vector<std::string> calls = watcher->calls();
    watcher.reset();
    expectNoTableScans(calls);
}

TEST_P(CDBManagerTest, AnEqualityFilterOnAColumnThatClientsFilterOnUsesItsIndex) {
    const std::pair<const char*, const char*> columns[] = {
        {kNETable, "label"},       {kNETable, "ipaddr"},  {kNETable, "type"},      {kNETable, "parent_sn"},
        {kNETable, "parent_ne"},   {kNETable, "gdn"},     {kSubnetTable, "label"}, {kSubnetTable, "parent_sn"},
        {kSubnetTable, "type"},    {kLinkTable, "label"}, {kLinkTable, "left_ne"}, {kLinkTable, "right_ne"},
        {kLinkTable, "parent_lk"}, {kLinkTable, "type"},
    };
    for (const auto& [table, column] : columns) {
        const std::string filter = std::string(column) + "='1'";
        std::optional<DatabaseFaults> watcher(std::in_place);
        std::vector<int32_t> matches;
        ASSERT_EQ(m_nes.queryObjID({}, filter, table, matches, conn()), 0) << table << ' ' << filter;
        std::vector<std::string> selects = watcher->calls();
        watcher.reset();
        // Other calls may surround the query; just the select that applies the filter is to be
        // explained, and there must be exactly one.
        std::erase_if(selects, [](const std::string& call) { return !call.starts_with("select obj_id from"); });
        ASSERT_EQ(selects.size(), 1u) << table << ' ' << filter;
        // The index is looked for by name, so it must be called after its table, then _by_, then
        // the column.
        EXPECT_THAT(planOf(selects[0]), testing::HasSubstr(std::string(table) + "_by_" + column)) << selects[0];
    }
}

KIV_ON_BOTH_DATABASES(CDBManagerTest);

}  // namespace
}  // namespace Oxelkiv::test
