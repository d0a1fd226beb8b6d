// How often a single change waits for the answer of the database server. SQLite, in the process, waits for none.

#include <functional>

#include "platform/db/DatabaseHook.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

class RoundTripTest : public TreeTest {};
KIV_ON_BOTH_DATABASES(RoundTripTest);

TEST_P(RoundTripTest, ASingleChangeOfAnNEWaitsForTheServerNoMoreThanItsShare) {
    struct Case {
        const char* change;
        std::function<std::string(const std::string& dn)> run;
        uint64_t mostOnPostgreSql;
    };
    const Case cases[] = {
        {"create", [&](const std::string& dn) { return createNEs({newNE(dn, "A")}); }, 2},
        {"rename",
         [&](const std::string& dn) {
             return modifyNE(dn, {{"label", dn + "-renamed"}});
         },
         2},
        {"move", [&](const std::string& dn) { return moveNEs({dn}, "B"); }, 2},
        {"delete", [&](const std::string& dn) { return deleteNEs({dn}); }, 2},
    };
    // The first round prepares the statements on the connection, as a service that has run a while has.
    for (const char* dn : {"first", "second"}) {
        for (const auto& [change, run, most] : cases) {
            const uint64_t before = roundTripsOfThisThread();
            EXPECT_EQ(run(dn), "0") << change;
            const uint64_t trips = roundTripsOfThisThread() - before;
            if (dn == std::string_view("second")) {
                EXPECT_LE(trips, GetParam() == SAClient_t::kPostgreSql ? most : 0) << change;
            }
        }
    }
}

}  // namespace
}  // namespace Oxelkiv::test
