/*
 * Exercises plug-in loading against a real shared library, first through a bare ProductLibManager
 * and then through the two holders in KIVUtils whose types GetNeTypes combines. The steps of a
 * plug-in's life are read back from sibling.log in the temporary root, so their order can be
 * compared as one string. The database cases reopen both holders before each question. TearDown
 * closes them, because they are static and would carry a loaded plug-in into the next test.
 */
#include <gmock/gmock.h>

#include "kiv_impl/core/KIVUtils.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

constexpr char kLibrary[] = KIV_PLUGIN_DIR "/sibling_topology.so";

TEST(ProductLibManager, APluginIsDeletedBeforeItsLibraryGoes) {
    struct Case {
        const char* file;
        const char* entry;
        int opened;
        int closed;
        const char* life;
    };
    const Case cases[] = {
        {kLibrary, "createInstance", 0, 0, "init fini deleted "},
        {kLibrary, "createFailingInit", -5, 0, "init deleted "},
        {kLibrary, "createFailingFini", 0, -5, "init fini deleted "},
        {kLibrary, "createNothing", -4, 0, ""},
        {kLibrary, "noSuchEntry", -4, 0, ""},
        {"no_such_library.so", "createInstance", -3, 0, ""},
        {"", "createInstance", -1, 0, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.entry);
        // A root of its own gives each case an empty log, so the steps of one case cannot appear
        // in the next.
        const TempRoot root;
        ProductLibManager<ProductTopoManager> holder;
        EXPECT_EQ(holder.open(each.file, each.entry, 0), each.opened);
        EXPECT_EQ(holder.getInstance() != nullptr, each.opened == 0);
        // After a failed init the instance is already deleted, so close has nothing left to do and
        // returns 0. A failing fini shows up only here, and the instance is deleted all the same.
        EXPECT_EQ(holder.close(), each.closed);
        EXPECT_EQ(holder.getInstance(), nullptr);
        EXPECT_EQ(root.read("sibling.log"), each.life);
    }

    // Opening again first closes what is open, and gives up when that fails.
    const TempRoot root;
    ProductLibManager<ProductTopoManager> holder;
    EXPECT_EQ(holder.open(kLibrary, "createFailingFini", 0), 0);
    // The -5 comes from the fini of the old plug-in: the new entry is not called, which is why the
    // log holds no init for it. The holder is left empty, so the next open succeeds.
    EXPECT_EQ(holder.open(kLibrary, "createInstance", 0), -5);
    EXPECT_EQ(holder.getInstance(), nullptr);
    EXPECT_EQ(holder.open(kLibrary, "createInstance", 0), 0);
    EXPECT_EQ(holder.open(kLibrary, "createInstance", 0), 0);
    EXPECT_EQ(root.read("sibling.log"), "init fini deleted init fini deleted init ");
}

class SiblingPluginTest : public DatabaseTest {
protected:
    void TearDown() override {
        KIVUtils::m_ProductTamskTopoManager.close();
        KIVUtils::m_ProductBrellTopoManager.close();
    }

    /// The result, followed by the types. An entry that does not exist leaves its holder empty.
    static std::vector<int32_t> ask(const char* tamskEntry, const char* brellEntry) {
        KIVUtils::m_ProductTamskTopoManager.open(kLibrary, tamskEntry, 0);
        KIVUtils::m_ProductBrellTopoManager.open(kLibrary, brellEntry, 0);
        std::vector<int32_t> types;
        const int result = KIVUtils::GetNeTypes(types);
        types.insert(types.begin(), result);
        return types;
    }
};

TEST_P(SiblingPluginTest, TheTypesOfBothPluginsAreCombined) {
    execute(
        "insert into tbl_netype(type_id, featurename, featurevalue) values (5001, 'DevTypeID', '7'),"
        " (5001, 'DevVersionID', '1'), (5002, 'DevTypeID', '7'), (5002, 'DevVersionID', '2')");
    // Types 5001 and 5002 differ only in DevVersionID, so getting 5002 alone shows that the
    // version takes part in the lookup.
    EXPECT_THAT(ask("createInstance", "createInstance"), ElementsAre(0, 301, 7000, 5002));
    EXPECT_THAT(ask("absent", "createInstance"), ElementsAre(0, 5002));
    // A plug-in that fails turns the result into 10001 but keeps the types of the other one, while
    // an absent plug-in is no failure.
    EXPECT_THAT(ask("createUnimplemented", "createInstance"), ElementsAre(10001, 5002));
    EXPECT_THAT(ask("createFailingQueries", "createInstance"), ElementsAre(10001, 5002));
    EXPECT_THAT(ask("createInstance", "createFailingQueries"), ElementsAre(10001, 301, 7000));
    EXPECT_THAT(ask("absent", "absent"), ElementsAre(10005));

    // With this table failing only 5002 drops out; 301 and 7000 do not depend on it.
    const DatabaseFaults faults("tbl_netype");
    EXPECT_THAT(ask("createInstance", "createInstance"), ElementsAre(10001, 301, 7000));
}

KIV_ON_BOTH_DATABASES(SiblingPluginTest);

}  // namespace
}  // namespace Oxelkiv::test
