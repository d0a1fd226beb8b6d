#include <malloc.h>

#include <functional>
#include <shared_mutex>

#include "kiv_impl/core/KIVUtils.h"
#include "platform/api/KIVAPI.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"
#include "tests/support/CacheTest.h"
#include "tests/support/DatabaseFaults.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

// These two share the CRC 1621998376.
const std::string kPlumless = "NE=plumless";
const std::string kBuckeroo = "NE=buckeroo";

class ObjectCachesTest : public CacheTest {};
KIV_ON_BOTH_DATABASES(ObjectCachesTest);

TEST_P(ObjectCachesTest, ChecksumsAreThoseThatClientsCompute) {
    loadCaches();
    // The expected values are zlib's crc32 of the texts.
    const NENode ne{.label = "abc",
                    .dn_crc = 9,
                    .obj_id = 9,
                    .type = 5,
                    .parent_sn_crc = -12,
                    .category = 1,
                    .sync = 2,
                    .secu_reg = true};
    EXPECT_EQ(nes().CalcCheckSum(ne), 758298719);  // 50-121abc1
    const LinkNode link{.label = "l", .type = 10, .left_ne_crc = crcOf("OS=1"), .right_ne_crc = crcOf("/")};
    EXPECT_EQ(links().CalcCheckSum(link), 1021312916);  // 100-12080048382043925204l
    EXPECT_EQ(subnets().CalcCheckSum({.type = 1, .parent_sn_crc = crcOf("OS=1"), .label = "s"}), -1687728706);
    EXPECT_EQ(subnets().CalcCheckSum({.type = 1, .label = std::string(600, 'x')}), 1476194190);  // 510 bytes
}

TEST_P(ObjectCachesTest, AMillionNEsTakeLessThanAGigabyte) {
    constexpr int kCount = 20000;
    constexpr int64_t kMostBytesPerNE = 1024;
    std::vector<NE_C> records;
    for (int i = 0; i < kCount; ++i) {
        const std::string number = std::to_string(20971521 + i);
        records.push_back({.dn = "NE=" + number,
                           .ipaddr = formatText("10.%d.%d.%d", i >> 16, (i >> 8) & 255, i & 255),
                           .type = 301,
                           .parent_sn = "/",
                           .version = "V300R002C10",
                           .label = "core-router-" + number,
                           .features = {{"ping"}, {"snmp"}, {"telnet"}},
                           .obj_id = 1000 + i});
    }
    storeNEs(records);
    records = {};

    // What the load allocates and keeps: the caches, and the little that the database library holds on to.
    const auto allocated = [] { return static_cast<int64_t>(mallinfo2().uordblks); };
    const int64_t before = allocated();
    loadCaches();
    EXPECT_LE((allocated() - before) / kCount, kMostBytesPerNE);
}

TEST_P(ObjectCachesTest, ADNNeverStandsForAnotherWithTheSameCrc) {
    ASSERT_EQ(m_neStore.createNEType({{7, "card", 0, {{"isChildNE", "true"}}}}, conn(), false), 0);
    storeNEs({{.dn = kPlumless, .parent_sn = "/", .obj_id = 10},
              {.dn = "card", .type = 7, .parent_ne = kPlumless, .obj_id = 11}});
    storeLinks({{.dn = "L", .left_ne = kPlumless, .right_ne = "card", .obj_id = 12}});
    loadCaches();

    NENode node;
    EXPECT_FALSE(nes().dnIsExist(kBuckeroo));
    EXPECT_TRUE(nes().dnIsExist(crcOf(kBuckeroo)));
    EXPECT_EQ(nes().queryObjIDByDN(kBuckeroo), -1);
    EXPECT_EQ(nes().getNENodeInfo(kBuckeroo, node), 10201);
    std::set<std::string> cards;
    nes().getDNByChildType(kBuckeroo, cards);
    EXPECT_THAT(cards, IsEmpty());
    std::vector<int32_t> linkIDs;
    links().getLinkObjIDByDN({kBuckeroo}, linkIDs);
    EXPECT_THAT(linkIDs, IsEmpty());
    nes().deleteNE({kBuckeroo});
    EXPECT_EQ(nes().queryObjIDByDN(kPlumless), 10);

    // Stored data may hold both, and deleting either leaves the other.
    storeNEs({{.dn = kBuckeroo, .parent_sn = "/", .obj_id = 13}});
    for (const auto& [deleted, kept] : {std::pair(kPlumless, kBuckeroo), std::pair(kBuckeroo, kPlumless)}) {
        loadCaches();
        nes().deleteNE({deleted});
        std::string byCrc;
        nes().queryDNBycrcDN(crcOf(kept), byCrc);
        EXPECT_EQ(byCrc, kept);
        EXPECT_TRUE(nes().dnIsExist(kept));
        EXPECT_FALSE(nes().dnIsExist(deleted));
    }
}

TEST_P(ObjectCachesTest, OnlyALoadTrimsParentsAndMakesChildTypes) {
    const TypeInfo_C card{7, "card", 0, {{"isChildNE", "true"}, {"type_name", "own"}}};
    const std::vector<NE_C> padded{{.dn = "N", .parent_sn = " / ", .obj_id = 10}};
    loadCaches();
    nes().addType(card);
    nes().addNE(padded);
    EXPECT_TRUE(nes().typeIsExist(7));
    EXPECT_FALSE(nes().isChildType(7));
    EXPECT_EQ(nes().queryPSNByObjID(10), crcOf(" / "));

    ASSERT_EQ(m_neStore.createNEType({card, {8, "shouted", 0, {{"isChildNE", "TRUE"}}}}, conn(), false), 0);
    storeNEs(padded);
    loadCaches();
    EXPECT_TRUE(nes().isChildType(7));
    EXPECT_FALSE(nes().isChildType(8));
    EXPECT_EQ(nes().queryPSNByObjID(10), crcOf("/"));
    NECacheMgr::TypeFeatures features;
    EXPECT_EQ(nes().getNETypeFeatureValue(7, features), 0);
    EXPECT_EQ(features["type_name"], "own");
    EXPECT_EQ(nes().getNETypeFeatureValue(9, features), -1);
    EXPECT_THAT(features, IsEmpty());
}

TEST_P(ObjectCachesTest, AFailedLoadGivesNoCacheAndIsTriedAgain) {
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"tbl_nefeature", [] { return NECacheMgr::instance() != nullptr; }},
        {"tbl_sntype", [] { return SubnetCacheMgr::instance() != nullptr; }},
        {"tbl_link", [] { return LinkCacheMgr::instance() != nullptr; }},
        {"tbl_negroupclass", [] { return NEGroupCacheMgr::instance() != nullptr; }},
    };
    for (const auto& [table, loads] : cases) {
        {
            const DatabaseFaults faults{std::string(table)};
            EXPECT_FALSE(loads()) << table;
        }
        EXPECT_TRUE(loads()) << table;
    }
}

TEST_P(ObjectCachesTest, TheNETableIsReadInPartsThatTakeInEveryIDAndAreLoadedWholeOrNotAtAll) {
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    storeNEs({{.dn = "low", .parent_sn = "/", .label = "l", .obj_id = 10},
              {.dn = "high", .parent_sn = "/", .label = "h", .obj_id = kHighest}});
    // The first part begins at the lowest ID there can be, and the last ends beyond the highest.
    for (const char* part : {"where obj_id >= -2147483648 and", "and obj_id < 2147483648"}) {
        const DatabaseFaults faults{std::string(part)};
        EXPECT_EQ(NECacheMgr::instance(), nullptr) << part;
        EXPECT_TRUE(faults.struck()) << part;
    }
    loadCaches();
    for (const auto& [dn, objID, label] : {std::tuple("low", 10, "l"), std::tuple("high", kHighest, "h")}) {
        EXPECT_EQ(nes().queryObjIDByDN(dn), objID);
        std::string byLabel;
        EXPECT_EQ(nes().getDNByLabel(label, byLabel), 1);
        EXPECT_EQ(byLabel, dn);
        EXPECT_TRUE(nes().dnIsExist(crcOf(dn)));
        EXPECT_EQ(tree().getObjType(dn), DNCacheType::kNE);
    }
}

TEST_P(ObjectCachesTest, NewNEsAreCompletedFromTheirType) {
    loadCaches();
    nes().addType(
        {7, "router", 0, {{"security-object-class", "class"}, {"regist-to-security", "2"}, {"map-icon", "icon"}}});
    std::vector<NE_C> records{{.type = 7},
                              {.type = 7, .paras = "own", .secu_class = "own", .extendAttrs = {{"secu_reg", "0"}}},
                              {.type = 8, .secu_reg = true, .extendAttrs = {{"other", "1"}, {"secu_reg", "1"}}}};
    EXPECT_EQ(m_neStore.extendNEInfo(records, conn()), 0);
    DNVec completed;
    for (const NE_C& ne : records) completed.push_back(formatText("%s,%s,%s", ne.paras, ne.secu_class, ne.secu_reg));
    EXPECT_THAT(completed, ElementsAre("icon,class,true", "own,own,false", ",,false"));
}

TEST_P(ObjectCachesTest, SubnetLabelsFollowTheLabelSettings) {
    storeSubnets({{.dn = "A", .label = "a", .parent_sn = "/", .obj_id = 10},
                  {.dn = "B", .label = "b", .parent_sn = "A", .obj_id = 11}});
    loadCaches();
    const ScopeExit restore([] { KIVUtils::m_isLabelRepeat = false, KIVUtils::m_isLabelRepeatOnSubnet = true; });
    const auto taken = [] {
        return std::vector{subnets().labelIsExist("a", "/", -1), subnets().labelIsExist("a", "/", crcOf("A")),
                           subnets().labelIsExist("b", "/", -1), subnets().labelIsExist("a", "", -1),
                           subnets().labelIsExist("A", "/", -1)};
    };
    EXPECT_THAT(taken(), ElementsAre(true, true, true, true, false));
    KIVUtils::m_isLabelRepeat = true;
    EXPECT_THAT(taken(), ElementsAre(false, false, false, false, false));
    KIVUtils::m_isLabelRepeatOnSubnet = false;
    EXPECT_THAT(taken(), ElementsAre(true, false, false, false, false));
    subnets().modifyParentSN(11, "/");
    subnets().modifySN({{10, {{"LABEL", "A"}}}});
    EXPECT_THAT(taken(), ElementsAre(false, false, true, false, true));

    std::deque<bool> flags;
    subnets().labelIsExist({"b", "c", "b", "A"}, flags);
    subnets().labelIsExist(DNVec{}, flags);
    EXPECT_THAT(flags, ElementsAre(true, false, false, true));
}

TEST_P(ObjectCachesTest, SubnetTypesWithoutTheManagedFlagAreSecurityManaged) {
    ASSERT_EQ(m_subnetStore.createSNType({{5, "plain", 0, {{"f", "1"}}}, {6, "flagged", 0, {{"managedflag", "0"}}}},
                                         conn(), false),
              0);
    loadCaches();
    EXPECT_TRUE(subnets().typeIsExist(6));
    EXPECT_TRUE(KIVAPI::Instance()->isSecuSNType(5));
    EXPECT_FALSE(KIVAPI::Instance()->isSecuSNType(6));
}

TEST_P(ObjectCachesTest, PathsAndTypesAreCollectedUpToTheRoot) {
    storeSubnets({{.dn = "A", .type = 2, .label = "a", .parent_sn = "/", .obj_id = 10},
                  {.dn = "B", .type = 3, .label = "b", .parent_sn = "shelf", .obj_id = 11}});
    storeNEs({{.dn = "rack", .type = 20, .parent_sn = "/", .obj_id = 12},
              {.dn = "shelf",
               .type = 21,
               .parent_ne = "rack",
               .parent_sn = "A",
               .label = "s",
               .secu_class = "c",
               .obj_id = 13},
              {.dn = "card", .type = 22, .parent_ne = "shelf", .obj_id = 14}});
    loadCaches();

    std::map<std::string, std::string> byDN, byText;
    subnets().GetSNPathInfo(byDN, byText);
    EXPECT_THAT(byDN, ElementsAre(Pair("/", "root"), Pair("A", "root\\a"), Pair("B", "root\\a\\s\\b")));
    nes().GetNELableInfo(byDN, byText);
    EXPECT_EQ(byDN["shelf"], "s#c");
    EXPECT_EQ(byText["#"], "rack");
    std::set<int32_t> neTypes, subnetTypes;
    nes().getParentTypeSet("card", neTypes, subnetTypes);
    EXPECT_THAT(neTypes, ElementsAre(21, 22));
    EXPECT_THAT(subnetTypes, ElementsAre(1, 2));
    DNVec missing;
    subnets().getDiffData({"a"}, 2, missing);
    subnets().getDiffData({"B"}, 3, missing);
    EXPECT_THAT(missing, ElementsAre("A"));
}

TEST_P(ObjectCachesTest, LinkTypesCompleteAndLimitTheLineAttributes) {
    ASSERT_EQ(
        m_linkStore.createLinkType(
            {{5, "wide", 0, {{"line-direction", "3"}, {"line-type", "10"}, {"line-width", "35"}, {"ismulti", "no"}}}},
            conn(), false),
        0);
    loadCaches();
    using Line = std::array<int16_t, 3>;
    const std::tuple<int32_t, Line, Line> cases[] = {
        {5, {0, 0, 0}, {3, 1, 20}}, {5, {4, 9, -3}, {4, 9, 1}}, {5, {7, -1, 2}, {1, 1, 2}}, {6, {0, 0, 0}, {1, 1, 1}}};
    for (auto [type, line, expected] : cases) {
        links().CheckValidLinkType(type, line[0], line[1], line[2]);
        EXPECT_EQ(line, expected);
    }
    EXPECT_FALSE(links().typeIsMulti(5));
    EXPECT_TRUE(links().typeIsMulti(6));
}

TEST_P(ObjectCachesTest, ALinkSetIsCompleteOnlyWithEveryLinkBelowIt) {
    loadCaches();
    links().addLink({{.dn = "deep", .parent_lk = "inner", .obj_id = 13},
                     {.dn = "inner", .parent_lk = "outer", .is_set = true, .obj_id = 11},
                     {.dn = "plain", .parent_lk = "outer", .obj_id = 12},
                     {.dn = "outer", .is_set = true, .obj_id = 10}});
    EXPECT_TRUE(links().isAllChildPresent(10, {11, 12, 13}));
    EXPECT_FALSE(links().isAllChildPresent(10, {11, 12}));
    EXPECT_TRUE(links().isAllChildPresent(12, {}));
    EXPECT_FALSE(links().isAllChildPresent(99, {99}));
}

TEST_P(ObjectCachesTest, GroupsAreListedDeepestFirstAndARootIsNotItsOwnChild) {
    loadCaches();
    EXPECT_TRUE(groups().dnIsRoot("G"));
    EXPECT_FALSE(groups().hasChildGP("G"));
    EXPECT_EQ(groups().getParentObjID(2), 2);
    EXPECT_EQ(groups().queryRootByClassID(1), "G");
    EXPECT_FALSE(groups().isAllowNEMultiGP(1));

    groups().addNEGroup({{.dn = "early", .parent = "z", .obj_id = 9},
                         {.dn = "z", .parent = "G", .obj_id = 10},
                         {.dn = "y", .parent = "G", .obj_id = 11},
                         {.dn = "z1", .parent = "z", .obj_id = 12},
                         {.dn = "z2", .parent = "z", .obj_id = 13},
                         {.dn = "y1", .parent = "y", .obj_id = 14}});
    DNVec below;
    groups().queryChildGPByDN("G", below, true);
    groups().queryChildGPByDN("G", below, false);
    EXPECT_THAT(below, ElementsAre("z1", "z2", "z", "y1", "y", "z", "y"));

    EXPECT_TRUE(groups().isChildGPExistInGP("G", "z"));
    EXPECT_TRUE(groups().isChildGPExistInGP("z", "z1"));
    EXPECT_FALSE(groups().isChildGPExistInGP("G", "z1"));
    EXPECT_FALSE(groups().isChildGPExistInGP("G", "none"));
    EXPECT_FALSE(groups().isChildGPExistInGP("none", "z"));
}

TEST_P(ObjectCachesTest, StoredCyclesEndEveryWalk) {
    storeSubnets({{.dn = "A", .type = 2, .label = "a", .parent_sn = "B", .obj_id = 10},
                  {.dn = "B", .type = 3, .label = "b", .parent_sn = "A", .obj_id = 11}});
    storeNEs({{.dn = "m", .type = 4, .parent_ne = "n", .obj_id = 12},
              {.dn = "n", .type = 5, .parent_ne = "m", .obj_id = 13}});
    storeLinks({{.type = 6, .dn = "K", .parent_lk = "L", .is_set = true, .obj_id = 14},
                {.type = 7, .dn = "L", .parent_lk = "K", .is_set = true, .obj_id = 15}});
    storeGroups({{.dn = "P", .parent = "Q", .obj_id = 16}, {.dn = "Q", .parent = "P", .obj_id = 17}});
    loadCaches();

    std::set<int32_t> types, below;
    subnets().getParentTypeSet(crcOf("A"), types);
    nes().getParentTypeSet("m", types, types);
    links().getParentTypeSet("K", types);
    EXPECT_THAT(types, ElementsAre(2, 3, 4, 5, 6, 7));
    subnets().getAllChildSNByObjID(10, below);
    EXPECT_THAT(below, ElementsAre(11));
    std::map<std::string, std::string> paths, byPath;
    subnets().GetSNPathInfo(paths, byPath);
    EXPECT_EQ(paths["A"], "b\\a");
    EXPECT_TRUE(links().isAllChildPresent(14, {14, 15}));
    DNVec subgroups;
    groups().queryChildGPByDN("P", subgroups, true);
    EXPECT_THAT(subgroups, ElementsAre("Q"));
}

TEST_P(ObjectCachesTest, TheLookUpsThatOnlyTheLibrarysUsersCallAnswerFromTheCache) {
    storeSubnets({{.dn = "S", .type = 1, .label = "s", .parent_sn = "/", .obj_id = 10}});
    storeNEs({{.dn = "shelf", .ipaddr = "10.0.0.1", .type = 5, .parent_sn = "S", .obj_id = 11},
              {.dn = "card", .type = 6, .parent_ne = "shelf", .obj_id = 12},
              {.dn = "port", .type = 7, .parent_ne = "card", .obj_id = 13}});
    storeLinks({{.type = 10, .dn = "set", .left_ne = "shelf", .right_ne = "card", .is_set = true, .obj_id = 14},
                {.type = 10, .dn = "L", .parent_lk = "set", .left_ne = "card", .right_ne = "shelf", .obj_id = 15},
                {.type = 11, .dn = "M", .left_ne = "port", .right_ne = "card", .obj_id = 16}});
    loadCaches();

    EXPECT_THAT((std::vector{nes().getTypeByDN("card"), nes().getTypeByDN("none"), nes().getParentNEObjID(12),
                             nes().getParentNEObjID(11), nes().getParentNEObjID(99)}),
                ElementsAre(6, kNotCached, 11, kNotCached, kNotCached));
    EXPECT_THAT((std::vector{nes().ipIsExist("10.0.0.1"), nes().ipIsExist("10.0.0.10"), links().isLinkSet("set"),
                             links().isLinkSet("L"), links().isLinkSet("none")}),
                ElementsAre(true, false, true, false, false));
    EXPECT_THAT((std::vector{subnets().getStringDN(crcOf("S")), subnets().getStringDN(crcOf("shelf"))}),
                ElementsAre("S", ""));

    std::vector<int32_t> below = {99}, all;
    nes().getChildNEByDN("shelf", KIV_POLICY_C::kRecursive, all);
    nes().getChildNEByDN("shelf", KIV_POLICY_C::kPlain, below);
    EXPECT_THAT(all, ElementsAre(12, 13));
    EXPECT_THAT(below, ElementsAre(12));

    LinkNode link, untouched{.label = "kept"};
    EXPECT_EQ(links().getLinkNodeInfo("L", link), 0);
    EXPECT_EQ(links().getLinkNodeInfo("none", untouched), 10201);
    EXPECT_EQ(link.obj_id, 15);
    EXPECT_EQ(untouched.label, "kept");

    std::map<int32_t, std::set<std::string>> ends;
    links().getTypeLeftRightSet({10, 12}, ends);
    const std::string shelfAndCard = KIVUtils::getConnectString(crcOf("shelf"), crcOf("card"), '_');
    EXPECT_THAT(ends, ElementsAre(Pair(10, ElementsAre(shelfAndCard))));
}

TEST_P(ObjectCachesTest, ALookUpOrAChangeWithoutItsLocksEndsTheProcess) {
    loadCaches();
    m_dataHold.unlock();
    m_changeHold.unlock();
    const auto reading = [] { return std::shared_lock(g_dataMutex); };
    const auto writing = [] { return std::unique_lock(g_dataMutex); };
    const struct {
        const char* call;
        std::function<void()> run;
        const char* missing;
    } cases[] = {
        {"a look-up", [] { nes().getTypeByDN("x"); }, "g_dataMutex or g_intfMutex"},
        {"a look-up in the DN tree", [] { tree().hasChild("/"); }, "g_dataMutex or g_intfMutex"},
        {"a look-up of a type", [] { subnets().typeIsExist(1); }, "g_dataMutex or g_intfMutex"},
        {"a change", [] { links().deleteLinkByObjID({}); }, "g_intfMutex for writing"},
        {"a change under g_dataMutex alone",
         [&] {
             const auto hold = writing();
             nes().deleteNE({});
         },
         "g_intfMutex for writing"},
        {"a change under g_intfMutex alone",
         [] {
             const std::unique_lock hold(g_intfMutex);
             groups().addNEGroup({});
         },
         "g_dataMutex for writing"},
        {"a change of the DN tree while reading",
         [&] {
             const std::unique_lock hold(g_intfMutex);
             const auto readHold = reading();
             tree().deleteDN("/");
         },
         "g_dataMutex for writing"},
    };
    for (const auto& [call, run, missing] : cases) {
        SCOPED_TRACE(call);
        EXPECT_DEATH(run(), std::string("does not hold ") + missing + "\n");
    }
    // What the service does: a query reads under g_dataMutex, an access check under g_intfMutex for reading.
    {
        const auto query = reading();
        EXPECT_EQ(subnets().queryObjIDByDN("/"), 1);
    }
    const std::shared_lock check(g_intfMutex);
    EXPECT_EQ(subnets().queryObjIDByDN("/"), 1);
}

TEST_P(ObjectCachesTest, VeryDeepTreesNeedNoDeepStack) {
    constexpr int32_t kDepth = 60'000;
    loadCaches();
    std::vector<Subnet_C> chain;
    std::vector<NEGroup_C> groupChain;
    for (int32_t i = 0; i < kDepth; ++i) {
        chain.push_back({.dn = std::to_string(i), .parent_sn = i ? chain.back().dn : "/", .obj_id = 10 + i});
        groupChain.push_back({.dn = std::to_string(i), .parent = i ? groupChain.back().dn : "G", .obj_id = 10 + i});
    }
    subnets().addSubnet(chain);
    groups().addNEGroup(groupChain);

    std::set<int32_t> below, types;
    subnets().getAllChildSNByObjID(1, below);
    EXPECT_EQ(below.size(), kDepth);
    subnets().getParentTypeSet(crcOf(chain.back().dn), types);
    EXPECT_THAT(types, ElementsAre(0, 1));
    DNVec labels, subgroups;
    std::set<std::string> visited;
    tree().GetDNPath(chain.back().dn, labels, visited);
    EXPECT_EQ(labels.size(), kDepth + 1);
    groups().queryChildGPByDN("G", subgroups, true);
    EXPECT_EQ(subgroups.size(), kDepth);
}

}  // namespace
}  // namespace Oxelkiv::test
