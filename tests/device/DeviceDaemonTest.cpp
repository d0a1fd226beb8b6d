/*
 * Starts a real kivd as a child process and drives it as a client would, with calls over its
 * socket and a subscriber for its events. The tests cover whole discovery runs, the shell examples
 * of the guide, shutdown in the middle of work and the start with a port in use. Several of them
 * search events, files or the memory of the process for the plain secrets of the test agent. A
 * test prepares agents, settings and environment before it constructs the Daemon, because the
 * child inherits the environment at that moment.
 */
#include <fstream>
#include <future>
#include <sstream>

#include "kiv_impl/device/CSnmpControl.h"
#include "tests/device/DeviceTest.h"
#include "tests/support/Daemon.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;

// Flags 0 and 1 mark the start and the end of one address range. Only flag 2 closes the whole run,
// which may span several ranges.
bool isEndOfRun(const Json& event) {
    return event["action"] == 11 && event["data"]["iFinishFlag"] == 2;
}

/// The shell examples of the guide, in order.
std::string examplesOfTheGuide() {
    std::ifstream guide(KIV_SOURCE_DIR "/docs/devices.md");
    std::string script;
    bool inExample = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.starts_with("```")) {
            // A bare closing fence and the opening of a block in another language both turn
            // copying off, so only blocks marked exactly as sh are taken.
            inExample = line == "```sh";
        } else if (inExample) {
            script += line + '\n';
        }
    }
    return script;
}

/// Whether the text stands anywhere in the writable memory of a process.
bool isInMemoryOf(pid_t pid, const std::string& text) {
    std::ifstream maps(formatText("/proc/%d/maps", pid));
    std::ifstream memory(formatText("/proc/%d/mem", pid), std::ios::binary);
    // Mappings of 256 MiB and more are skipped, as a sanitizer reserves regions far too large to
    // copy.
    constexpr uint64_t kSanitizerShadow = 1 << 28;
    for (std::string line; std::getline(maps, line);) {
        uint64_t first = 0;
        uint64_t end = 0;
        char dash = 0;
        std::string access;
        std::istringstream(line) >> std::hex >> first >> dash >> end >> access;
        // Only mappings that can be read and written are searched, each on its own.
        if (!access.starts_with("rw") || end - first >= kSanitizerShadow) continue;
        std::string bytes(end - first, '\0');
        // A mapping that could not be read in full leaves the stream in a failed state, and
        // without this every later seek and read would fail as well.
        memory.clear();
        memory.seekg(static_cast<std::streamoff>(first)).read(bytes.data(), std::ssize(bytes));
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

/// A real kivd, traced in full.
class DeviceDaemon : public InstallationTest {
protected:
    void SetUp() override {
        m_root.set("/oxel/trace/level", "1");
        // Removes the pause in discovery, so a run takes no longer than its probes. A test that
        // wants the pause sets the value again before it starts its daemon.
        m_root.set("/oxel/kiv/DiscoveryParam/discSleepTime", "0");
        InstallationTest::SetUp();
    }

    /// Any SNMP device and any host, by SNMPv2c or else SNMPv3.
    Json request(const std::string& from, const std::string& to) const {
        // The secrets go into the request in sealed form, so the plain text does not reach the
        // daemon through the request itself.
        const SnmpPara_C v2c = sealed(m_root, SnmpAgent::parameters(1));
        const SnmpPara_C v3 = sealed(m_root, SnmpAgent::parameters(3));
        const Json community = {{"iVersion", 1}, {"iPort", 161}, {"szGetCommunity", v2c.szGetCommunity}};
        const Json user = {{"iVersion", 3},
                           {"iPort", 161},
                           {"szDevstrUserName", v3.szDevstrUserName},
                           {"iAuthProto", 3},
                           {"szAuthPwd", v3.szAuthPwd},
                           {"iPrivProto", 4},
                           {"szPrivPwd", v3.szPrivPwd}};
        return {{"oIPAddrSegSet", Json::array({{{"fromIP", from}, {"toIP", to}}})},
                {"DefaultSnmpParaVec", Json::array({{{"snmpPara", community}}, {{"snmpPara", user}}})},
                {"DevTypeIDSet", {302, 303}},
                {"iPingRetries", 1},
                {"iFindHops", 1}};
    }

    // Looks for the hexadecimal form too, because a secret inside dumped bytes would escape a
    // search for the plain text.
    void expectNoSecretIn(const std::string& text) const {
        for (const char* secret : {SnmpAgent::kReadCommunity, SnmpAgent::kAuthPassword, SnmpAgent::kPrivPassword}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
            EXPECT_EQ(text.find(toHex(secret)), std::string::npos) << secret;
        }
    }

    void expectNoSecretInFiles() const {
        for (const auto& file : std::filesystem::recursive_directory_iterator(m_root.path())) {
            SCOPED_TRACE(file.path());
            if (file.is_regular_file()) expectNoSecretIn(m_root.read(file.path()));
        }
    }
};
KIV_ON_SQLITE(DeviceDaemon);

TEST_P(DeviceDaemon, TheExamplesOfTheGuideWorkAndLeaveNoSecretBehind) {
    const SnmpAgent agent;
    Daemon kivd(m_root.path());
    Subscriber subscriber(kivd.socket());

    // The shell stops at the first example that fails, also inside a pipe, so a broken example
    // cuts this output short.
    EXPECT_EQ(outputOf({"bash", "-euo", "pipefail", "-c", examplesOfTheGuide()}),
              "0\n0\nan-example-password-for-authentication\n0\nNE=127.0.0.1: 0\n");
    EXPECT_THAT(fieldsOf(Json::array({kivd.storedNE("NE=127.0.0.1")}), {"label", "type"}), ElementsAre("agent:302"));
    // The daemon is stopped before the events and files are searched, so what it writes while
    // ending is covered too.
    EXPECT_EQ(kivd.stop(), 0);

    // With the daemon gone, the subscriber hands out the events it still has and then a null
    // value, which ends the loop.
    for (Json event; !(event = subscriber.next()).is_null();) expectNoSecretIn(event.dump());
    expectNoSecretInFiles();
}

TEST_P(DeviceDaemon, ATestTellsAWrongPasswordAlsoAfterTheRightOneAndAfterTheAgentRestarted) {
    // Held in an optional so that the test can replace the agent while the daemon keeps running
    // with what it has learnt.
    std::optional<SnmpAgent> agent(SnmpAgent::Device{.boots = 9});
    Daemon kivd(m_root.path());
    const auto test = [&](const std::string& authPassword) {
        SnmpPara_C para = SnmpAgent::parameters(3);
        para.szAuthPwd = authPassword;
        para = sealed(m_root, para);
        const Json v3 = {{"iVersion", 3},   {"iPort", 161},
                         {"iTimeout", 1},   {"szDevstrUserName", para.szDevstrUserName},
                         {"iAuthProto", 3}, {"szAuthPwd", para.szAuthPwd},
                         {"iPrivProto", 4}, {"szPrivPwd", para.szPrivPwd}};
        return kivd.call("SnmpMgr/TestDevSnmpPara", {{"device", {{"dn", "OS=1"}, {"snmpPara", v3}}}})["result"];
    };
    EXPECT_EQ(test(SnmpAgent::kAuthPassword), 0);
    // The right password has just worked for this user and engine. The wrong one must fail on its
    // own and not profit from anything kept from that success.
    EXPECT_EQ(test("another password"), 10810);
    EXPECT_EQ(test(SnmpAgent::kAuthPassword), 0);
    // The old agent is destroyed before the new one is constructed. SNMPv3 checks messages against
    // the boot counter and time of the engine, so values remembered from 9 boots do not fit an
    // agent that now reports 1.
    agent.emplace(SnmpAgent::Device{.boots = 1});
    EXPECT_EQ(test(SnmpAgent::kAuthPassword), 0) << "the agent restarted with a lower boot counter";
    EXPECT_EQ(kivd.stop(), 0);
}

TEST_P(DeviceDaemon, DiscoversAMixedNetworkInOrder) {
    setUpLiveHosts({"10.2.0.1", "10.2.0.2", "10.2.0.3", "10.2.0.4", "10.2.0.6"});
    // A second network that is not in the request. It can only be found through the agent that
    // acts as a router, as the request allows one hop.
    const InterfaceAddress interface("10.3.0.1/31");
    const SnmpAgent v2c({.address = "10.2.0.1", .name = "old"});
    const SnmpAgent v3({.address = "10.2.0.2", .name = "secure", .speaksV2c = false});
    const SnmpAgent router({.address = "10.2.0.3", .name = "router", .isRouter = true});
    const SnmpAgent filtered({.address = "10.2.0.6"});
    const SnmpAgent behind({.address = "10.3.0.1", .name = "behind"});
    Daemon kivd(m_root.path());
    Subscriber subscriber(kivd.socket());
    // Started before the run, so that it records the destinations of its probes from the first one
    // on.
    const PacketLog packets;

    kivd.call("AutoDisc/SetAutoDiscCfg", {{"configuration", {{"iCfgFlag", 1}, {"lstIpFilter", {"10.2.0.6"}}}}});
    // The request covers the filtered address as well, so only the filter can keep it from being
    // probed.
    ASSERT_EQ(kivd.call("AutoDisc/StartAutoDiscRSA", {{"request", request("10.2.0.1", "10.2.0.6")}})["result"], 0);
    Texts seen;
    for (const Json& event : subscriber.takeUntil(isEndOfRun)) {
        expectNoSecretIn(event.dump());
        const Json& data = event["data"];
        seen.push_back(
            event["action"] == 11
                ? data["iFinishFlag"].dump() + ' ' + data["oIPAddrSeg"]["fromIP"].get<std::string>()
                : data["iResult"].dump() + ' ' +
                      fieldsOf(Json::array({data["oAddDevReq"]}), {"strDevIP", "strDevName", "oDevTypeSet"})[0]);
    }
    EXPECT_THAT(seen,
                ElementsAre("0 10.2.0.1", "0 10.2.0.1:old:[302]", "0 10.2.0.2:secure:[302]", "0 10.2.0.3:router:[302]",
                            "0 10.2.0.4:10.2.0.4:[303]", "10807 10.2.0.5::[]", "10808 10.2.0.6::[]", "1 10.2.0.1",
                            "0 10.3.0.1", "0 10.3.0.1:behind:[302]", "1 10.3.0.1", "2 0.0.0.0"));
    const std::set<std::string> reached = packets.destinations();
    // Shows that the log does record probes; without it the next check could pass on an empty log.
    EXPECT_TRUE(reached.contains("10.3.0.1"));
    EXPECT_FALSE(reached.contains("10.2.0.6"));
    expectNoSecretInFiles();
}

TEST_P(DeviceDaemon, NoPasswordStaysInMemoryHoweverAProbeEnds) {
    const SnmpAgent answering({.address = "127.0.0.1"});
    const SnmpAgent refused({.address = "127.0.0.2"});
    const SnmpAgent fatal({.address = "127.0.0.4"});
    extensions().install("plug-in");
    extensions().script("plug-in", "getNESysInfo", [](const ExtensionCall& call) {
        return ExtensionReply{.result = call.dns[0] == "127.0.0.2", .throws = call.dns[0] == "127.0.0.4"};
    });
    Json wanted = request("127.0.0.1", "127.0.0.4");
    // Drops the community entry, so each probe has to use the SNMPv3 passwords that are searched
    // for below.
    wanted["DefaultSnmpParaVec"].erase(0);

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these bring their own allocator
    setenv("LD_PRELOAD", KIV_PLUGIN_DIR "/never_free.so", 1);
#endif
    Daemon kivd(m_root.path());
    // The daemon has been started with the variable by now. Removing it keeps the library out of
    // the test's later children.
    unsetenv("LD_PRELOAD");
    Subscriber subscriber(kivd.socket());
    ASSERT_EQ(kivd.call("AutoDisc/StartAutoDiscRSA", {{"request", wanted}})["result"], 0);
    EXPECT_EQ(subscriber.takeUntil(isEndOfRun).size(), 5);

    // The path of the root is known to be in the daemon's memory. Finding it proves that the
    // search works, otherwise the two checks below would also pass if nothing could be read.
    ASSERT_TRUE(isInMemoryOf(kivd.pid(), m_root.path())) << "the memory cannot be read";
    EXPECT_FALSE(isInMemoryOf(kivd.pid(), SnmpAgent::kAuthPassword));
    EXPECT_FALSE(isInMemoryOf(kivd.pid(), SnmpAgent::kPrivPassword));
}

TEST_P(DeviceDaemon, SigtermEndsRunsAndSessionsWhateverTheyAreDoing) {
    setUpLiveHosts({});
    // Replaces the value 0 from SetUp before the daemon starts, so the signal finds the runs in a
    // long pause between hosts.
    m_root.set("/oxel/kiv/DiscoveryParam/discSleepTime", "100000");
    Daemon kivd(m_root.path());
    Subscriber subscriber(kivd.socket());
    const auto awaitEvent = [&](int action) {
        subscriber.takeUntil([=](const Json& event) { return event["action"] == action; });
    };
    // The range is far too large to finish, so the runs can only end because the daemon is
    // stopped.
    const Json hosts = {{"oIPAddrSegSet", Json::array({{{"fromIP", "::1"}, {"toIP", "ffff::"}}})},
                        {"DevTypeIDSet", {303}}};

    kivd.call("AutoDisc/SetPeriodAutoDiscCfg", {{"settings", {{"iStop", 1}, {"oParam", hosts}}}});
    // This call returns only when the run ends, so it needs a thread of its own while the test
    // goes on.
    auto period = std::async(std::launch::async, [&] { return kivd.call("AutoDisc/StartPeriodAutoDisc")["result"]; });
    // An event for a host proves that the run is under way. The next run is started only after
    // that, and waited for in the same way.
    awaitEvent(12);
    kivd.call("AutoDisc/StartAutoDisc", {{"request", hosts}});
    awaitEvent(12);
    for (const int type : {1, 2}) {
        kivd.call("SnmpMgr/StartCmd", {{"command", {{"eCmdType", type}, {"strCmdInfo", "10.2.0.9"}}}});
        // Waits until the ping and then the traceroute session has reported something, so both
        // programs are running when the signal comes.
        subscriber.takeUntil([=](const Json& event) { return event["data"]["eCmdType"] == type; });
    }
    EXPECT_EQ(kivd.stop(), 0);
    // The blocked call must still get its answer while the daemon shuts down, not just a broken
    // connection.
    EXPECT_EQ(period.get(), 0);
}

TEST_P(DeviceDaemon, PingAndTracerouteAreTheSystemsWhateverPathTheKivdWasStartedWith) {
    // A folder first in the PATH that kivd inherits, such as another user's, with programs of both names in it.
    const std::filesystem::path planted = m_root.path() / "planted-bin";
    const std::filesystem::path marker = m_root.path() / "planted-ran";
    std::filesystem::create_directory(planted);
    for (const char* program : {"ping", "traceroute"}) {
        // Each planted program does nothing but create the marker file, so the file tells whether
        // one of them was run.
        std::ofstream(planted / program) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
        std::filesystem::permissions(planted / program, std::filesystem::perms::all);
    }
    // Keeps the old path behind the planted folder, so the daemon still finds what else it needs
    // there.
    ASSERT_EQ(setenv("PATH", (planted.string() + ":" + std::getenv("PATH")).c_str(), 1), 0);
    Daemon kivd(m_root.path());
    Subscriber subscriber(kivd.socket());

    const Json ping = kivd.call("SnmpMgr/StartCmd", {{"command", {{"eCmdType", 0}, {"strCmdInfo", "127.0.0.1"}}}});
    EXPECT_THAT(ping["output"]["lstOutput"].dump(), testing::HasSubstr("64 bytes from 127.0.0.1")) << ping;
    kivd.call("SnmpMgr/StartCmd", {{"command", {{"eCmdType", 2}, {"strCmdInfo", "127.0.0.1"}}}});
    // A traceroute answers through events, and the last of them, with the end flag set, carries
    // the whole output.
    const Json last = subscriber.takeUntil([](const Json& event) { return event["data"]["iEndFlag"] == 1; }).back();
    EXPECT_THAT(last["data"]["lstOutput"].dump(), testing::HasSubstr("1  127.0.0.1")) << last;
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_P(DeviceDaemon, ThePortInUseGivesOneClearLine) {
    int status = 0;
    // The session stays open until the end of the test, so the port is taken for the whole life of
    // the daemon.
    const auto otherProgram = SnmpSession::open(CSnmpControl::kLocalPort, false, status);
    Daemon kivd(m_root.path());
    EXPECT_GT(kivd.stop(), 0);
    // The pattern admits one newline, at the end, so a second line of any kind makes the check
    // fail.
    EXPECT_THAT(kivd.errors(), testing::MatchesRegex("[^\n]*31834[^\n]*in use\n"));
}

}  // namespace
}  // namespace Oxelkiv::test
