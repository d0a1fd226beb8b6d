// Seeded random requests of every kind, which an extension refuses at random.

#include <functional>
#include <random>

#include "platform/util/Text.h"
#include "tests/support/Mirror.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

// Draws requests from a seeded generator and sends them without looking at the answers, since a
// refusal is as proper an outcome as a change. What matters is that the database, the caches and a
// following client still agree afterwards.
class RandomRequestsTest : public ServiceTest {
protected:
    /// NEs of this type may name any NE as their parent.
    static constexpr int kChildType = 5000;

    // A skip or fatal failure in the base set-up returns only from that function, so it has to be
    // asked for here before going on.
    void SetUp() override {
        InstallationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The type is appended to the seed before the restart, so that the service that makes the
        // first NEs already knows it.
        m_root.write("etc/conf/seed.toml",
                     m_root.read("etc/conf/seed.toml") +
                         "[[neType]]\nid = 5000\nname = 'Board'\nfeatures = {isChildNE = true}\n");
        restart();
        // Each parent is made before what lies in it: s1 before s2, the subnets before the NEs, n3
        // before its child n4, and the NEs before the links and groups that name them.
        ASSERT_EQ(createSubnets({newSubnet("s0"), newSubnet("s1"), newSubnet("s2", "s1")}), "0");
        ASSERT_EQ(createNEs({newContainer("n0"), newNE("n1", "s0"), newNE("n2", "s2"), newContainer("n3", "s1"),
                             newChildNE("n4", "n3", {{"type", kChildType}})}),
                  "0");
        ASSERT_EQ(createLinks({newLink("l0", "n1", "n2"), newLink("l1", "n0", "n4")}), "0");
        ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {region("g0", {"n1"}), region("g1")}}})), "0");
        // The extension comes only after the first tree is built, as a random refusal would break
        // the assertions above.
        extensions().install("guard");
        extensions().refuseAtRandom("guard", ScriptedExtensions::kEveryOperation, 3, 0.15);
        restart();
    }

    /// Makes one request of a random kind, whatever it answers, and counts the kinds that changed something.
    void request() {
        // The table is drawn from evenly, so a kind that it lists twice comes up twice as often.
        const auto& [kind, make] = kRequests[below(kRequests.size())];
        const int journalled = count("tbl_sync");
        (this->*make)();
        // Enters a drawn kind with zero even if it changes nothing. Without this the kind would be
        // missing from the map, and the final check that every count is above zero would overlook
        // it.
        m_changesByKind.try_emplace(kind, 0);
        // A change shows in the number of journal rows, so a request that is refused altogether
        // does not count.
        if (count("tbl_sync") != journalled) ++m_changesByKind[kind];
    }

    std::map<std::string, int> m_changesByKind;

private:
    using Request = void (RandomRequestsTest::*)();
    static const std::vector<std::pair<const char*, Request>> kRequests;

    // `limit` must not be zero. The plain remainder gives the same numbers with every standard
    // library, which the standard distributions do not promise.
    int below(size_t limit) { return static_cast<int>(m_random() % limit); }
    bool chance(int percent) { return below(100) < percent; }
    std::string numbered(const std::string& prefix, int names) { return prefix + std::to_string(below(names)); }
    /// Mostly a stored one whose DN begins with `prefix`, else any of the names.
    std::string anyOf(const char* table, const std::string& prefix, int names) {
        // Sorting makes the pick depend on the seed and the stored names, not on the order in
        // which the database returns rows. The first letter keeps out names such as behind-1.
        const Texts stored =
            rows(formatText("select dn from %s where substr(dn, 1, 1) = '%s' order by dn", table, prefix));
        // In about 15 of 100 draws the name comes from the whole range, stored or not, so that
        // requests also meet objects that do not exist. With nothing stored no chance is drawn and
        // below() is not called with zero.
        return !stored.empty() && chance(85) ? stored[below(stored.size())] : numbered(prefix, names);
    }
    std::string anyNE() { return anyOf("tbl_ne", "n", 30); }
    std::string anySubnet() { return chance(15) ? "/" : anyOf("tbl_sn", "s", 10); }
    std::string anyLink() { return anyOf("tbl_link", "l", 20); }
    std::string anyGroup() { return anyOf("tbl_negroup", "g", 8); }
    std::string anyParent() { return chance(70) ? anySubnet() : anyNE(); }
    // Twelve labels serve NEs, subnets, links and groups alike, so that requests often ask for one
    // already in use.
    std::string anyLabel() { return numbered("x", 12); }
    /// One to three, mostly different.
    Texts some(std::string (RandomRequestsTest::*any)()) {
        Texts picked;
        for (int count = 1 + below(3); count > 0; --count) picked.push_back((this->*any)());
        return picked;
    }

    // DNs come from n0 to n29, so a batch may name one twice or one that is already stored.
    void createSomeNEs() {
        std::vector<Json> nes;
        for (int count = 1 + below(3); count > 0; --count) {
            const std::string dn = numbered("n", 30);
            Json ne = chance(30) ? newChildNE(dn, anyNE(), {{"type", kChildType}}) : newNE(dn, anySubnet());
            if (chance(40)) ne["category"] = 1;
            nes.push_back(ne);
        }
        createNEs(nes);
    }
    void createSomeSubnets() {
        std::vector<Json> subnets;
        for (int count = 1 + below(2); count > 0; --count) subnets.push_back(newSubnet(numbered("s", 10), anyParent()));
        createSubnets(subnets);
    }
    void createSomeLinks() {
        std::vector<Json> links;
        for (int count = 1 + below(2); count > 0; --count) {
            // Both ends are drawn independently and may be the same NE.
            Json link = newLink(numbered("l", 20), anyNE(), anyNE());
            if (chance(30)) link["parent_lk"] = anyLink();
            if (chance(20)) link["is_set"] = true;
            links.push_back(link);
        }
        createLinks(links);
    }
    void modifySomeNE() { modifyNE(anyNE(), {{chance(50) ? "label" : "memo", anyLabel()}}); }
    void modifySomeSubnet() { modifySubnet(anySubnet(), {{"label", anyLabel()}}); }
    void modifySomeLink() { modifyLink(anyLink(), {{"label", anyLabel()}}); }
    void moveSomeNEs() { moveNEs(some(&RandomRequestsTest::anyNE), anyParent()); }
    void moveSomeSubnets() { moveSubnets(some(&RandomRequestsTest::anySubnet), anyParent()); }
    // The policy is 0, 1 or 2.
    void deleteSomeNEs() { deleteNEs(some(&RandomRequestsTest::anyNE), below(3)); }
    void deleteSomeSubnets() { deleteSubnets(some(&RandomRequestsTest::anySubnet), below(3)); }
    void deleteSomeLinks() { deleteLinks(some(&RandomRequestsTest::anyLink)); }
    void createSomeGroup() {
        const Json group = region(numbered("g", 8), some(&RandomRequestsTest::anyNE), chance(50) ? "" : anyGroup());
        call("NEGroupMgr/CreateNEGroup", {{"groups", {group}}});
    }
    void modifySomeGroup() {
        // The two lists are drawn apart, so a change may add and remove the same NE, or do neither
        // and set only the label.
        const Texts added = chance(50) ? some(&RandomRequestsTest::anyNE) : Texts{};
        const Texts removed = chance(50) ? some(&RandomRequestsTest::anyNE) : Texts{};
        const Json change = groupChange(anyGroup(), {{"label", anyLabel()}}, added, removed);
        call("NEGroupMgr/ModifyNEGroup", {{"changes", {change}}});
    }
    void deleteSomeGroups() {
        call("NEGroupMgr/DeleteNEGroup", {{"dns", some(&RandomRequestsTest::anyGroup)}, {"policy", below(3)}});
    }
    void importSomeNE() {
        const Json ne = {{"label", anyLabel()}, {"parentlabel", chance(50) ? "root" : anySubnet()}};
        call("ImportMgr/NESeqImport", {{"user", "ann"}, {"nes", {ne}}});
    }
    void importSomeLink() {
        const Json link = {{"label", anyLabel()}, {"leftlabel", anyNE()}, {"rightlabel", anyNE()}};
        call("ImportMgr/LinkSeqImport", {{"user", "ann"}, {"links", {link}}});
    }

    // Fixed seeds repeat the same requests on every run, with another sequence for each database.
    // One more or one fewer draw anywhere shifts all that follow.
    std::mt19937 m_random{GetParam() == SAClient_t::kSqlite ? 11u : 12u};
};
KIV_ON_BOTH_DATABASES(RandomRequestsTest);

// Twenty entries share 8 rounds of 80 requests, so each entry is drawn about 32 times and a
// doubled kind about 64. A new kind needs enough draws to change something at least once.
const std::vector<std::pair<const char*, RandomRequestsTest::Request>> RandomRequestsTest::kRequests = {
    {"create NEs", &RandomRequestsTest::createSomeNEs},
    {"create NEs", &RandomRequestsTest::createSomeNEs},
    {"create subnets", &RandomRequestsTest::createSomeSubnets},
    {"create links", &RandomRequestsTest::createSomeLinks},
    {"create links", &RandomRequestsTest::createSomeLinks},
    {"modify an NE", &RandomRequestsTest::modifySomeNE},
    {"modify a subnet", &RandomRequestsTest::modifySomeSubnet},
    {"modify a link", &RandomRequestsTest::modifySomeLink},
    {"move NEs", &RandomRequestsTest::moveSomeNEs},
    {"move subnets", &RandomRequestsTest::moveSomeSubnets},
    {"delete NEs", &RandomRequestsTest::deleteSomeNEs},
    {"delete subnets", &RandomRequestsTest::deleteSomeSubnets},
    {"delete links", &RandomRequestsTest::deleteSomeLinks},
    {"create a group", &RandomRequestsTest::createSomeGroup},
    {"create a group", &RandomRequestsTest::createSomeGroup},
    {"modify a group", &RandomRequestsTest::modifySomeGroup},
    {"modify a group", &RandomRequestsTest::modifySomeGroup},
    {"delete groups", &RandomRequestsTest::deleteSomeGroups},
    {"import an NE", &RandomRequestsTest::importSomeNE},
    {"import a link", &RandomRequestsTest::importSomeLink},
};

TEST_P(RandomRequestsTest, DatabaseCachesAndAFollowingClientAgree) {
    Mirror mirror(*this);
    // Stops after a round that failed, as later rounds would only repeat the same difference.
    for (int round = 0; round < 8 && !HasFailure(); ++round) {
        for (int i = 0; i < 80; ++i) {
            request();
            // The client follows at 0, 7, 14 and so on, and so usually has several changes to
            // catch up with at once.
            if (i % 7 == 0) mirror.follow();
            if (round == 3 && i == 40) {
                // Trims the journal as the service does after many more changes: the client has to load it all again.
                mirror.follow();
                // With the scripts gone neither creation can be refused at random. Each answers
                // "0", which joined makes "00".
                extensions().clearScripts();
                // Two requests are needed: the trim below keeps only the rows of the latest timer,
                // so the client, which has seen neither, finds a gap where behind-1 was.
                ASSERT_EQ(createNEs({newNE("behind-1")}) + createNEs({newNE("behind-2")}), "00");
                extensions().refuseAtRandom("guard", ScriptedExtensions::kEveryOperation, 4, 0.15);
                database().execute("delete from tbl_sync where timer < (select max(timer) from tbl_sync)");
                restart();
            }
        }
        mirror.follow();
        const Texts answered = Mirror::current(*this);
        EXPECT_EQ(mirror.lines(), answered);
        EXPECT_THAT(orphans(database()), testing::IsEmpty());
        // A restarted service has to fill its caches from the database, so equal descriptions show
        // that the running caches had kept up with what was stored.
        const Texts cached = describeCaches();
        restart();
        EXPECT_EQ(cached, describeCaches());
        EXPECT_EQ(Mirror::current(*this), answered);
    }
    // The trimmed journal forces exactly one reload. None would mean that the client missed the
    // gap, and more that it lost its place elsewhere.
    EXPECT_EQ(mirror.reloads(), 1);
    EXPECT_THAT(m_changesByKind, testing::Each(testing::Pair(testing::_, testing::Gt(0))));
}

}  // namespace
}  // namespace Oxelkiv::test
