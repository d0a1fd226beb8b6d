// Every change, with each of its database calls failing in turn.

#include <functional>

#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

/// A change of objects whose names end in `suffix`, which `prepare` makes first.
struct Change {
    // Appears in failure messages, together with the number and text of the failing call.
    const char* name;
    // Runs before the DatabaseFaults object exists, so its own calls are neither counted nor made
    // to fail.
    std::function<void(Client&, const std::string& suffix)> prepare;
    // Makes the one request under test and returns its answer unchecked, since the test expects
    // success in the first round and mostly failure in the others.
    std::function<Json(Client&, const std::string& suffix)> make;
};

// Takes its argument by value, so the token goes into a copy.
Json withToken(Json arguments) {
    arguments["token"] = kServiceToken;
    return arguments;
}

/// A site: an NE may be in several.
Json site(const std::string& dn, const std::string& parent, const Texts& members) {
    // Type 2 is the group type that SetUp() adds to seed.toml; the two numbers must stay equal. An
    // empty parent is used for a site that isn't inside another.
    return {{"dn", dn}, {"label", dn}, {"class", 2}, {"type", 2}, {"parent", parent}, {"childNE", members}};
}

// A failed ASSERT returns from this function alone, not from the lambda that called it. The test's
// loop over the calls notices through HasFatalFailure().
void expectDone(const Json& answer) {
    ASSERT_EQ(outcomeOf(answer), "0");
}

// Each change runs many times against one database and nothing is cleaned up between the rounds.
// Every name therefore carries the suffix of its round, and only the subnets "A" and "B" are
// shared. A new entry must follow this, or its second round would meet the objects of the first.
const Change kChanges[] = {
    {"create NEs", [](Client&, const std::string&) {},
     [](Client& client, const std::string& n) {
         // One request with a container, a card inside it and an NE with a feature, so that rows
         // of tbl_nefeature are at stake as well as those of tbl_ne.
         return client.call("NEMgr/CreateNESeq", {{"nes",
                                                   {newContainer("rack" + n, "A"), newChildNE("card" + n, "rack" + n),
                                                    newNE("ne" + n, "A", {{"features", {{{"feature", "f"}}}}})}}});
     }},
    {"modify an NE",
     [](Client& client, const std::string& n) { ASSERT_EQ(client.createNEs({newNE("ne" + n, "A")}), "0"); },
     [](Client& client, const std::string& n) {
         // Besides label and memo this sets parent_sn, so the NE also changes its subnet, from "A"
         // to "B".
         return client.call("NEMgr/ModifyNEAttr",
                            withToken({{"ne", {{"dn", "ne" + n}}},
                                       {"attrs", attrsOf({{"label", "new" + n}, {"memo", "m"}, {"parent_sn", "B"}})}}));
     }},
    {"move NEs",
     [](Client& client, const std::string& n) {
         // The card is made as well so that the move is tried on a rack with something inside.
         ASSERT_EQ(client.createNEs({newContainer("rack" + n, "A"), newChildNE("card" + n, "rack" + n)}), "0");
     },
     [](Client& client, const std::string& n) {
         return client.call("NEMgr/MoveNE", withToken({{"newParentDN", "B"}, {"dns", {"rack" + n}}}));
     }},
    {"delete NEs",
     [](Client& client, const std::string& n) {
         // Surrounds the rack with one dependent of each kind: a card and a subnet inside it, a
         // link that ends at the card and a group that holds the card. They come in this order
         // because the later ones refer to the earlier.
         ASSERT_EQ(client.createNEs(
                       {newContainer("rack" + n, "A"), newChildNE("card" + n, "rack" + n), newNE("ne" + n, "A")}),
                   "0");
         ASSERT_EQ(client.createSubnets({newSubnet("in" + n, "rack" + n)}), "0");
         ASSERT_EQ(client.createLinks({newLink("link" + n, "card" + n, "ne" + n)}), "0");
         expectDone(client.call("NEGroupMgr/CreateNEGroup", {{"groups", {region("g" + n, {"card" + n})}}}));
     },
     [](Client& client, const std::string& n) {
         // Only the rack is named. With policy 1 the request has to deal with everything prepared
         // around it, which spreads its database calls over several tables.
         return client.call("NEMgr/DeleteNESeq", withToken({{"nes", pairsOf({"rack" + n})}, {"policy", 1}}));
     }},
    {"create subnets", [](Client&, const std::string&) {},
     [](Client& client, const std::string& n) {
         // The second subnet lies in the first, which the same request creates, so the parent
         // isn't stored beforehand.
         return client.call("SNMgr/CreateSubnetSeq",
                            {{"subnets", {newSubnet("s" + n, "A"), newSubnet("t" + n, "s" + n)}}});
     }},
    {"modify a subnet",
     [](Client& client, const std::string& n) { ASSERT_EQ(client.createSubnets({newSubnet("s" + n, "A")}), "0"); },
     [](Client& client, const std::string& n) {
         return client.call("SNMgr/ModifySubnet",
                            withToken({{"subnet", {{"dn", "s" + n}}}, {"attrs", attrsOf({{"label", "new" + n}})}}));
     }},
    {"move subnets",
     [](Client& client, const std::string& n) {
         ASSERT_EQ(client.createSubnets({newSubnet("s" + n, "A")}), "0");
         // Puts an NE into the subnet, so that the one moved isn't empty.
         ASSERT_EQ(client.createNEs({newNE("ne" + n, "s" + n)}), "0");
     },
     [](Client& client, const std::string& n) {
         return client.call("SNMgr/MoveSubnet", withToken({{"newParentDN", "B"}, {"dns", {"s" + n}}}));
     }},
    {"delete subnets",
     [](Client& client, const std::string& n) {
         // Nests two levels, "s" around "t" around an NE, and links that NE to one outside.
         // Deleting "s" thus reaches down the tree and also to a link whose other end stays.
         ASSERT_EQ(client.createSubnets({newSubnet("s" + n, "A"), newSubnet("t" + n, "s" + n)}), "0");
         ASSERT_EQ(client.createNEs({newNE("ne" + n, "t" + n), newNE("other" + n, "A")}), "0");
         ASSERT_EQ(client.createLinks({newLink("link" + n, "ne" + n, "other" + n)}), "0");
     },
     [](Client& client, const std::string& n) {
         return client.call("SNMgr/DeleteSubnetSeq", withToken({{"subnets", pairsOf({"s" + n})}, {"policy", 1}}));
     }},
    {"create links",
     [](Client& client, const std::string& n) {
         ASSERT_EQ(client.createNEs({newNE("left" + n, "A"), newNE("right" + n, "B")}), "0");
         // The set must exist before the request under test, where a new link names it as its
         // parent_lk.
         ASSERT_EQ(client.createLinks({newLink("set" + n, "left" + n, "right" + n, {{"is_set", true}})}), "0");
     },
     [](Client& client, const std::string& n) {
         // The first link joins the set and the second runs the opposite way without one, so both
         // cases pass through one request.
         return client.call("LinkMgr/CreateLinkSeq",
                            {{"links",
                              {newLink("link" + n, "left" + n, "right" + n, {{"parent_lk", "set" + n}}),
                               newLink("other" + n, "right" + n, "left" + n)}}});
     }},
    {"modify a link",
     [](Client& client, const std::string& n) {
         ASSERT_EQ(client.createNEs({newNE("left" + n, "A"), newNE("right" + n, "B")}), "0");
         ASSERT_EQ(client.createLinks({newLink("link" + n, "left" + n, "right" + n)}), "0");
     },
     [](Client& client, const std::string& n) {
         return client.call("LinkMgr/ModifyLink", {{"link", {{"dn", "link" + n}}},
                                                   {"attrs", attrsOf({{"label", "new" + n}, {"memo", "m"}})}});
     }},
    {"delete links",
     [](Client& client, const std::string& n) {
         ASSERT_EQ(client.createNEs({newNE("left" + n, "A"), newNE("right" + n, "B")}), "0");
         ASSERT_EQ(client.createLinks({newLink("set" + n, "left" + n, "right" + n, {{"is_set", true}})}), "0");
         // A request of its own after the set's, as this link names the set as parent.
         ASSERT_EQ(client.createLinks({newLink("link" + n, "left" + n, "right" + n, {{"parent_lk", "set" + n}})}), "0");
     },
     [](Client& client, const std::string& n) {
         // Deletes the set and its member together, with the set named first.
         return client.call("LinkMgr/DeleteLinkSeq", {{"links", pairsOf({"set" + n, "link" + n})}});
     }},
    {"create groups",
     [](Client& client, const std::string& n) { ASSERT_EQ(client.createNEs({newNE("ne" + n, "A")}), "0"); },
     [](Client& client, const std::string& n) {
         // The same NE becomes a member of a region and of a site in a single request.
         return client.call("NEGroupMgr/CreateNEGroup",
                            {{"groups", {region("g" + n, {"ne" + n}), site("h" + n, "", {"ne" + n})}}});
     }},
    {"modify a group",
     [](Client& client, const std::string& n) {
         // "other" is created but left out of the group, so that the change can name one NE that
         // isn't a member beside one that is.
         ASSERT_EQ(client.createNEs({newNE("ne" + n, "A"), newNE("other" + n, "A")}), "0");
         expectDone(client.call("NEGroupMgr/CreateNEGroup", {{"groups", {region("g" + n, {"ne" + n})}}}));
     },
     [](Client& client, const std::string& n) {
         return client.call("NEGroupMgr/ModifyNEGroup",
                            {{"changes", {groupChange("g" + n, {{"label", "new" + n}}, {"other" + n}, {"ne" + n})}}});
     }},
    {"delete groups",
     [](Client& client, const std::string& n) {
         ASSERT_EQ(client.createNEs({newNE("ne" + n, "A"), newNE("other" + n, "A")}), "0");
         expectDone(client.call("NEGroupMgr/CreateNEGroup", {{"groups", {region("g" + n, {"ne" + n})}}}));
         expectDone(client.call("NEGroupMgr/CreateNEGroup", {{"groups", {site("s" + n, "", {"ne" + n})}}}));
         // This site lies inside "s" and has a member of its own. The deletion names "s" but not
         // this one, so the request meets a site that still has another below it.
         expectDone(client.call("NEGroupMgr/CreateNEGroup", {{"groups", {site("t" + n, "s" + n, {"other" + n})}}}));
     },
     [](Client& client, const std::string& n) {
         return client.call("NEGroupMgr/DeleteNEGroup", {{"dns", {"g" + n, "s" + n}}, {"policy", 1}});
     }},
};

/// The stored objects and features by DN, each as all its columns.
std::map<std::string, std::string> storedObjects(TestDatabase& database) {
    // Rows are appended and not assigned, since one DN can collect several: its object's row and
    // one for each feature. The table name in front tells them apart.
    std::map<std::string, std::string> objects;
    for (const char* table : {"tbl_ne", "tbl_sn", "tbl_link", "tbl_negroup"}) {
        // Selecting dn ahead of * puts it first whatever the order of the columns, so the text
        // before the first "|" is always the DN.
        for (const std::string& row : database.rows(formatText("select dn, * from %s", table))) {
            objects[row.substr(0, row.find('|'))] += std::string(table) + ":" + row + "\n";
        }
    }
    // Feature rows are tied to their NE by obj_id, so the join supplies the DN. Sorting by feature
    // keeps the combined text the same between two reads of unchanged rows.
    for (const std::string& row : database.rows("select n.dn, f.* from tbl_nefeature f join tbl_ne n on n.obj_id = "
                                                "f.obj_id order by f.feature")) {
        objects[row.substr(0, row.find('|'))] += "tbl_nefeature:" + row + "\n";
    }
    return objects;
}

// Two passes: the first finds objects that are gone or differ, the second those that are new. From
// {a:1, b:2} to {b:3, c:4} it returns a, b and c.
std::set<std::string> changedDNs(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::set<std::string> changed;
    for (const auto& [dn, row] : before) {
        if (const auto found = after.find(dn); found == after.end() || found->second != row) changed.insert(dn);
    }
    for (const auto& [dn, row] : after) {
        if (!before.contains(dn)) changed.insert(dn);
    }
    return changed;
}

/// Whether the change may succeed although the `index`th of its calls failed: that read only adds to the change, such
/// as a read of SNMP parameters.
bool mayFailUnnoticed(const std::vector<std::string>& calls, size_t index) {
    // Taking a connection has no table of its own, so its failure is judged by the call that
    // follows it, the statement the connection was taken for.
    const std::string& call = calls[index] == "take a connection" ? calls.at(index + 1) : calls[index];
    return call.starts_with("select ") && call.find(" from tbl_devsnmppara ") != std::string::npos;
}

class DatabaseFaultsTest : public ServiceTest {
protected:
    void SetUp() override {
        // Calls the base of ServiceTest directly, so that seed.toml is extended before restart()
        // brings the service up with it.
        InstallationTest::SetUp();
        // A skip or fatal failure in the called SetUp() ends only that function, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        m_root.write("etc/conf/seed.toml",
                     m_root.read("etc/conf/seed.toml") +
                         "[[groupType]]\nid = 2\nname = 'Site'\nfeatures = {root-type = 2, root-dn = 'sites'}");
        restart();
    }

    // Each row starts with the DN, which the test cuts off at the first "|".
    std::multiset<std::string> journal() {
        const Texts lines = rows("select dn, objtype, columninfo, timer from tbl_sync");
        return {lines.begin(), lines.end()};
    }
};
KIV_ON_BOTH_DATABASES(DatabaseFaultsTest);

// Runs each change once without a fault to learn its database calls, then once for each of those
// calls with that one failing. After every fault it compares three things: the rows that changed,
// the journal rows that were added, and the caches before and after a restart.
TEST_P(DatabaseFaultsTest, AFailedCallFailsTheRequestAndRowsJournalAndCachesAgree) {
    ASSERT_EQ(createSubnets({newSubnet("A"), newSubnet("B")}), "0");
    // Counts on across all changes, so no suffix is used twice. If the first change makes 7 calls,
    // it uses suffixes 1 to 8 and the next change begins at 9.
    int round = 0;
    for (const Change& change : kChanges) {
        std::vector<std::string> calls;
        {
            const std::string suffix = std::to_string(++round);
            change.prepare(*this, suffix);
            // Without a number it only records the calls. It is made after prepare() so that the
            // list holds the calls of the change alone.
            const DatabaseFaults faults;
            ASSERT_EQ(outcomeOf(change.make(*this, suffix)), "0") << change.name;
            calls = faults.calls();
        }
        // Counts from 1 as DatabaseFaults does, hence calls[n - 1] for the text. The loop also
        // ends when an ASSERT inside prepare() has failed, as that returns from the lambda only.
        for (size_t n = 1; n <= calls.size() && !HasFatalFailure(); ++n) {
            SCOPED_TRACE(formatText("%s, call %d: %s", change.name, n, calls[n - 1]));
            const std::string suffix = std::to_string(++round);
            change.prepare(*this, suffix);
            // Taken after prepare(), so that differences found later belong to the change itself.
            const auto objectsBefore = storedObjects(database());
            const std::multiset<std::string> journalBefore = journal();
            Json answer;
            {
                // The block ends the fault injection before the tables are read again below.
                const DatabaseFaults faults(n);
                answer = change.make(*this, suffix);
                // Makes sure that the nth call took place. This relies on the change making as
                // many calls as in the recorded round.
                ASSERT_TRUE(faults.struck());
            }
            if (!mayFailUnnoticed(calls, n - 1)) {
                EXPECT_NE(answer.at("result"), 0);
            }

            // A request that fails may still have changed something. That is accepted as long as
            // the journal tells of it.
            const std::set<std::string> changed = changedDNs(objectsBefore, storedObjects(database()));
            std::set<std::string> journalled;
            for (const std::string& row : journal()) {
                // Keeps the DNs of rows that weren't in the journal before.
                if (!journalBefore.contains(row)) journalled.insert(row.substr(0, row.find('|')));
            }
            // Every changed DN must be journalled, while the journal may name more.
            // std::ranges::includes needs sorted ranges, which both sets are.
            EXPECT_TRUE(std::ranges::includes(journalled, changed))
                << join(changed, ",") << " / " << join(journalled, ",");
            // With no object changed the journal must be untouched too, so a journal row left
            // behind by an undone change is caught here.
            if (changed.empty()) {
                EXPECT_THAT(journalled, testing::IsEmpty());
            }
            // The caches as the failed request left them must equal those that a restarted service
            // builds. A cache that kept a change the database didn't take, or missed one it did,
            // differs here.
            const Texts cached = describeCaches();
            restart();
            EXPECT_EQ(cached, describeCaches());
        }
    }
}

}  // namespace
}  // namespace Oxelkiv::test
