#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "idl/Security.hh"
#include "kiv_impl/core/KIVLogMgr.h"
#include "platform/trace/Trace.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;
using nlohmann::json;

class KIVLogMgrTest : public Test {
protected:
    KIVLogMgrTest() { KIVLogMgr::InitKIVLogMgr(); }

    /// The one entry that the log holds; the log starts afresh.
    json takeEntry(const std::string& file = "log/audit.log") const {
        const std::string line = m_root.read(file);
        std::filesystem::remove(m_root.path() / file);
        return json::parse(line.substr(line.find('{')));
    }

    TempRoot m_root;
};

TEST_F(KIVLogMgrTest, AnAuditRecordNamesOneObjectOrCountsSeveral) {
    const std::tuple<int, KIVOpResultDesc, int, const char*> cases[] = {
        {0, {"a", 1, 0}, 0, "Object: a"},
        {10103, {"a", 0, 1}, 1, "Object: a; Reason: The label is already used."},
        {10008, {"a", 0, 1}, 1, "Object: a; Reason:  "},
        {0, {"", 2, 0}, 0, "Total: 2; Succeeded: 2\nObject: a\nObject: b"},
        {5000, {"", 2, 1}, 2, "Total: 3; Succeeded: 2; \nObject: a\nObject: b"},
        {10001, {"", 0, 3}, 1, "Total: 3; "},
        {0, {"\"}\n\xFF", 1, 0}, 0, "Object: \"}\n\uFFFD"},
    };
    for (const auto& [code, summary, result, info] : cases) {
        KIVLogMgr::WriteLog("ann", KIVLogMgr::kImportNE, code, summary, {"a", "b"});
        EXPECT_EQ(takeEntry(), json({{"user", "ann"},
                                     {"operation", "Import virtual NEs"},
                                     {"result", result},
                                     {"info", info},
                                     {"target", "Network Management"},
                                     {"module", "KIV"},
                                     {"level", 1}}));
    }
    for (const int operation : {-1, 7}) KIVLogMgr::WriteLog("ann", operation, 0, {}, {});
    EXPECT_EQ(m_root.read("log/audit.log"), "");
}

TEST_F(KIVLogMgrTest, APeriodSettingListsItsRanges) {
    SecurityToken token{};
    token.user = "ann";
    const AutoDiscovInfo_C setting{.oParam = {.oIPAddrSegSet = {{"10.0.0.1", "10.0.0.9"}}}, .strTime = "02:30:00"};
    KIVLogMgr::WritePerioDiscLog(token, KIVLogMgr::kSetPeriodDiscovery, setting, 5000);
    const json entry = takeEntry();
    EXPECT_EQ(entry["user"], "ann");
    EXPECT_EQ(entry["result"], 1);
    EXPECT_EQ(entry["info"], "Start time: 02:30:00\nIP ranges: \n10.0.0.1-10.0.0.9\n");
}

TEST_F(KIVLogMgrTest, TheSystemLogsFlagIsOneForSuccess) {
    for (const int result : {0, 10001}) {
        KIVLogMgr::WriteSysLog("detail", result);
        EXPECT_EQ(takeEntry("log/system.log")["resultFlag"], result == 0 ? 1 : 0);
    }
}

TEST_F(KIVLogMgrTest, TheShippedFilesLackNoTextAndMissingOnesFallBack) {
    TraceClient::open(kTraceWarning);
    KIVLogMgr::InitKIVLogMgr();
    TraceClient::close();
    EXPECT_EQ(m_root.read("log/trace.log"), "");

    m_root.write("etc/lang/log.xml", "<log><data>");
    m_root.write("etc/lang/kiv/kiv.xml", R"(<KIV><Punctuation><msg key="Colon" text="="/></Punctuation>
        <AddtionalInfo><msg key="Reason" text="Why: "/></AddtionalInfo></KIV>)");
    EXPECT_TRUE(KIVLogMgr::InitKIVLogMgr());
    KIVLogMgr::WriteLog("ann", KIVLogMgr::kImportNE, 10103, {"a", 0, 1}, {});
    const json entry = takeEntry();
    EXPECT_EQ(entry["operation"], "import_VirtualNE");
    EXPECT_EQ(entry["info"], "Object=a; Why: 10103");
    EXPECT_EQ(KIVLogMgr::GetDeviceDiscDesc(0), "The device is discovered through time discovery.");
}

TEST_F(KIVLogMgrTest, ALogThatCannotBeWrittenFailsNoRequest) {
    std::filesystem::create_directory(m_root.path() / "log/audit.log");
    EXPECT_NO_THROW(KIVLogMgr::WriteLog("ann", KIVLogMgr::kImportNE, 0, {"a", 1, 0}, {}));
}

}  // namespace
}  // namespace Oxelkiv::test
