#include <random>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "platform/db/CTransGuard.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"
#include "tests/support/CacheTest.h"

namespace Oxelkiv::test {
namespace {

constexpr int32_t kChildType = 7;
const DNVec kLabels{"a", "A", "b", "c", "d", "e"};

/// Makes random changes as the rules do, to the tables and then to the caches.
class RandomChangesTest : public CacheTest {
protected:
    /// The DNs of one kind by object ID. A parent is always older than its child, so no change makes a cycle.
    using Objects = std::map<int32_t, std::string>;

    void change() {
        static constexpr void (RandomChangesTest::*kChanges[])() = {
            &RandomChangesTest::addNE,       &RandomChangesTest::addNE,       &RandomChangesTest::modifyNE,
            &RandomChangesTest::moveNE,      &RandomChangesTest::deleteNE,    &RandomChangesTest::changeSubnets,
            &RandomChangesTest::changeLinks, &RandomChangesTest::changeGroups};
        (this->*kChanges[below(std::size(kChanges))])();
    }

    /// Everything that the caches hold and answer, as lines.
    DNVec answers() const {
        DNVec lines;
        std::list<DNCacheNode> nodes;
        tree().QueryRelationByDN("/", -1000, nodes);
        EXPECT_EQ(nodes.size() + 1, m_nes.size() + m_subnets.size());
        for (const DNCacheNode& node : nodes)
            lines.push_back(node.parent_dn + '>' + node.dn + '>' + join(node.children, ","));
        for (const auto& [id, ne] : std::ranges::subrange(nes().GetCacheBegin(), nes().GetCacheEnd())) {
            lines.push_back(formatText("%s %d %s %s %s", ne.dn, nes().CalcCheckSum(ne), ne.ipaddr, ne.version,
                                       join(ne.feature_crcs, ",")));
        }
        for (const auto& [id, subnet] : std::ranges::subrange(subnets().GetCacheBegin(), subnets().GetCacheEnd())) {
            lines.push_back(formatText("%s %d", subnet.dn, subnets().CalcCheckSum(subnet)));
        }
        for (const auto& [id, link] : std::ranges::subrange(links().GetCacheBegin(), links().GetCacheEnd())) {
            lines.push_back(formatText("%s %d %s", link.dn, links().CalcCheckSum(link), join(link.child_links, ",")));
        }
        for (const auto& [id, group] : std::ranges::subrange(groups().GetCacheBegin(), groups().GetCacheEnd())) {
            lines.push_back(
                formatText("%s %s %d %s", group.dn, group.label, group.parent_crc, join(group.child_groups, ",")));
        }
        return lines;
    }

    /// The database answers the questions of the indexes on its own.
    void expectIndexesToAgreeWithTables() {
        for (const std::string& label : kLabels) {
            expectLabel(nes(), "tbl_ne", label);
            expectLabel(subnets(), "tbl_sn", label);
            expectLabel(links(), "tbl_link", label);
            expectLabel(groups(), "tbl_negroup", label);
            for (const auto& [id, dn] : m_subnets) {
                EXPECT_EQ(
                    subnets().labelIsExist(label, dn, -1),
                    !rows(formatText("select 1 from tbl_sn where label='%s' and parent_sn='%s'", label, dn)).empty());
            }
        }
        for (const auto& [id, dn] : m_nes) {
            std::set<std::string> children;
            nes().getDNByChildType(dn, children);
            EXPECT_THAT(children, testing::ElementsAreArray(rows(formatText(
                                      "select dn from tbl_ne where type=7 and parent_ne='%s' order by dn", dn))));
            std::vector<int32_t> linkIDs;
            links().getLinkObjIDByDN({dn}, linkIDs);
            EXPECT_EQ(join(linkIDs, ","),
                      join(rows(formatText(
                               "select obj_id from tbl_link where '%s' in (left_ne, right_ne) order by obj_id", dn)),
                           ","));
        }
        for (const auto& [type, left, right] : m_everLinked) {
            const std::string sql = formatText(
                "select 1 from tbl_link where type=%1$d and ((left_ne='%2$s' and right_ne='%3$s') or (left_ne='%3$s' "
                "and right_ne='%2$s'))",
                type, left, right);
            EXPECT_EQ(links().hasLinkBetween(type, crcOf(right), crcOf(left)), !rows(sql).empty());
        }
    }

private:
    void expectLabel(const auto& cache, const char* table, const std::string& label) {
        const DNVec carriers =
            rows(formatText("select dn from %s where label='%s' order by obj_id limit 2", table, label));
        std::string first;
        EXPECT_EQ(cache.getDNByLabel(label, first), carriers.size()) << table;
        EXPECT_EQ(first, carriers.empty() ? "" : carriers[0]) << table;
        EXPECT_EQ(cache.labelIsExist(label), !carriers.empty()) << table;
    }

    int32_t below(size_t limit) { return static_cast<int32_t>(m_random() % limit); }
    std::string anyLabel() { return kLabels[below(kLabels.size())]; }
    /// One of the objects older than `objID`; the ID 0 and no DN when there is none.
    std::pair<int32_t, std::string> anyOf(const Objects& objects, int32_t objID = INT32_MAX) {
        const auto count = std::distance(objects.begin(), objects.lower_bound(objID));
        if (count == 0) return {};
        return *std::next(objects.begin(), below(count));
    }
    std::pair<int32_t, std::string> newIn(Objects& objects) {
        ++m_lastID;
        return *objects.emplace(m_lastID, "O=" + std::to_string(m_lastID)).first;
    }

    void addNE() {
        const std::string parentNE = below(3) ? anyOf(m_nes).second : "";
        const std::string parentSN = parentNE.empty() || below(2) ? anyOf(m_subnets).second : "";
        const auto [id, dn] = newIn(m_nes);
        const std::vector<NE_C> records{{.dn = dn,
                                         .type = kChildType + below(2),
                                         .parent_ne = parentNE,
                                         .parent_sn = parentSN,
                                         .label = anyLabel(),
                                         .features = {{"old"}, {"kept"}},
                                         .obj_id = id}};
        storeNEs(records);
        nes().addNE(records);
    }

    void modifyNE() {
        const int32_t id = anyOf(m_nes).first;
        if (id == 0) return;
        const std::string number = std::to_string(below(2));
        ChangesByObjID changes{{id,
                                {{"Label", anyLabel()},
                                 {"type", below(2) ? "7" : "8x"},
                                 {"category", number},
                                 {"secu_reg", number},
                                 {"ipaddr", anyLabel()},
                                 {"version", anyLabel()},
                                 {"memo", "m"}}}};
        if (const std::string parentNE = anyOf(m_nes, id).second; !parentNE.empty() && below(2)) {
            std::vector<ModifyAttr_C> parents{{"parent_ne", parentNE},
                                              {"parent_sn", below(2) ? anyOf(m_subnets).second : ""}};
            std::ranges::shuffle(parents, m_random);
            changes[id].insert(changes[id].end(), parents.begin(), parents.end());
        }
        ASSERT_EQ(m_neStore.modifyNE(changes, conn()), 0);
        nes().modifyNE(changes);

        if (!nes().featureIsExist(id, "old")) return;
        const FeaturesByObjID added{{id, {{"new"}}}}, removed{{id, {{"old"}}}};
        ASSERT_EQ(m_neStore.setNEFeature(conn(), {}, added, removed), 0);
        nes().setFeature(added, removed);
    }

    void moveNE() {
        const int32_t id = anyOf(m_nes).first;
        if (id == 0) return;
        const std::string parentNE = below(2) ? anyOf(m_nes, id).second : "";
        const std::string parentSN = parentNE.empty() ? anyOf(m_subnets).second : "";
        ASSERT_EQ(m_neStore.modifyNEParent(conn(), parentNE, parentSN, {id}, "tbl_tmpint"), 0);
        parentNE.empty() ? nes().moveToSN({id}, parentSN) : nes().moveToNE({id}, parentNE);
    }

    void deleteNE() {
        const auto [id, dn] = anyOf(m_nes);
        if (id == 0 || tree().hasChild(dn)) return;
        std::vector<NE_C> taken;
        CDBManagerNE::FeaturesByAge features;
        QueryBatch batch("deleteNE", conn());
        m_neStore.takeNEByID({id}, "tbl_tmpint", taken, features, batch);
        ASSERT_EQ(batch.read(), 0);
        nes().deleteNE({dn});
        m_nes.erase(id);
    }

    void changeSubnets() {
        const auto [id, dn] = anyOf(m_subnets);
        if (dn == "/" || below(3) == 0) {
            const auto [newID, newDN] = newIn(m_subnets);
            const std::vector<Subnet_C> records{{.dn = newDN, .label = anyLabel(), .parent_sn = dn, .obj_id = newID}};
            storeSubnets(records);
            subnets().addSubnet(records);
        } else if (tree().hasChild(dn) || below(2)) {
            const ChangesByObjID changes{{id, {{"label", anyLabel()}, {"parent_sn", anyOf(m_subnets, id).second}}}};
            ASSERT_EQ(m_subnetStore.modifySubnet(changes, conn()), 0);
            subnets().modifySN(changes);
        } else {
            ASSERT_EQ(m_subnetStore.deleteSubnet({id}, "tbl_tmpint", conn()), 0);
            subnets().deleteSubnet({dn});
            m_subnets.erase(id);
        }
    }

    void changeLinks() {
        const auto [id, dn] = anyOf(m_links);
        if (id == 0 || below(2)) {
            const auto [newID, newDN] = newIn(m_links);
            const Link_C link{.type = below(2),
                              .dn = newDN,
                              .parent_lk = dn,
                              .left_ne = anyOf(m_nes).second,
                              .right_ne = anyOf(m_nes, 40).second,
                              .label = anyLabel(),
                              .is_set = true,
                              .obj_id = newID};
            storeLinks({link});
            links().addLink({link});
            m_everLinked.insert({{0, link.left_ne, link.right_ne}, {1, link.left_ne, link.right_ne}});
        } else if (!links().isAllChildPresent(id, {}) || below(3) == 0) {
            const std::string parent = below(3) ? anyOf(m_links, id).second : "", label = anyLabel();
            execute(formatText("update tbl_link set label='%s', parent_lk='%s' where obj_id=%d", label, parent, id));
            links().modifyLink({{id, {{"LABEL", label}, {"parent_lk", parent}}}});
        } else {
            ASSERT_EQ(m_linkStore.deleteLink({id}, "tbl_tmpint", conn()), 0);
            links().deleteLinkByObjID({id});
            m_links.erase(id);
        }
    }

    void changeGroups() {
        const auto [id, dn] = anyOf(m_groups);
        const std::string older = anyOf(m_groups, id).second;
        if (dn == "G" || below(2)) {
            const auto [newID, newDN] = newIn(m_groups);
            const std::vector<NEGroup_C> records{{.dn = newDN, .label = anyLabel(), .parent = dn, .obj_id = newID}};
            storeGroups(records);
            groups().addNEGroup(records);
        } else if (below(2)) {
            const std::vector<ModNEGroup_C> changes{{dn, {{"label", anyLabel()}, {"parent", older}}}};
            ASSERT_EQ(m_groupStore.modifyNEGroup(changes, conn()), 0);
            groups().modifyGP(changes);
        } else {
            const DNVec children = rows("select dn from tbl_negroup where parent='" + dn + "'");
            const DNsByGroup moved{{older, {children.begin(), children.end()}}};
            ASSERT_EQ(m_groupStore.modifyNEGroup(moved, conn()), 0);
            ASSERT_EQ(m_groupStore.deleteNEGroup({dn}, conn()), 0);
            groups().modifyGPRelation(moved);
            groups().deleteNEGroup({dn});
            m_groups.erase(id);
        }
    }

    std::mt19937 m_random{5};
    int32_t m_lastID = 2;
    Objects m_subnets{{1, "/"}}, m_groups{{2, "G"}}, m_nes, m_links;
    std::set<std::tuple<int32_t, std::string, std::string>> m_everLinked;
};
KIV_ON_BOTH_DATABASES(RandomChangesTest);

TEST_P(RandomChangesTest, ChangedCachesAnswerAsFreshlyLoadedOnesDo) {
    KIVUtils::m_isLabelRepeat = true;
    KIVUtils::m_isLabelRepeatOnSubnet = false;
    const ScopeExit restore([] { KIVUtils::m_isLabelRepeat = false, KIVUtils::m_isLabelRepeatOnSubnet = true; });
    ASSERT_EQ(m_neStore.createNEType({{kChildType, "card", 0, {{"isChildNE", "true"}}}}, conn(), false), 0);
    loadCaches();

    for (int round = 0; round < 8 && !HasFailure(); ++round) {
        CTransGuard transaction(conn());
        transaction.begin_tran();
        for (int i = 0; i < 25 * (round + 1); ++i) change();
        transaction.commit_tran();

        expectIndexesToAgreeWithTables();
        const DNVec changed = answers();
        loadCaches();
        EXPECT_EQ(changed, answers());
    }
    expectIndexesToAgreeWithTables();
}

}  // namespace
}  // namespace Oxelkiv::test
