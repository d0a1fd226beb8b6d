#include <gmock/gmock.h>

#include <future>
#include <semaphore>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/AutoDiscIntfImpl.h"
#include "kiv_impl/device/AutoDiscMgrImpl.h"
#include "tests/device/DeviceTest.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ManualClock.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int32_t kUser = 7;
constexpr int32_t kThirdPartyType = 302;
constexpr int32_t kIcmpType = 303;
constexpr int32_t kSwitchType = 5001;
constexpr int32_t kOtherType = 5002;

constexpr char kTypes[] = R"(
[[neType]]
id = 5001
name = "Switch"
features = {DevSysOID = "1.3.6.1.4.1.99999.0", DevSysOID2 = "1.3.6.1.4.1.99999.1"}
[[neType]]
id = 5002
name = "Other"
features = {DevSysOID = "1.3.6.1.4.1.99999.2"}
[[neType]]
id = 5003
name = "Host"
features = {DevSysOID = "1.3.6.1.4.1.311.1.1.3.1"}
[[neType]]
id = 5004
name = "Special"
features = {DevSysOID = "1.3.6.1.4.1.119.2.3.69"}
)";

/// A discovery event in short: "range 1 a-b", "create a", "a: code" or "a: code type name", "end index".
std::string describe(const KIVEvent& event) {
    if (event.getActID() == 11) {
        const auto plan = toRecord<AutoDiscovPlanResp_C>(payloadOf<AutoDiscovPlanResp>(event));
        if (plan.iAction == 0 && plan.iFinishFlag == 2) return "end " + plan.strUniqueIndex;
        return formatText("range %d %s-%s", plan.iFinishFlag, plan.oIPAddrSeg.fromIP, plan.oIPAddrSeg.toIP);
    }
    if (event.getActID() == 13) return formatText("create %s", payloadOf<AddSnmpDevReq>(event).strDevIP.in());
    const auto result = toRecord<AutoDiscovResult_C>(payloadOf<AutoDiscovResult>(event));
    const AddSnmpDevReq_C& device = result.oAddDevReq;
    return std::string(trimmed(
        formatText("%s: %d %s %s", device.strDevIP, result.iResult, join(device.oDevTypeSet, ","), device.strDevName)));
}

/// The clock stands at noon. It skips the pauses of discovery, and nothing else.
struct DiscoveryClock {
    DiscoveryClock() {
        setenv("TZ", "UTC", 1);
        tzset();
        m_clock.skipSleepsUpTo(200ms);
    }
    ManualClock m_clock;
};

class Discovery : protected DiscoveryClock, public DeviceTest {
protected:
    void SetUp() override {
        m_root.write("etc/conf/seed.toml", m_root.read("etc/conf/seed.toml") + kTypes);
        DeviceTest::SetUp();
    }

    /// For switches, over SNMPv2c, without pings.
    AutoDiscovParam_C request(const std::string& from, const std::string& to) const {
        SnmpPara_C v2c = sealed(SnmpAgent::parameters(1));
        v2c.iTimeout = 1;
        return {.strUniqueIndex = "run",
                .oIPAddrSegSet = {{from, to, "255.255.255.0"}},
                .DevTypeIDSet = {kSwitchType},
                .DefaultSnmpParaVec = {{"v2c", kUser, v2c}}};
    }
    AutoDiscovParam_C request(const std::string& address = "127.0.0.1") const { return request(address, address); }

    int start(const AutoDiscovParam_C& request) { return m_facade.StartAutoDiscRSA(kUser, toIDL(request)); }

    std::vector<std::string> eventsUntil(const std::string& prefix) {
        m_taken = m_events.takeUntil([&](const KIVEvent& event) { return describe(event).starts_with(prefix); });
        std::vector<std::string> lines;
        std::ranges::transform(m_taken, std::back_inserter(lines), describe);
        return lines;
    }

    std::vector<std::string> run(const AutoDiscovParam_C& request) {
        EXPECT_EQ(start(request), 0);
        return eventsUntil("end");
    }

    /// What a run says about the addresses.
    std::vector<std::string> verdicts(const AutoDiscovParam_C& request) {
        std::vector<std::string> lines = run(request);
        std::erase_if(lines, [](const std::string& line) { return line.find(": ") == std::string::npos; });
        return lines;
    }

    /// From the events last taken.
    AutoDiscovResult_C resultFor(const std::string& address) const {
        const auto found =
            std::ranges::find_if(m_taken, [&](auto& event) { return describe(event).starts_with(address + ": "); });
        return found == m_taken.end() ? AutoDiscovResult_C()
                                      : toRecord<AutoDiscovResult_C>(payloadOf<AutoDiscovResult>(*found));
    }

    int storePeriod(const AutoDiscovInfo_C& settings) {
        return m_facade.SetPeriodAutoDiscCfgRSA({"ann", false}, kUser, toIDL(settings));
    }

    AutoDiscIntfImpl m_facade;
    std::vector<KIVEvent> m_taken;
};
KIV_ON_SQLITE(Discovery);

/// Holds a run inside its first question to the extensions.
class HeldRun {
public:
    explicit HeldRun(ScriptedExtensions& extensions) {
        extensions.install("gate");
        extensions.run("gate", "getNESysInfo", [this] {
            m_arrived.release();
            m_released.wait(false);
        });
    }
    void waitForArrival() { m_arrived.acquire(); }
    void release() {
        m_released.test_and_set();
        m_released.notify_all();
    }

private:
    std::counting_semaphore<> m_arrived{0};
    std::atomic_flag m_released;
};

TEST_P(Discovery, AnnouncesADeviceWithAllThatAClientNeedsToCreateIt) {
    const SnmpAgent agent({.speaksV2c = false});
    AutoDiscovParam_C wanted = request();
    SnmpPara_C v3 = SnmpAgent::parameters(3);
    v3.iRetries = 2;
    v3.szContextName = "6f6e65";
    wanted.DefaultSnmpParaVec.push_back({"secure", kUser, sealed(v3)});
    wanted.iAutoCreate = 1;
    wanted.strParentDN = "/none/";
    wanted.extendAttrs = {{"site", "north"}};
    wanted.oIPAddrSegSet2 = {{"only", "for the", "history"}};
    extensions().install("plug-in");
    std::vector<std::string> shownToPlugIns;
    extensions().script("plug-in", "getNESysInfo", [&](const ExtensionCall& call) {
        shownToPlugIns.push_back(call.details);
        return ExtensionReply{};
    });

    EXPECT_THAT(run(wanted), ElementsAre("range 0 127.0.0.1-127.0.0.1", "create 127.0.0.1", "127.0.0.1: 1 5001 agent",
                                         "range 1 127.0.0.1-127.0.0.1", "end run"));
    v3.szAuthPwd = v3.szPrivPwd = "";
    v3.szEngineID = SnmpAgent::Device().engineID;
    const AddSnmpDevReq_C device{"127.0.0.1",
                                 "255.255.255.0",
                                 "agent",
                                 "/",
                                 resultFor("127.0.0.1").oAddDevReq.strDiscInfo,
                                 0,
                                 0,
                                 {kSwitchType},
                                 v3,
                                 SnmpAgent::kSysObjectID,
                                 kUser,
                                 {{"site", "north"}, {"szprofilename", "secure"}}};
    EXPECT_THAT(device.strDiscInfo, HasSubstr("auto discovery"));
    EXPECT_THAT(shownToPlugIns, testing::Each(testing::EndsWith(",engine=" + v3.szEngineID)));
    EXPECT_EQ(shownToPlugIns.size(), 3) << "the sysObjectID, sysName and sysDescr";
    EXPECT_EQ(resultFor("127.0.0.1"),
              (AutoDiscovResult_C{1, 0, "a test device", "NULL", "agent", "NULL", "run", device}));
    EXPECT_EQ(toRecord<AddSnmpDevReq_C>(payloadOf<AddSnmpDevReq>(m_taken[1])), device);
    EXPECT_THAT(rows("select fromip, userid from tbl_autodischistory order by fromip"),
                ElementsAre("127.0.0.1|7", "only|7"));
}

TEST_P(Discovery, TheRequestedTypesDecideWhatADeviceBecomes) {
    const SnmpAgent other({.address = "127.0.0.1", .name = "\xff", .sysObjectID = "1.3.6.1.4.1.99999.2"});
    const SnmpAgent unknown({.address = "127.0.0.2", .sysObjectID = "1.3.6.1.4.1.99999.9"});
    const SnmpAgent host({.address = "127.0.0.3", .sysObjectID = "1.3.6.1.4.1.311.1.1.3.1.1.2"});
    const SnmpAgent unproven({.address = "127.0.0.4", .sysObjectID = "1.3.6.1.4.1.119.2.3.69"});
    const struct {
        std::vector<int32_t> types;
        int32_t findDevFlag, nameDevFlag;
        std::array<const char*, 5> expected;
    } cases[] = {
        {{kOtherType, 5004, 9999}, 0, 0, {"0 5002 127.0.0.1", "10805", "10811", "10811", "10806"}},
        {{kSwitchType}, 1, 1, {"0 5002 127.0.0.1", "10805", "0 5003 127.0.0.3", "10811", "0 303 127.0.0.5"}},
        {{kThirdPartyType}, 0, 0, {"0 5002 127.0.0.1", "0 302 agent", "0 5003 agent", "10811", "10806"}},
        {{kIcmpType, kSwitchType},
         0,
         0,
         {"0 5002 127.0.0.1", "0 302 agent", "0 5003 agent", "10811", "0 303 127.0.0.5"}},
        {{kIcmpType},
         0,
         0,
         {"0 303 127.0.0.1", "0 303 127.0.0.2", "0 303 127.0.0.3", "0 303 127.0.0.4", "0 303 127.0.0.5"}},
    };
    for (const auto& each : cases) {
        AutoDiscovParam_C wanted = request("127.0.0.1", "127.0.0.5");
        wanted.DevTypeIDSet = each.types;
        wanted.iFindDevFlag = each.findDevFlag;
        wanted.iNameDevFlag = each.nameDevFlag;
        std::vector<std::string> expected;
        for (const char* verdict : each.expected)
            expected.push_back(formatText("127.0.0.%d: %s", expected.size() + 1, verdict));
        EXPECT_EQ(verdicts(wanted), expected) << join(each.types, ",");
    }
}

TEST_P(Discovery, ADeviceNeedsATypeThatExistsAndThatTheSiblingProductsDisplay) {
    const SnmpAgent agent;
    ASSERT_EQ(KIVUtils::m_ProductBrellTopoManager.open(KIV_PLUGIN_DIR "/sibling_topology.so", "createInstance", 0), 0);
    execute("update tbl_netype set featurevalue = '' where type_id = 303 and featurename = 'DevSysOID'");
    AutoDiscovParam_C wanted = request("127.0.0.1", "127.0.0.2");
    wanted.iFindDevFlag = 1;
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 10805", "127.0.0.2: 10812"));
}

TEST_P(Discovery, StoredProfilesAreNotTriedButAHostGetsTheDefaultOne) {
    const SnmpAgent agent;
    execute("insert into tbl_dftsnmppara(szProfileName, iVersion, iPort) values ('default', 0, 1161)");
    AutoDiscovParam_C wanted = request();
    wanted.DefaultSnmpParaVec.clear();
    wanted.iFindDevFlag = 1;
    const PacketLog packets;

    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 0 303 127.0.0.1"));
    EXPECT_THAT(packets.destinations(), IsEmpty());
    const AutoDiscovResult_C result = resultFor("127.0.0.1");
    EXPECT_EQ(result.oAddDevReq.snmpPara, (SnmpPara_C{.iVersion = 4, .iPort = 1161}));
    EXPECT_EQ(result.oAddDevReq.strSysOID, "Third-Party ICMP Device OID");
    EXPECT_EQ(result.spare_text3, "127.0.0.1");
}

TEST_P(Discovery, SkipsInvalidRangesAndProbesEachAddressOnce) {
    constexpr char kLast[] = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    AutoDiscovParam_C wanted{.strUniqueIndex = "run"};
    wanted.oIPAddrSegSet = {{"10.0.0.5", "10.0.0.1"},   {"10.0.0.1", "::1"},      {"none", "none"},
                            {"10.0.0.255", "10.0.1.0"}, {"10.0.1.0", "10.0.1.1"}, {kLast, kLast}};
    EXPECT_THAT(verdicts(wanted),
                ElementsAre("10.0.0.255: 10806", "10.0.1.0: 10806", "10.0.1.1: 10806", kLast + std::string(": 10806")));
    EXPECT_EQ(m_taken.size(), 4 + 3 * 2 + 1);
}

TEST_P(Discovery, PausesBeforeEveryAddressAndNowhereElse) {
    const SnmpAgent agent;
    ASSERT_EQ(m_facade.SetAutoDiscCfg(kUser, toIDL(AutoDiscCfgPara_C{1, {"127.0.0.2", "127.0.0.3"}})), 0);
    AutoDiscovParam_C wanted = request("127.0.0.1", "127.0.0.2");
    wanted.oIPAddrSegSet.push_back({"127.0.0.2", "127.0.0.4", "255.255.255.0"});
    // The run, and the service's own timers: the journal trim, the sessions, the period discovery and the trace's
    // flush.
    constexpr size_t kSleepers = 1 + 4;
    const auto eventsAfter = [&](std::chrono::milliseconds step) {
        m_clock.advance(step);
        m_clock.waitForSleepers(kSleepers);
        std::vector<std::string> lines;
        std::ranges::transform(m_events.take(), std::back_inserter(lines), describe);
        return lines;
    };
    m_clock.skipSleepsUpTo(0ms);
    ASSERT_EQ(start(wanted), 0);

    EXPECT_THAT(eventsAfter(0ms), ElementsAre("range 0 127.0.0.1-127.0.0.2"));
    EXPECT_THAT(eventsAfter(99ms), IsEmpty());
    EXPECT_THAT(eventsAfter(1ms), ElementsAre("127.0.0.1: 0 5001 agent"));
    EXPECT_THAT(eventsAfter(100ms),
                ElementsAre("127.0.0.2: 10808", "range 1 127.0.0.1-127.0.0.2", "range 0 127.0.0.2-127.0.0.4"));
    EXPECT_THAT(eventsAfter(100ms), IsEmpty()) << "127.0.0.2 was handled in the first range";
    EXPECT_THAT(eventsAfter(100ms), ElementsAre("127.0.0.3: 10808"));
    m_clock.advance(100ms);
    EXPECT_THAT(eventsUntil("end"), ElementsAre("127.0.0.4: 10806", "range 1 127.0.0.2-127.0.0.4", "end run"));
}

TEST_P(Discovery, FollowsRoutersOnlyAsFarAsAsked) {
    const InterfaceAddress interface("10.3.0.0/31");
    const SnmpAgent router({.isRouter = true});
    const SnmpAgent behind({.address = "10.3.0.1", .name = "behind", .isRouter = true});
    AutoDiscovParam_C wanted = request();
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 0 5001 agent"));
    wanted.iFindHops = 7;
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 0 5001 agent", "10.3.0.0: 10806", "10.3.0.1: 0 5001 behind"));
    EXPECT_EQ(resultFor("10.3.0.1").oAddDevReq.strDevIPMask, "255.255.255.254");
}

TEST_P(Discovery, FindsAnSnmpV3DeviceAgainAfterItsReset) {
    AutoDiscovParam_C wanted = request();
    SnmpPara_C& v3 = wanted.DefaultSnmpParaVec[0].snmpPara = sealed(SnmpAgent::parameters(3));
    v3.iTimeout = 1;
    for (const int boots : {9, 1}) {
        const SnmpAgent agent({.boots = boots});
        EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 0 5001 agent")) << boots;
    }
}

TEST_P(Discovery, ExtensionsRewriteRefuseOrThrow) {
    const SnmpAgent agent;
    extensions().install("plug-in");
    AutoDiscovParam_C wanted = request();
    wanted.DevTypeIDSet = {kOtherType};
    extensions().reply("plug-in", "getNESysInfo", {.value = "1.3.6.1.4.1.99999.2"});
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 0 5002 1.3.6.1.4.1.99999.2"));
    extensions().reply("plug-in", "getNESysInfo", {.result = 1});
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 10806"));

    extensions().reply("plug-in", "getNESysInfo", {.throws = true});
    EXPECT_THAT(run(wanted), ElementsAre("range 0 127.0.0.1-127.0.0.1", "end run"));
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = wanted}), 0);
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 10002);

    extensions().clearScripts();
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 0);
    EXPECT_THAT(verdicts(wanted), ElementsAre("127.0.0.1: 10811"));
}

TEST_P(Discovery, ARunThatCannotBeginIsRefusedOrEndsUnderItsOwnIndex) {
    EXPECT_EQ(start({}), 10803);
    AutoDiscovParam_C notSealed = request();
    notSealed.DefaultSnmpParaVec.push_back({"plain", kUser, SnmpAgent::parameters(1)});
    EXPECT_EQ(start(notSealed), 10001);
    notSealed.DefaultSnmpParaVec.erase(notSealed.DefaultSnmpParaVec.begin());
    EXPECT_EQ(m_facade.StartAutoDisc(kUser, toIDL(notSealed)), 10001) << "where the internal form is expected";
    EXPECT_EQ(m_facade.SetPeriodAutoDiscCfg({"ann", false}, kUser, toIDL(AutoDiscovInfo_C{.oParam = notSealed})),
              10001);
    AutoDiscovInfo stored;
    EXPECT_EQ(m_facade.GetPeriodAppparam(stored, clientKey()), 10817);
    EXPECT_THAT(run(request(std::string(1025, '1'))), ElementsAre("end run"));

    for (const char* failing : {"take a connection", "tbl_netype", "tbl_autodischistory", "tbl_autodiscfilter"}) {
        const DatabaseFaults fault(failing);
        EXPECT_THAT(run(request()), ElementsAre("end run")) << failing;
    }
}

TEST_P(Discovery, AStopEndsTheRunAfterTheProbeUnderWay) {
    const SnmpAgent agent;
    HeldRun held(extensions());
    ASSERT_EQ(start(request("127.0.0.1", "127.255.255.254")), 0);
    held.waitForArrival();
    EXPECT_EQ(start(request()), 10801);
    EXPECT_EQ(m_facade.StopAutoDisc(kUser + 1), 0);

    auto next = std::async(std::launch::async, [&] { return start(request()); });
    held.release();
    EXPECT_THAT(eventsUntil("end"), ElementsAre("range 0 127.0.0.1-127.255.255.254", "end run"));
    EXPECT_EQ(next.get(), 0);
    EXPECT_THAT(eventsUntil("end"), testing::Contains("127.0.0.1: 0 5001 agent"));
}

TEST_P(Discovery, TheFilterIsStoredEvenWhenTheHistoryIsRefused) {
    const auto configure = [&](const AutoDiscCfgPara_C& settings) {
        return m_facade.SetAutoDiscCfg(kUser, toIDL(settings));
    };
    const std::string tooLong(1025, 'x');
    EXPECT_EQ(configure({3, {"no address", "0x7f.1"}, {{"a", "b", tooLong}}}), 10003);
    EXPECT_EQ(configure({1, {tooLong}}), 10003);
    EXPECT_THAT(rows("select fromip from tbl_autodischistory"), IsEmpty());
    EXPECT_EQ(configure({2, {}, {{"a", "b", "c"}}}), 0);
    EXPECT_THAT(rows("select fromip from tbl_autodischistory"), ElementsAre("a"));
    EXPECT_THAT(verdicts(request()), ElementsAre("127.0.0.1: 10808"));
}

TEST_P(Discovery, APeriodRunAnnouncesOnlyDevicesAndOnlyWhenSwitchedOn) {
    const SnmpAgent agent;
    const SnmpAgent filtered({.address = "127.0.0.2"});
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 10817);
    ASSERT_EQ(storePeriod({.iStop = 1}), 0);
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 10816);
    ASSERT_EQ(storePeriod({.iStop = 0, .oParam = request()}), 0);
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 0);

    ASSERT_EQ(storePeriod({1, request("127.0.0.1", "127.0.0.2"), {"127.0.0.2"}}), 0);
    {
        const DatabaseFaults fault("tbl_netype");
        EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 10301);
    }
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser + 1), 0);
    EXPECT_THAT(eventsUntil("127"), ElementsAre("127.0.0.1: 0 5001 agent"));
    EXPECT_THAT(m_events.take(), IsEmpty());
    EXPECT_EQ(resultFor("127.0.0.1").oAddDevReq.iUserID, kUser);
    EXPECT_THAT(m_root.read("log/system.log"), HasSubstr("127.0.0.1-127.0.0.2."));
}

TEST_P(Discovery, PeriodSettingsSurviveARestartAndTheTimerFiresAtTheirTime) {
    const SnmpAgent agent;
    AutoDiscovInfo read;
    EXPECT_EQ(m_facade.GetPeriodAppparam(read, clientKey()), 10817);
    AutoDiscovParam_C withEngineID = request();
    withEngineID.DefaultSnmpParaVec[0].snmpPara.szEngineID = "80001F88";
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = withEngineID, .strTime = "11:00:00"}), 0);
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = withEngineID, .strTime = "25:00:00"}), 0);
    restart();

    EXPECT_EQ(m_facade.GetPeriodAppparam(read, {}), 10001);
    ASSERT_EQ(m_facade.GetPeriodAppparam(read, clientKey()), 0);
    const auto settings = toRecord<AutoDiscovInfo_C>(read);
    EXPECT_EQ(std::pair(settings.strTime, settings.iUserID), std::pair(std::string("11:00:00"), kUser));
    EXPECT_EQ(unlocked(settings.oParam.DefaultSnmpParaVec.at(0).snmpPara).szSetCommunity, SnmpAgent::kWriteCommunity);
    EXPECT_EQ(settings.oParam.DefaultSnmpParaVec.at(0).snmpPara.szEngineID, "80001f88");

    m_clock.advance(23h);
    EXPECT_THAT(eventsUntil("127"), ElementsAre("127.0.0.1: 0 5001 agent"));
}

TEST_P(Discovery, TheTimerFiresAtTheTimeOfDayAndThenOncePerInterval) {
    m_root.set("/oxel/kiv/DiscoveryParam/timeInterval", "2");
    restart();
    ASSERT_EQ(storePeriod({.strTime = "13:00:00"}), 0);
    // The service's own timers: the journal trim, the sessions, the period discovery and the trace's flush.
    constexpr size_t kOtherTimers = 4;
    const auto firingsAfter = [&](std::initializer_list<std::chrono::seconds> steps) {
        std::atomic<int> firings = 0;
        AutoDiscTimer timer([&] { ++firings; });
        EXPECT_EQ(timer.startWork(), 0);
        for (const std::chrono::seconds step : steps) {
            m_clock.advance(step);
            m_clock.waitForSleepers(kOtherTimers + 1);
        }
        timer.stopWork();
        return firings.load();
    };
    EXPECT_EQ(firingsAfter({1h - 1s}), 0);
    EXPECT_EQ(firingsAfter({1s, 48h, 48h - 1s}), 2);
    EXPECT_EQ(firingsAfter({2s}), 1);
    EXPECT_EQ(firingsAfter({24h - 2s}), 0) << "today's time has passed";
}

TEST_P(Discovery, StoringSettingsSchedulesATimerThatWasOff) {
    const SnmpAgent agent;
    AutoDiscMgrImpl::destroy();
    {
        const DatabaseFaults fault("take a connection");
        ASSERT_EQ(AutoDiscMgrImpl::Instance()->StartTimer(), 10001);
    }
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = request(), .strTime = KIVUtils::m_Disc_StartTime}), 0);
    m_clock.advance(24h);
    EXPECT_THAT(eventsUntil("127"), ElementsAre("127.0.0.1: 0 5001 agent"));
}

TEST_P(Discovery, AStoppedPeriodRunKeepsItsPlaceUntilItHasEnded) {
    const SnmpAgent agent;
    HeldRun held(extensions());
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = request()}), 0);
    auto first = std::async(std::launch::async, [&] { return m_facade.StartPeriodAutoDisc(kUser); });
    held.waitForArrival();
    EXPECT_EQ(m_facade.StopPeriodAutoDisc(kUser), 0);
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 10815);

    held.release();
    EXPECT_EQ(first.get(), 0);
    EXPECT_THAT(m_events.take(), IsEmpty());
    EXPECT_EQ(m_facade.StartPeriodAutoDisc(kUser), 0);
}

TEST_P(Discovery, ShuttingDownRefusesNewRunsAndWaitsForAClientsPeriodRun) {
    const SnmpAgent agent;
    HeldRun held(extensions());
    ASSERT_EQ(storePeriod({.iStop = 1, .oParam = request("127.0.0.1", "127.255.255.254")}), 0);
    auto period = std::async(std::launch::async, [&] { return m_facade.StartPeriodAutoDisc(kUser); });
    held.waitForArrival();

    auto shutDown = std::async(std::launch::async, [] { AutoDiscMgrImpl::Instance()->ShutDown(); });
    while (m_facade.StartPeriodAutoDisc(kUser) == 10815) std::this_thread::yield();
    EXPECT_EQ(start(request()), 10001);
    EXPECT_EQ(shutDown.wait_for(50ms), std::future_status::timeout);
    held.release();
    EXPECT_EQ(period.get(), 0);
}

TEST_P(Discovery, RelaysAClientsReport) {
    const AutoCreateResult_C report{"10.0.0.1", 10103, "label in use"};
    EXPECT_EQ(m_facade.ReceiveAutoCreateResult(toIDL(report)), 0);
    const KIVEvent event = m_events.take().at(0);
    EXPECT_EQ(event.getActID(), 16);
    EXPECT_EQ(toRecord<AutoCreateResult_C>(payloadOf<AutoCreateResult>(event)), report);
}

}  // namespace
}  // namespace Oxelkiv::test
