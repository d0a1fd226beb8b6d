// How often a single change waits for the answer of the database server. SQLite, in the process, waits for none.

#include <functional>

#include "platform/db/DatabaseHook.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

class RoundTripTest : public TreeTest {};
KIV_ON_BOTH_DATABASES(RoundTripTest);

Json group(const std::string& dn) {
    return {{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}, {"parent", ""}, {"childNE", Texts{}}};
}

/// A transaction waits for the server once for its commit, with everything that it sent, and once more when it reads or
/// counts what it matched before then. A change of a group's members reads which groups the NEs are in along with the
/// group's old values.
TEST_P(RoundTripTest, ASingleChangeWaitsForTheServerNoMoreThanItsShare) {
    struct Case {
        const char* change;
        std::function<std::string(const std::string& n)> run;
        uint64_t mostOnPostgreSql;
    };
    const auto status = [&](const char* operation, const std::string& dn, const Json& change) {
        Json item = change;
        item["dn"] = dn;
        return outcomeOf(call(operation, {{"changes", {item}}}));
    };
    // Each round makes its own objects, changes them and deletes them again.
    const Case cases[] = {
        {"create an NE", [&](const std::string& n) { return createNEs({newNE(n, "A")}); }, 1},
        {"rename an NE",
         [&](const std::string& n) {
             return modifyNE(n, {{"label", n + "-renamed"}});
         },
         2},
        {"change an NE's memo",
         [&](const std::string& n) {
             return modifyNE(n, {{"memo", n}});
         },
         2},
        {"change an NE's primary status",
         [&](const std::string& n) {
             return status("NEMgr/ModifyPrimaryStatus", n, {{"pri_status", 2}});
         },
         2},
        {"change an NE's second status",
         [&](const std::string& n) {
             return status("NEMgr/ModifySecondStatus", n, {{"sec_status", "up"}});
         },
         2},
        {"move an NE", [&](const std::string& n) { return moveNEs({n}, "B"); }, 2},
        {"create a subnet", [&](const std::string& n) { return createSubnets({newSubnet("S" + n, "A")}); }, 1},
        {"modify a subnet",
         [&](const std::string& n) {
             return modifySubnet("S" + n, {{"memo", n}});
         },
         2},
        {"move a subnet", [&](const std::string& n) { return moveSubnets({"S" + n}, "C"); }, 2},
        {"create a link", [&](const std::string& n) { return createLinks({newLink("L" + n, n, "a1")}); }, 2},
        {"modify a link",
         [&](const std::string& n) {
             return modifyLink("L" + n, {{"label", n}});
         },
         2},
        {"delete a link", [&](const std::string& n) { return deleteLinks({"L" + n}); }, 2},
        {"create an NE group",
         [&](const std::string& n) {
             return outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group("G" + n)}}}));
         },
         2},
        {"add an NE to a group and change its memo",
         [&](const std::string& n) {
             const Json change = {
                 {"dn", "G" + n}, {"attrs", attrsOf({{"memo", n}})}, {"addNE", {n}}, {"removeNE", Texts{}}};
             return outcomeOf(call("NEGroupMgr/ModifyNEGroup", {{"changes", {change}}}));
         },
         2},
        {"delete an NE group",
         [&](const std::string& n) {
             return outcomeOf(call("NEGroupMgr/DeleteNEGroup", {{"dns", {"G" + n}}}));
         },
         2},
        {"delete a subnet", [&](const std::string& n) { return deleteSubnets({"S" + n}); }, 2},
        {"delete an NE", [&](const std::string& n) { return deleteNEs({n}); }, 2},
        {"import an NE",
         [&](const std::string& n) {
             const Json ne = {{"label", "i" + n}, {"parentlabel", "A"}};
             return outcomeOf(call("ImportMgr/NESeqImport", {{"user", "bench"}, {"nes", {ne}}}));
         },
         1},
    };
    // The first round prepares the statements on the connection, as a service that has run a while has.
    for (const char* n : {"first", "second"}) {
        for (const auto& [change, run, most] : cases) {
            const uint64_t before = roundTripsOfThisThread();
            EXPECT_EQ(run(n), "0") << change;
            const uint64_t trips = roundTripsOfThisThread() - before;
            if (n == std::string_view("second")) {
                EXPECT_LE(trips, GetParam() == SAClient_t::kPostgreSql ? most : 0) << change;
            }
        }
    }
}

}  // namespace
}  // namespace Oxelkiv::test
