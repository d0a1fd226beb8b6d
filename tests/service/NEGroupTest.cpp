/*
 * Sends requests to create, modify, delete and query NE groups and holds the answer, the stored
 * rows, the sync journal and the announced events against one another. The fixture builds a few
 * NEs, regions and sites, notes the sync timer and drops the events so far, so that a test sees
 * what its own requests did. An NE can be in one region, which its own row repeats, while sites
 * share NEs and form a tree; tear-down compares both records of the regions. Later tests let
 * extensions refuse, make single database calls fail, send random batches and kill a daemon, to
 * check that a refused or failed change leaves nothing behind.
 */
#include <random>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// DN of the group at the top of the regions. A region created with an empty parent is stored below
// it, just as such a site is stored below 'sites'.
const std::string kRegionRoot = "/MaintainRegion=root/";

/// A site, whose class allows an NE in several groups, with the fields of `more` laid over it.
Json site(const std::string& dn, const std::string& parent = "", const Texts& members = {},
          const Json& more = Json::object()) {
    // The label repeats the DN, so a test of the label checks has to lay its own label over it.
    Json group = {{"dn", dn}, {"label", dn}, {"class", 2}, {"type", 2}, {"parent", parent}, {"childNE", members}};
    // update() replaces keys that are already there, which lets a test put in values that the
    // defaults rule out, such as class 9 or an empty label.
    group.update(more);
    return group;
}

// Takes the members before the parent, the reverse of site(). Class and type travel in the overlay
// and replace the 2 and 2 of a site.
Json region(const std::string& dn, const Texts& members = {}, const std::string& parent = "") {
    return site(dn, parent, members, {{"class", 1}, {"type", 1}});
}

// Empty lists leave the members alone, so one call can express a change of attributes, of members
// or of both.
Json change(const std::string& dn, const Attrs& attrs, const Texts& added = {}, const Texts& removed = {}) {
    return {{"dn", dn}, {"attrs", attrsOf(attrs)}, {"addNE", added}, {"removeNE", removed}};
}

/// Starts with the NEs n1 to n4, the regions east (n1) and west, and the sites a (n1), a/b (n1, n2) and a/b/c (n2, n3).
class NEGroupTest : public ServiceTest {
protected:
    // The group type has to be in the seed before the base set-up runs. It supplies the root
    // 'sites', below which the sites land; without it their type 2 would be unknown.
    void SetUp() override {
        m_root.write("etc/conf/seed.toml",
                     m_root.read("etc/conf/seed.toml") +
                         "[[groupType]]\nid = 2\nname = 'Site'\nfeatures = {root-type = 2, root-dn = 'sites'}");
        ServiceTest::SetUp();
        // A skip inside the base set-up returns from that function alone. Without this check the
        // creations would run on a fixture that was not set up.
        if (IsSkipped()) return;
        ASSERT_EQ(createNEs({newNE("n1"), newNE("n2"), newNE("n3"), newNE("n4")}), "0");
        ASSERT_EQ(create({region("east", {"n1"}), region("west"), site("a", "", {"n1"})}), "0");
        // A parent has to exist before the request that names it, so a, b and c take three
        // requests.
        ASSERT_EQ(create({site("b", "a", {"n1", "n2"})}), "0");
        ASSERT_EQ(create({site("c", "b", {"n2", "n3"})}), "0");
        // Read after the last creation: journal() leaves out everything up to this timer, and
        // takeEvents() drops the announcements of the set-up.
        m_start = syncTimer();
        takeEvents();
    }

    void TearDown() override {
        // Has to come before the base tear-down, while the database can still be read. It makes
        // each test a check of the regions as well.
        if (!IsSkipped()) expectRegionsAgree();
        ServiceTest::TearDown();
    }

    // The answer is condensed to its result code, followed by "dn:code" for each refused group; a
    // bare "0" means that nothing was refused.
    std::string create(const std::vector<Json>& groups) {
        return outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", groups}}));
    }
    std::string modify(const std::vector<Json>& changes) {
        return outcomeOf(call("NEGroupMgr/ModifyNEGroup", {{"changes", changes}}));
    }
    // Policy 0 takes only groups without child groups, 1 takes the groups below along, and 2 hands
    // members and child groups to the nearest group above that survives.
    std::string remove(const Texts& dns, int policy = 0) {
        return outcomeOf(call("NEGroupMgr/DeleteNEGroup", {{"dns", dns}, {"policy", policy}}));
    }

    /// As "label memo<parent:member,member"; empty when the group does not exist.
    std::string stored(const std::string& dn) {
        const Texts group =
            rows("select label || ' ' || memo || '<' || parent from tbl_negroup where dn = '" + dn + "'");
        const Texts members = rows("select dn from tbl_negroup2ne where gdn = '" + dn + "' order by dn");
        // Both have to be empty for an empty result. Memberships left behind by a deleted group
        // show up as ":n1" and fail a test that expects nothing.
        return group.empty() && members.empty() ? "" : join(group, "") + ":" + join(members, ",");
    }

    Texts allGroups() {
        Texts groups;
        for (const std::string& dn : rows("select dn from tbl_negroup order by dn")) groups.push_back(stored(dn));
        return groups;
    }

    /// What was journalled after the set-up.
    Texts journal() {
        // Rows read "dn|objtype|columninfo". A created group has -1 and a deleted one 0; a changed
        // one has the sum of the bits of its changed columns. The rowid keeps the order of
        // writing, which the tests compare too.
        return rows(
            formatText("select dn, objtype, columninfo from tbl_sync where timer > %d order by rowid", m_start));
    }

    // A region is recorded twice: in the gdn of the NE's row and as a membership. Leaving out
    // class 2, instead of asking for class 1, keeps memberships of groups that no longer exist in
    // the comparison, so leftovers are noticed.
    void expectRegionsAgree() {
        EXPECT_EQ(rows("select dn, gdn from tbl_ne where gdn <> '' order by dn"),
                  rows("select dn, gdn from tbl_negroup2ne where gdn not in (select dn from tbl_negroup where class = "
                       "2) order by dn"));
    }

    int32_t m_start = 0;
};
KIV_ON_BOTH_DATABASES(NEGroupTest);

TEST_P(NEGroupTest, AGroupIsCompletedStoredJournalledAndAnnounced) {
    // With an empty DN the service builds one from the object ID. The label is set by hand because
    // region() copies the empty DN into it.
    Json north = region("", {"n2"});
    north["label"] = "north";
    const Json answer =
        call("NEGroupMgr/CreateNEGroup", {{"groups",
                                           {north, region("south", {"n2"}), site("d", "", {"n2"}), site("e", "d"),
                                            site("d"), site("f", "", {}, {{"label", "d"}})}}});
    // South fails because north, earlier in the request, took n2; the second d and f fail because
    // the first d took the DN and the label. Earlier groups count for these checks, but not as
    // parents: e is refused although d passes.
    ASSERT_EQ(outcomeOf(answer), "5000 south:10705 e:10710 d:10105 f:10103");
    const int objID = answer["groups"][0]["obj_id"];
    const std::string dn = formatText("/MaintainRegion=PLTGP_%d/", objID);
    EXPECT_EQ(stored(dn), "north <" + kRegionRoot + ":n2");
    EXPECT_EQ(storedNE("n2")["gdn"], dn);
    // n2 has one row, for its new region. That d lists it too adds none, since membership in a
    // site does not touch the NE's own row.
    EXPECT_THAT(journal(), ElementsAre("n2|1|16777216", dn + "|3|-1", "d|3|-1"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("6/1"));
    EXPECT_EQ(events[0]["timeTag"], syncTimer());
    EXPECT_THAT(fieldsOf(events[0]["data"], {"dn", "parent"}), ElementsAre(dn + ":" + kRegionRoot, "d:sites"));

    // Refused groups use up object IDs too. If north got 10, its request took 10 to 15 for six
    // groups, and this one takes 16 and 17. The first group is given the DN that the second would
    // derive from 17, so the second is refused as a duplicate.
    const std::string nextDefault = formatText("/Site=PLTGP_%d/", objID + 7);
    EXPECT_EQ(create({site(nextDefault), site("", "", {}, {{"label", "x"}})}), "5000 " + nextDefault + ":10105");
}

// A group may not take the DN of an NE (n1), labels are unique across classes (no site can be
// called east), and an NE in one region cannot be created into another (n1 into x).
TEST_P(NEGroupTest, EachNewGroupIsRefusedByItsFirstFailingCheck) {
    // Several entries hold more than one fault, so that the code tells which check comes first:
    // the parent " " wins over class 9, type 9 over class 9, and a parent of another class over an
    // empty label. Reordering the checks in the service changes these codes.
    const std::pair<Json, int> cases[] = {
        {site("x", " ", {}, {{"class", 9}}), 10710},
        {site("n1", "nowhere"), 10710},
        {site("a", "a"), 10104},
        {site(std::string(256, 'x')), 10106},
        {site("n1", "", {}, {{"type", 9}}), 10105},
        {site("x", "a", {}, {{"type", 9}, {"class", 9}}), 10101},
        {site("x", "a", {}, {{"class", 9}}), 10708},
        {site("x", "east", {}, {{"label", ""}}), 10707},
        {site("x", "", {""}, {{"label", " "}}), 10102},
        {site("x", "", {}, {{"label", "east"}}), 10103},
        {site("x", "", {"nowhere", "n1", "n1"}), 10701},
        {site("x", "", {" "}), 10701},
        {site("x", "", {"/"}), 10702},
        {region("x", {"n1"}, "west"), 10705},
        {site("x", "", {}, {{"memo", std::string(1025, 'x')}}), 10003},
        {region("x", {}, "west"), 10711},
    };
    for (const auto& [group, code] : cases) {
        EXPECT_EQ(create({group}), formatText("10003 %s:%d", group["dn"].get<std::string>(), code)) << group;
    }
    // An empty request of each kind succeeds with "0"; the three answers are strung together.
    EXPECT_EQ(create({}) + modify({}) + remove({}), "000");
    EXPECT_THAT(journal(), IsEmpty());
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(NEGroupTest, ACreationThatAnExtensionRefusesIsTakenBack) {
    extensions().install("audit");
    extensions().refuse("audit", "createNEGroup", {"north"});
    EXPECT_EQ(create({region("north", {"n2"})}), "10001 north:10709");
    // Refusals by the service's own checks are listed before those by extensions, so a comes ahead
    // of north, which was sent first. Neither affects d, which stays.
    EXPECT_EQ(create({region("north", {"n2"}), site("a"), site("d")}), "10005 a:10105 north:10709");
    EXPECT_EQ(stored("north"), "");
    // The first request left no group to announce, so the one event belongs to the second.
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("6/1"));
    EXPECT_THAT(fieldsOf(events[0]["data"], {"dn"}), ElementsAre("d"));
}

TEST_P(NEGroupTest, APlainDeletionTakesOnlyLeavesThatNoExtensionHolds) {
    extensions().install("audit");
    extensions().refuse("audit", "canBeDeletedNEGroup", {"west"});
    // No policy 7 exists. With west alone, the extension's refusal leaves nothing to delete and
    // the policy is not reached; with c left over it is, and the answer becomes 10009.
    EXPECT_EQ(remove({"west"}, 7), "10118 west:10118");
    EXPECT_EQ(remove({"west", "c"}, 7), "10009 west:10118");
    EXPECT_EQ(remove({"sites"}, 1), "10003 sites:10116");
    // The second c is refused because the first has been dealt with. b is refused although its
    // only child goes in the same request: a plain deletion does not turn it into a leaf.
    EXPECT_EQ(remove({"n1", "c", "c", "b", "west", "east"}), "5000 west:10118 n1:10113 c:10114 b:10115");
    EXPECT_EQ(stored("c") + stored("east"), "");
    EXPECT_THAT(journal(), ElementsAre("n1|1|16777216", "c|3|0", "east|3|0"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(fieldsOf(events, {"class", "action", "policy"}), ElementsAre("6:2:0"));
    // The event carries the members that the groups had, as a receiver can no longer query them.
    EXPECT_THAT(fieldsOf(events[0]["data"], {"dn", "childNE"}), ElementsAre(R"(east:["n1"])", R"(c:["n2","n3"])"));
}

TEST_P(NEGroupTest, ACascadeListsEachGroupOnce) {
    extensions().install("audit", ScriptedExtensions::Mode::kSync);
    // Deleting a alone would take b and c along. Naming all three in mixed order must not handle
    // one of them twice, and children still go before their parents.
    EXPECT_EQ(remove({"b", "a", "c"}, 1), "0");
    EXPECT_THAT(journal(), ElementsAre("c|3|0", "b|3|0", "a|3|0"));
    // The extension is asked in the order of the request, but told in the order of deletion.
    EXPECT_THAT(extensions().takeLog(),
                ElementsAre("audit canBeDeletedNEGroup b", "audit canBeDeletedNEGroup a", "audit canBeDeletedNEGroup c",
                            "audit deleteNEGroup c", "audit deleteNEGroup b", "audit deleteNEGroup a"));
    EXPECT_THAT(rows("select gdn from tbl_negroup2ne"), ElementsAre("east"));
}

TEST_P(NEGroupTest, TheNearestSurvivorInheritsEachMemberOnce) {
    ASSERT_EQ(create({site("d", "c")}), "0");
    m_start = syncTimer();
    // The parent of c goes as well, so its heir is a. To its own n1, a gets n1 and n2 from b and
    // n2 and n3 from c, and ends with three members. d moves up to a, and n1 passes from east to
    // the region root.
    EXPECT_EQ(remove({"c", "b", "east"}, 2), "0");
    EXPECT_THAT(allGroups(), ElementsAre("Maintenance regions <" + kRegionRoot + ":n1", "a <sites:n1,n2,n3",
                                         "d <a:", "Site <sites:", "west <" + kRegionRoot + ":"));
    // c is journalled as moved, because b above it goes, and then as deleted.
    EXPECT_THAT(journal(), ElementsAre("c|3|16", "d|3|16", "n1|1|16777216", "c|3|0", "b|3|0", "east|3|0"));
    EXPECT_EQ(count("tbl_negroup2ne"), 4);
}

TEST_P(NEGroupTest, AnHeirIsAskedOnlyAboutTheMembersThatItIsGiven) {
    ASSERT_EQ(createNEs({newNE("buckeroo")}), "0");
    ASSERT_EQ(modify({change("c", {}, {"buckeroo"})}), "0");
    ASSERT_EQ(create({site("d", "b", {"n1"})}), "0");
    // Memberships of DNs that are no NEs: one differs from n3 in case only, one shares its CRC with buckeroo.
    database().execute("insert into tbl_negroup2ne(gdn, dn) values('b', 'N3'), ('b', 'plumless')");
    // Without arguments DatabaseFaults records the calls and fails none. The optional lets the
    // recording end before the test's own reads.
    std::optional<DatabaseFaults> watcher(std::in_place);
    EXPECT_EQ(remove({"c", "d"}, 2), "0");
    Texts reads = watcher->calls();
    watcher.reset();
    std::erase_if(reads, [](const std::string& call) {
        return !call.starts_with("select") || call.find("tbl_negroup2ne") == std::string::npos;
    });
    // Besides the members of the two deleted groups, only those of the heir that they name.
    EXPECT_EQ(
        std::ranges::count_if(reads, [](const std::string& call) { return call.find("dn in (") == std::string::npos; }),
        2);
    // n3 and buckeroo are added beside N3 and plumless. Whether the heir has a member already is
    // decided by the whole DN with its case; a match by CRC alone would lose buckeroo.
    EXPECT_EQ(stored("b"), "b <a:N3,buckeroo,n1,n2,n3,plumless");
    EXPECT_EQ(stored("c") + stored("d"), "");
}

TEST_P(NEGroupTest, EveryModificationIsAppliedJournalledAndAnnounced) {
    extensions().install("audit");
    // Attribute names match in any case, an NE listed twice is added once, and an empty parent
    // means the root. a is refused because b took the label bee earlier in the same request.
    EXPECT_EQ(modify({change("b", {{"LABEL", "bee"}}, {"n4", "n4"}), change("c", {{"Parent", ""}}),
                      change("b", {{"memo", "m"}}, {"n4"}, {"n1"}), change("a", {{"label", "bee"}}),
                      change("sites", {}, {"n1"})}),
              "5000 a:10103");
    EXPECT_EQ(stored("b"), "bee m<a:n2,n4");
    EXPECT_EQ(stored("c"), "c <sites:n2,n3");
    // Both changes of b share one row: 32 for the members, as for sites, plus 66 for label and
    // memo make 98.
    EXPECT_THAT(journal(), ElementsAre("b|3|98", "c|3|16", "sites|3|32"));
    // The third call belongs to the second change of b. After the change itself come the memo and
    // members from before the request, so n4, added by the first change, is not among the latter.
    EXPECT_EQ(extensions().takeCalls().at(2).details, "memo=m,+n4,-n1,memo=,+n1,+n2");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("6/3"));
    // Unlike the journal, the event lists each modification, so b appears twice, in the order of
    // the request.
    ASSERT_THAT(fieldsOf(events[0]["data"], {"dn"}), ElementsAre("b", "c", "b", "sites"));
    EXPECT_EQ(events[0]["data"][0]["attrs"], attrsOf({{"label", "bee"}, {"oldlabel", "b"}}));
    // The parent is announced as resolved, not as the empty string that was sent.
    EXPECT_EQ(events[0]["data"][1]["attrs"], attrsOf({{"parent", "sites"}}));
}

// Keeping its own label is no conflict: a labelled a goes on to the memo of 1025 characters and
// fails there, before its empty member is looked at. n1 gives 10703 because it is stored in a
// already.
TEST_P(NEGroupTest, EachModificationIsRefusedByItsFirstFailingCheck) {
    // The parent of a region is fixed, so east is refused before nowhere is looked up. A site may
    // move, but not below itself or its descendant c. An attribute name is matched whole; one with
    // SQL in it is as unknown as childNE.
    const std::pair<Json, int> cases[] = {
        {change("n1", {}), 10113},
        {change("sites", {{"dn", "x"}}), 10706},
        {change("a", {{"Obj_ID", "1"}}), 10007},
        {change("east", {{"parent", "nowhere"}}), 10007},
        {change("a", {{"memo='x', label", "x"}}), 10013},
        {change("a", {{"childNE", "n4"}}), 10013},
        {change("a", {{"parent", " "}}), 10710},
        {change("a", {{"parent", "east"}}), 10707},
        {change("a", {{"parent", "a"}}), 10710},
        {change("a", {{"parent", "c"}}), 10710},
        {change("a", {{"label", ""}}), 10008},
        {change("a", {{"label", " "}}), 10102},
        {change("a", {{"label", "b"}}), 10103},
        {change("a", {{"label", "a"}, {"memo", std::string(1025, 'x')}}, {""}), 10003},
        {change("a", {}, {" "}), 10701},
        {change("a", {}, {"/"}), 10702},
        {change("a", {}, {"n1"}, {""}), 10703},
        {change("west", {}, {"n1"}), 10705},
        {change("a", {}, {}, {""}), 10701},
        {change("a", {}, {"n4"}, {"n4"}), 10702},
    };
    for (const auto& [item, code] : cases) {
        EXPECT_EQ(modify({item}), formatText("10001 %s:%d", item["dn"].get<std::string>(), code)) << item;
    }
    EXPECT_THAT(journal(), IsEmpty());
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_P(NEGroupTest, TheChecksCountWhatEarlierModificationsOfTheBatchDid) {
    // Once c lies below sites, a may go below c. With b below a, moving c below b would then close
    // a loop. The tree as stored before the request has c below b already and would not show this.
    EXPECT_EQ(modify({change("c", {{"parent", ""}}), change("a", {{"parent", "c"}}), change("c", {{"parent", "b"}})}),
              "5000 c:10710");
    const Json leaveEast = change("east", {}, {}, {"n1"});
    // The second leaveEast comes when n1 is in west and must not clear the region that west has
    // just set.
    EXPECT_EQ(modify({leaveEast, change("west", {}, {"n1"}), leaveEast, change(kRegionRoot, {}, {"n1"})}),
              "5000 " + kRegionRoot + ":10705");
    EXPECT_EQ(storedNE("n1")["gdn"], "west");
}

TEST_P(NEGroupTest, OnlyTheNEItselfHoldsItsPlaceInARegion) {
    // A membership of a DN that is no NE but shares its CRC with buckeroo.
    database().execute("insert into tbl_negroup2ne(gdn, dn) values('east', 'plumless')");
    ASSERT_EQ(createNEs({newNE("buckeroo")}), "0");
    EXPECT_EQ(create({region("south", {"buckeroo", "n2"})}), "0");
    // buckeroo can change regions within one request because the change that frees it comes first.
    EXPECT_EQ(modify({change("south", {}, {}, {"buckeroo"}), change("west", {}, {"buckeroo", "n3"})}), "0");
    EXPECT_EQ(modify({change("east", {}, {"buckeroo"}), change("south", {}, {"n3"})}), "10001 east:10705 south:10705");
    EXPECT_EQ(create({region("north", {"n2"})}), "10003 north:10705");
    EXPECT_EQ(stored("west"), "west <" + kRegionRoot + ":buckeroo,n3");
    // Tear-down compares region memberships with the NEs' rows, and plumless has no such row.
    database().execute("delete from tbl_negroup2ne where dn = 'plumless'");
}

TEST_P(NEGroupTest, AModificationReadsOnlyTheMembershipsThatItNames) {
    std::optional<DatabaseFaults> watcher(std::in_place);
    EXPECT_EQ(modify({change("b", {{"memo", "m"}}), change("east", {}, {"n4"}, {"n1"}), change("c", {}, {}, {"n2"})}),
              "0");
    Texts reads = watcher->calls();
    watcher.reset();
    std::erase_if(reads, [](const std::string& call) {
        return !call.starts_with("select") || call.find("tbl_negroup2ne") == std::string::npos;
    });
    // Each() also holds for an empty list, hence the demand that something was read.
    EXPECT_THAT(reads, testing::AllOf(testing::Not(IsEmpty()), testing::Each(HasSubstr("dn in ("))));
    EXPECT_EQ(stored("east") + " " + stored("c"), "east <" + kRegionRoot + ":n4 c <b:n3");
}

TEST_P(NEGroupTest, AModificationThatAnExtensionRefusesIsUndoneWithWhatDependsOnIt) {
    extensions().install("audit");
    extensions().refuse("audit", "modifyNEGroup", {"b", "east"});
    const Texts before = allGroups();
    EXPECT_EQ(modify({change("b", {{"label", "x"}}, {"n4"}, {"n1"}),
                      change("b", {{"label", "y"}, {"memo", "m"}}, {"n4"}, {"n1"})}),
              "10001 b:10005 b:10005");
    // West could take n1 only because east gave it up. With east undone n1 is back there, so
    // west's change has to go too.
    EXPECT_EQ(modify({change("east", {}, {"n2"}, {"n1"}), change("west", {}, {"n1"})}), "10001 east:10005 west:10005");
    // With b back below a, c is below a again, and a below c would be a loop.
    EXPECT_EQ(modify({change("b", {{"parent", ""}}), change("a", {{"parent", "c"}})}), "10001 b:10005 a:10005");
    EXPECT_EQ(allGroups(), before);
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(m_root.read("log/trace.log"),
                HasSubstr("NEGroupMgrIntfImpl::ModifyNEGroup>> after extend successSeq is empty!"));

    ASSERT_EQ(create({site("d")}), "0");
    // d does not depend on b's change: b exists wherever it lies, and n2 may be in several sites.
    // So d stays below b while b gets its parent and n2 back.
    EXPECT_EQ(modify({change("b", {{"parent", ""}}, {}, {"n2"}), change("d", {{"parent", "b"}}, {"n2"})}),
              "5000 b:10005");
    EXPECT_EQ(stored("b") + " " + stored("d"), "b <a:n1,n2 d <b:n2");
    // The first event is the creation of d, the second this modification.
    EXPECT_THAT(fieldsOf(takeEvents().at(1)["data"], {"dn"}), ElementsAre("d"));
}

TEST_P(NEGroupTest, WhicheverDatabaseCallFailsTheRequestFailsAndChangesNothing) {
    // The requests build on one another: each succeeds in the end, and the next works on what it
    // left, such as the region north.
    const std::function<std::string()> requests[] = {
        [&] { return create({region("north", {"n2"})}); },
        [&] {
            return modify({change("north", {{"label", "x"}}, {"n3"}, {"n2"})});
        },
        [&] {
            return remove({"b", "north"}, 2);
        },
        [&] {
            return remove({"a", "east"}, 1);
        },
    };
    for (const auto& request : requests) {
        const auto state = [&] { return std::tuple(allGroups(), journal(), describeCaches(), syncTimer()); };
        const auto before = state();
        // Lets the nth database call fail, for n = 1, 2 and so on, until the request makes fewer
        // than n calls and succeeds. Calls added to the service later are covered without a change
        // here.
        for (size_t n = 1;; ++n) {
            std::optional<DatabaseFaults> faults(n);
            const std::string outcome = request();
            // A fault that struck has to show in the outcome, and without one the request has to
            // succeed.
            ASSERT_EQ(outcome == "0", !faults->struck()) << outcome << " at " << faults->calls().back();
            if (outcome == "0") break;
            // The faults end here because state() reads the database itself.
            faults.reset();
            ASSERT_EQ(state(), before);
            expectRegionsAgree();
        }
    }
    // The space at the end keeps the text from matching deletions from tbl_negroup2ne.
    const DatabaseFaults faults("delete from tbl_negroup ");
    EXPECT_EQ(remove({"west"}), "10301 west:10117");
}

TEST_P(NEGroupTest, NoConnectionIsHeldWhileAChangeIsAnnounced) {
    std::vector<int> results;
    pushEventsOnTwoConnections(results);
    EXPECT_EQ(create({region("north", {"n2"})}), "0");
    EXPECT_EQ(modify({change("north", {{"label", "N"}}, {"n3"}, {"n2"})}), "0");
    EXPECT_EQ(remove({"north"}, 2), "0");
    // `results` is a local that the event handler fills, so the handler is replaced before it goes
    // out of scope.
    m_events.answerWith({});
    EXPECT_THAT(results, ElementsAre(0, 0, 0));
}

TEST_P(NEGroupTest, AQueryStaysWithinItsClassAndPages) {
    const auto query = [&](Json arguments) {
        // emplace() leaves a key that is present alone, so both values are defaults and a caller
        // can still pass a count of 0.
        arguments.emplace("classID", 2);
        arguments.emplace("count", 9);
        return call("NEGroupMgr/QueryNEGroup", arguments);
    };
    const auto found = [&](const Json& arguments) { return fieldsOf(query(arguments)["groups"], {"dn"}); };
    // The filter is joined to the class as one unit: its "or class=1" does not bring in east.
    EXPECT_THAT(found({{"filter", "label='east' or label='a' or class=1"}}), ElementsAre("a"));
    EXPECT_THAT(found({{"dns", Texts{"east", "c", "nowhere"}}}), ElementsAre("c"));
    EXPECT_THAT(found({{"dns", Texts{"nowhere"}}}), IsEmpty());
    EXPECT_EQ(outcomeOf(query({{"filter", "label='east') or (class=1"}})), "10003");
    EXPECT_EQ(outcomeOf(query({{"attrs", Texts{"(select 1)"}}})), "10013");

    const Texts lists = {"label", "parent", "childGroup", "childNE"};
    EXPECT_THAT(fieldsOf(query({{"dns", Texts{"a"}}})["groups"], lists), ElementsAre(R"(a:sites:["b"]:["n1"])"));
    // A count of 0 opens the query and yields a handle without entries. The four sites then come
    // as a page of three and a page of one.
    Json page = query({{"attrs", Texts{"CHILDNE"}}, {"count", 0}});
    const Json next = {{"count", 3}, {"handle", page["handle"]}};
    EXPECT_THAT(fieldsOf(call("NEGroupMgr/QueryNEGroupNext", next)["groups"], {"dn"}), ElementsAre("sites", "a", "b"));
    page = call("NEGroupMgr/QueryNEGroupNext", next);
    EXPECT_THAT(fieldsOf(page["groups"], lists), ElementsAre(R"(c:b:[]:["n2","n3"])"));
    EXPECT_EQ(page["handle"], 0);
    page = call("NEGroupMgr/QueryNEGroupNext", next);
    // The page with handle 0 ended the query, so the handle is now unknown; the answer still
    // returns it as sent.
    EXPECT_EQ(outcomeOf(page), "10001");
    EXPECT_EQ(page["handle"], next["handle"]);
}

TEST_P(NEGroupTest, AFailedQueryIsTracedInTheWordsOfItsOperation) {
    // Opened before a fault is set, as the last entry needs a valid handle to reach its read.
    const Json page = call("NEGroupMgr/QueryNEGroup", {{"classID", 2}, {"count", 0}});
    const std::vector<TracedCall> queries = {
        {"NEGroupMgr/QueryNEGroup", Json{{"classID", 2}, {"dns", Texts{"nowhere"}}, {"count", 5}}, "",
         " NEGroupMgrImpl::queryNEGroup>>ne no exist! "},
        {"NEGroupMgr/QueryNEGroup",
         {{"classID", 2}, {"filter", "type > 0"}, {"count", 5}},
         "select",
         "NEGroupMgrImpl::queryNEGroup>>Fail to queryObjID, errorCode: 10301"},
        {"NEGroupMgr/QueryNEGroup",
         {{"classID", 2}, {"count", 5}},
         "select",
         "NEGroupMgrIntfImpl::QueryNEGroup>> queryNEGroup fail: 10301"},
        {"NEGroupMgr/QueryNEGroupNext",
         {{"handle", page["handle"]}, {"count", 5}},
         "select",
         "NEGroupMgrIntfImpl::QueryNEGroupNext>> queryNEGroupNext fail: 10301"},
    };
    EXPECT_THAT(untracedTexts(queries), IsEmpty());
}

TEST_P(NEGroupTest, AModificationThatCannotBeAnnouncedIsTracedInTheWordsThatOperatorsSearchFor) {
    m_events.refusePushes();
    const std::vector<TracedCall> changes = {
        {"NEGroupMgr/ModifyNEGroup",
         {{"changes", {change("b", {{"memo", "m"}})}}},
         "",
         "NEGroupMgrIntfImpl::ModifyNEGroup>> send ModifyNEGroup fail!"},
    };
    EXPECT_THAT(untracedTexts(changes), IsEmpty());
    // The refused push does not undo the modification; the trace is what tells of it.
    EXPECT_EQ(stored("b"), "b m<a:n1,n2");
}

TEST_P(NEGroupTest, RegionsAndTheTreeStaySoundUnderRandomRequests) {
    extensions().install("audit");
    extensions().refuseAtRandom("audit", "modifyNEGroup", 1, 0.3);
    // The fixed seed repeats the same requests in each run, so a failure can be reproduced.
    std::mt19937 random(1);
    const auto oneOf = [&](const Texts& dns) { return dns[random() % dns.size()]; };
    const Texts nes = {"n1", "n2", "n3", "n4"};
    const Texts regions = {"east", "west", kRegionRoot};
    const Texts sites = {"a", "b", "c", "sites"};
    for (int round = 0; round < 60; ++round) {
        std::vector<Json> changes;
        // Eight turns give 16 changes of regions and 4 moves of sites, 20 in one request, so that
        // a change refused by the extension can have later ones depending on it.
        for (int i = 0; i < 8; ++i) {
            changes.push_back(change(oneOf(regions), {}, {}, {oneOf(nes)}));
            changes.push_back(change(oneOf(regions), {}, {oneOf(nes)}));
            if (i % 2 == 0) changes.push_back(change(oneOf(sites), {{"parent", oneOf(sites)}}, {}));
        }
        // The outcome is ignored: refusals are expected here, and the regions and the tree have to
        // hold either way.
        modify(changes);
        modifyNE(oneOf(nes), {{"gdn", oneOf(regions)}});
        // Rounds 0, 5 and 10 use the policies 0, 2 and 1, and so on in turn. The creation after it
        // can bring a deleted region back.
        if (round % 5 == 0) remove({oneOf(regions)}, round % 3);
        create({region(oneOf(regions), {oneOf(nes)})});
        expectRegionsAgree();
        // The root is its own parent, so the recursion ends only because `union` drops rows
        // already found. sites, a, b and c make 4; a loop cut off from the root would lower the
        // count.
        ASSERT_THAT(rows("with recursive tree(dn) as (select dn from tbl_negroup where dn = 'sites' union select g.dn "
                         "from tbl_negroup g, tree where g.parent = tree.dn) select count(*) from tree"),
                    ElementsAre("4"));
    }
}

TEST_P(NEGroupTest, GroupsSurviveAKilledDaemonAndLoseTheirDeletedMembers) {
    // The fixture's service stops first, as the daemon works on the same directory.
    stop();
    {
        Daemon daemon(m_root.path());
        Subscriber subscriber(daemon.socket());
        ASSERT_EQ(daemon.createSubnets({newSubnet("lab")}), "0");
        ASSERT_EQ(daemon.moveNEs({"n2"}, "lab"), "0");
        EXPECT_EQ(outcomeOf(daemon.call("NEGroupMgr/CreateNEGroup",
                                        {{"groups", {region("north", {"n1"}), region("south", {"n2", "n3"})}}})),
                  "5000 north:10705");
        EXPECT_EQ(subscriber.take(5).back()["data"][0]["dn"], "south");
        EXPECT_EQ(daemon.deleteNEs({"n1"}), "0");
        // Policy 1 takes the NEs in the subnet along, so n2 goes with lab.
        EXPECT_EQ(daemon.deleteSubnets({"lab"}, 1), "0");
        // A killed process writes nothing on its way out, so what the next daemon answers had been
        // stored before.
        daemon.stop(SIGKILL);
    }
    Daemon daemon(m_root.path());
    const Json regions = daemon.call("NEGroupMgr/QueryNEGroup", {{"classID", 1}, {"count", 9}})["groups"];
    EXPECT_THAT(fieldsOf(regions, {"dn", "childNE"}),
                ElementsAre(kRegionRoot + ":[]", "east:[]", "west:[]", R"(south:["n3"])"));
    // Sites lose deleted members as well: of the memberships of a, b and c, n3 in c is left.
    EXPECT_THAT(rows("select gdn, dn from tbl_negroup2ne order by gdn"), ElementsAre("c|n3", "south|n3"));
}

}  // namespace
}  // namespace Oxelkiv::test
