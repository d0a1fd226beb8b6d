// The whole service with plug-ins that cannot be loaded, or that fail while they are called.

#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ExtensionServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip in the base class returns only from its own SetUp(), so without this test the
        // lines below would run with no service prepared.
        if (IsSkipped()) return;
        // S is created before guard is installed, so its creation does not show up among the
        // recorded calls; it is the target of the moves later on.
        ASSERT_EQ(createSubnets({newSubnet("S")}), "0");
        extensions().install("guard");
    }

    // Expects the NE to exist: at(0) throws if the query gives no row.
    std::string parentOf(const std::string& ne) {
        return rows("select parent_sn from tbl_ne where dn = '" + ne + "'").at(0);
    }
};
KIV_ON_BOTH_DATABASES(ExtensionServiceTest);

// The steps build on each other: the NEs a and b created first are the ends of the links and the
// objects that are moved.
TEST_P(ExtensionServiceTest, NoBrokenOrFailingPlugInTakesTheServiceDown) {
    const std::filesystem::path directory = extensions().directory();
    const std::string declared =
        "<FuncName name='createNE' isSync='1' isRollback='1'/>"
        "<FuncName name='createSubnet' isSync='1' isRollback='1'/>";
    m_root.write(directory / "all.xml", "<sync><DllName name='missing' loadOrder='0'>" + declared +
                                            "</DllName><DllName name='garbage' loadOrder='0'>" + declared +
                                            "</DllName><DllName name='faulty_extension' loadOrder='0'>" + declared +
                                            "</DllName></sync>");
    m_root.write(directory / "garbage.so", "no library");
    std::filesystem::copy(KIV_PLUGIN_DIR "/faulty_extension.so", directory);
    // The file is never closed, so it must not add a second entry for guard; each call is expected
    // once in the log.
    m_root.write(directory / "broken.xml", "<sync><DllName name='guard' loadOrder='0'>");
    m_root.write(directory / "zz-notes", "Extensions go here.");
    // Throws for "bad" alone, so the same call shows that the NEs before and after it are still
    // created.
    extensions().script("guard", "createNE",
                        [](const ExtensionCall& call) { return ExtensionReply{.throws = call.dns.at(0) == "bad"}; });

    EXPECT_EQ(createNEs({newNE("a"), newNE("bad"), newNE("b")}), "10111 bad:10111");
    EXPECT_EQ(createSubnets({newSubnet("T")}), "0");
    // OS=1 is left out because this test did not create it.
    EXPECT_THAT(rows("select dn from tbl_ne where dn <> 'OS=1' order by dn"), ElementsAre("a", "b"));
    EXPECT_THAT(extensions().takeLog(),
                ElementsAre("guard createNE a", "guard createNE bad", "guard createNE b", "guard createSubnet T"));

    // A roll-back that throws ends only the roll-back: the refused link is still deleted again.
    extensions().refuse("guard", "createLinkSeq", {"L2"}, 77);
    extensions().reply("guard", "rollbackCreateLink", {.throws = true});
    // L1 was accepted and stays, while L2 is reported with the code 77 that guard gave.
    EXPECT_EQ(createLinks({newLink("L1", "a", "b"), newLink("L2", "a", "b")}), "5000 L2:77");
    EXPECT_THAT(rows("select dn from tbl_link"), ElementsAre("L1"));

    // A move that is refused without naming an NE, or by throwing, is undone for every NE.
    for (const ExtensionReply& refusal : {ExtensionReply{.result = 1}, ExtensionReply{.throws = true}}) {
        extensions().reply("guard", "moveNE", refusal);
        // Discards the earlier events, so that only those of the refused move are compared below.
        takeEvents();
        EXPECT_EQ(moveNEs({"a", "b"}, "S"), "10005 a:10005 b:10005");
        // Each parent has to be "/" again, hence two slashes.
        EXPECT_EQ(parentOf("a") + parentOf("b"), "//");
        EXPECT_THAT(kindsOf(takeEvents()), ElementsAre("1/108", "1/208"));
    }
    extensions().clearScripts();
    // The same move succeeds once guard accepts it, so the refused attempts have left nothing
    // behind that blocks it.
    EXPECT_EQ(moveNEs({"a", "b"}, "S"), "0");

    for (const char* trace :
         {"failed to open: missing.so", "garbage.so: file too short", "faulty_extension.so gave no object",
          "buildExtend>> catch exception", "broken.xml", "zz-notes", "createExtendNE>>catch exception"}) {
        // Each fault has to leave a message, because the results above do not show which plug-in
        // or file was left out.
        EXPECT_THAT(m_root.read("log/trace.log"), HasSubstr(trace));
    }
}

}  // namespace
}  // namespace Oxelkiv::test
