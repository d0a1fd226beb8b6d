/*
 * Creates the service object through the exported factory, inside the test process, and takes it
 * through `initialize` and `finalize`. Each test compares the result codes with what else the
 * start or stop left behind: trace lines, recorded events or the validity of the service. Failures
 * are brought about in the database, by faults on chosen statements or by a hook that throws.
 */
#include "host/install/Installer.h"
#include "kiv_impl/core/KIVService.h"
#include "platform/trace/Trace.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

class ServiceObjectTest : public InstallationTest {
protected:
    // This body runs before the base destructor, so the trace is closed while the installation
    // still exists.
    ~ServiceObjectTest() override { TraceClient::close(); }

    static std::unique_ptr<Oxeldov::OxelServiceEx> newService() {
        openInstallation();
        return std::unique_ptr<Oxeldov::OxelServiceEx>(create_serviceex("KIVService", ""));
    }
    // The module ID is what a start needs here: with no parameters at all, `initialize` answers
    // 10001.
    static int start(Oxeldov::OxelServiceEx& service) {
        return service.initialize("", "", "", "", {{"moduleid", "57"}});
    }
};
KIV_ON_BOTH_DATABASES(ServiceObjectTest);

TEST(Exports, AnswerOnlyToTheServicesName) {
    // The name differs from the right one only in case, so the comparison is an exact one.
    EXPECT_EQ(create_serviceex("kivservice", ""), nullptr);
    EXPECT_EQ(getVersion("kivservice"), "");
    EXPECT_NE(getVersion(SVC_NAME), "");
}

TEST_P(ServiceObjectTest, AFailedStartLeavesNothingInTheWayOfTheNext) {
    EXPECT_EQ(newService()->initialize("", "", "", "", {}), 10001);
    const std::pair<const char*, const char*> failures[] = {
        {"parent_ne from tbl_ne", "KIVService::initialize ,init NECache fail!"},
        {"sync from tbl_sn", "KIVService::initialize ,init SubnetCache fail!"},
        {"from tbl_link", "KIVService::initialize ,init LinkCacheMgr fail!"},
        {"update tbl_devsnmppara", "KIVService::initialize ,lower the SNMP engine IDs fail!"},
        {"from tbl_sync", "KIVService::initialize, init CDBManagerSync fail!"},
    };
    for (const auto& [statement, failure] : failures) {
        {
            // The faults are declared after the service and so end before it, which lets a
            // half-started service be destroyed without them.
            const auto service = newService();
            const DatabaseFaults faults(statement);
            EXPECT_EQ(start(*service), 10001);
        }
        EXPECT_THAT(m_root.read("log/trace.log"),
                    testing::AllOf(testing::HasSubstr(failure),
                                   testing::HasSubstr("10001: KIVService::read database information fail!")));
    }

    EventRecorder events;
    const auto service = newService();
    EXPECT_EQ(start(*service), 0);
    EXPECT_THAT(events.takeKinds(), testing::ElementsAre("10/14"));
    EXPECT_EQ(service->finalize(), 0);
}

TEST_P(ServiceObjectTest, LooksForTheSiblingProductsPluginsBesideItsOwnLibrary) {
    const auto service = newService();
    ASSERT_EQ(start(*service), 0);
    const std::string trace = m_root.read("log/trace.log");
    for (const char* library : {"brell_tm_impl.so", "tamsk_tm_impl.so"}) {
        EXPECT_THAT(trace, testing::HasSubstr("lib Name = " + std::string(KIV_BINARY_DIR "/lib/") + library));
    }
    EXPECT_EQ(service->finalize(), 0);
}

TEST_P(ServiceObjectTest, AnExceptionInOneStopStepSkipsNoneOfTheOthers) {
    const auto service = newService();
    ASSERT_EQ(start(*service), 0);
    ASSERT_TRUE(service->checkSvcValid());
    setDatabaseHook([](std::string_view) { throw std::bad_alloc(); });
    EXPECT_EQ(service->finalize(), 10002);
    setDatabaseHook({});
    // The 10002 reports the failed step, yet the service counts as stopped, and a second
    // `finalize` answers 0.
    EXPECT_FALSE(service->checkSvcValid());
    EXPECT_EQ(service->finalize(), 0);
}

}  // namespace
}  // namespace Oxelkiv::test
