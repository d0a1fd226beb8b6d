/*
 * Runs ping and traceroute commands through SnmpMgrIntfImpl, both as one-shot runs that answer in
 * the call and as sessions that answer through events. Real programs are used where their output
 * matters, and shell scripts written into the temporary root where the timing or the text must be
 * exact. Sessions age by a manual clock, so a test decides when the control thread makes its next
 * pass. The session, ping and event managers are singletons, which the fixture sets up and
 * destroys around each test.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "kiv_impl/core/EventMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/COSPing.h"
#include "kiv_impl/device/CPingThreadMgr.h"
#include "kiv_impl/device/CSessionMgr.h"
#include "kiv_impl/device/SnmpMgrIntfImpl.h"
#include "platform/util/Text.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Namespace.h"
#include "tests/support/Network.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Not among the live hosts that SetUp asks for, so a ping of it stays without an answer and its
// session runs until something ends it.
constexpr char kDeadHost[] = "10.2.0.9";

class Command : public testing::Test {
protected:
    void SetUp() override {
        KIV_REQUIRE_NETWORK_NAMESPACE();
        setUpLiveHosts({});
        int32_t unused = 0;
        // Fills the static ping settings again for each test, as usePingScript replaces the path.
        // The two numbers are not needed.
        KIVConfig().getDiscoveryParam(KIVUtils::m_Disc_PingPath, unused, unused, KIVUtils::m_Disc_PingKey);
        EventMgr::instance();
        // A session lives 40 seconds and is looked at every 20, so it lasts for two passes without
        // being kept alive.
        ASSERT_EQ(CSessionMgr::Instance()->Init({.sessionLifeTime = 40, .sessionCtrlTime = 20, .maxSession = 2}), 0);
        // The control thread must be asleep on the clock before a test advances it, or the first
        // step could pass unnoticed.
        m_clock.waitForSleepers(1);
    }

    // The order matters: ending a session still sends an event, so the event manager has to go
    // last. The members, among them the clock, are destroyed only after this body.
    ~Command() override {
        CSessionMgr::DestroyInstance();
        CPingThreadMgr::DestroyInstance();
        EventMgr::destroy();
    }

    void usePingScript(const std::string& body) {
        m_root.write("ping", "#!/bin/sh\n" + body);
        KIVUtils::m_Disc_PingPath = m_root.path() / "ping";
        // Without the execute permission the script could not be started as a program.
        std::filesystem::permissions(KIVUtils::m_Disc_PingPath, std::filesystem::perms::owner_all);
    }

    int start(const SCmdInfo_C& command) {
        SCmdResult output;
        const int code = m_facade.StartCmd(toIDL(command), output);
        m_output = toRecord<SCmdResult_C>(output).lstOutput;
        return code;
    }

    /// The results that the events carry, up to the first that `last` accepts.
    std::vector<SCmdResult_C> resultsUntil(const std::function<bool(const SCmdResult_C&)>& last) {
        const auto resultOf = [](const KIVEvent& event) {
            return toRecord<SCmdResult_C>(payloadOf<SCmdResult>(event));
        };
        std::vector<SCmdResult_C> results;
        for (const KIVEvent& event : m_events.takeUntil([&](const KIVEvent& each) { return last(resultOf(each)); })) {
            results.push_back(resultOf(event));
        }
        return results;
    }

    /// Starts a session and waits for its first event.
    void open(const SCmdInfo_C& command) {
        ASSERT_EQ(start(command), 0);
        resultsUntil([&](const SCmdResult_C& result) { return result.strSessionID == command.strSessionID; });
    }

    int nextFailure() {
        return resultsUntil([](const SCmdResult_C& result) { return result.iRetCode != 0; }).back().iRetCode;
    }

    void tick() {
        m_clock.advance(20s);
        // Once the control thread sleeps again its pass is complete, and the test can rely on what
        // the pass did.
        m_clock.waitForSleepers(1);
    }

    /// Running or not yet reaped.
    static int childCount() {
        int count = 0;
        for (const auto& process : std::filesystem::directory_iterator("/proc")) {
            std::string status;
            // The text holds no null character, so this delimiter reads the whole file at once. A
            // process that has gone meanwhile leaves the string empty and is not counted.
            std::getline(std::ifstream(process.path() / "status"), status, '\0');
            // The newlines on both sides keep a process ID such as 12 from matching 123.
            count += status.find(formatText("\nPPid:\t%d\n", getpid())) != std::string::npos;
        }
        return count;
    }

    ManualClock m_clock;
    TempRoot m_root;
    EventRecorder m_events;
    SnmpMgrIntfImpl m_facade;
    std::list<std::string> m_output;
};

TEST_F(Command, AnImmediatePingAnswersWithTheProgramsLines) {
    ASSERT_EQ(start({"", 0, "::1"}), 0);
    EXPECT_THAT(m_output, Contains(HasSubstr("4 packets transmitted, 4 received")));
    EXPECT_THAT(m_output.back(), HasSubstr("min/avg/max"));

    // A ping that cannot reach the network is still a successful command: its message is returned
    // as output and the code is 0.
    ASSERT_EQ(start({"", 7, "192.0.2.1"}), 0);
    EXPECT_THAT(m_output, ElementsAre(HasSubstr("Network is unreachable")));
    EXPECT_EQ(childCount(), 0);
    EXPECT_THAT(m_events.take(), IsEmpty());
}

TEST_F(Command, OnlyTheParsedAddressReachesTheProgram) {
    // The script prints each argument on a line of its own, so the output is the exact argument
    // list.
    usePingScript(R"(printf "%s\n" "$@")");
    ASSERT_EQ(start({"", 0, "0x7f.1 -f %n; reboot"}), 0);
    EXPECT_THAT(m_output, ElementsAre("-n", "-c", "4", "-W", "1", "--", "127.0.0.1"));
    ASSERT_EQ(start({"", 0, "FE80::1"}), 0);
    EXPECT_EQ(m_output.back(), "fe80::1%0");
    for (const char* noAddress : {"", "-f", "localhost", "fe80::1%n"}) EXPECT_EQ(start({"", 1, noAddress}), 10003);
}

TEST_F(Command, AOneShotRunIsReadUpToItsSummaryOrItsBudget) {
    // Lines are trimmed and blank ones dropped. The line with the packet loss is the summary, so
    // "more" is no longer read.
    usePingScript("echo ' first '; echo; echo '1 sent, 100% packet loss'; echo more");
    ASSERT_EQ(start({"", 0, "127.0.0.1"}), 0);
    EXPECT_THAT(m_output, ElementsAre("first", "1 sent, 100% packet loss"));

    // No summary ever comes here, so the limit on the output ends the reading, after 24 lines.
    usePingScript("seq 200000");
    ASSERT_EQ(start({"", 0, "127.0.0.1"}), 0);
    EXPECT_EQ(m_output.back(), "24");
}

TEST_F(Command, AHostIsReachableWhenOneTryIsAnswered) {
    EXPECT_EQ(COSPing::PingRemoteHost("127.0.0.1", 1, 1s), 0);
    EXPECT_EQ(COSPing::PingRemoteHost(kDeadHost, 1, 1s), 10001);

    // The first try finds no file and prints nothing, but creates it. The second prints the
    // success line. Each try adds one newline, so two of them show that the third try was not
    // made.
    usePingScript("cd \"$OXEL_ROOT\"; [ -e tries ] && echo ', 0% packet loss'; echo >>tries");
    EXPECT_EQ(COSPing::PingRemoteHost("127.0.0.1", 3, 1s), 0);
    EXPECT_EQ(m_root.read("tries"), "\n\n");
}

TEST_F(Command, AProgramThatCannotStartOrThatEndsIsReported) {
    KIVUtils::m_Disc_PingPath = "no-such-program";
    EXPECT_EQ(start({"", 0, "127.0.0.1"}), 10001);
    // A session starts in the background: the call itself succeeds and the failure arrives as an
    // event, unlike in the one-shot run above.
    ASSERT_EQ(start({"a", 1, "127.0.0.1"}), 0);
    EXPECT_EQ(nextFailure(), 10001);

    // The second echo gives an event without output, where a one-shot run would drop the blank
    // line. The end of the program is then reported as 10813.
    usePingScript("echo only; echo");
    ASSERT_EQ(start({"a", 1, "127.0.0.1"}), 0);
    EXPECT_THAT(resultsUntil([](const SCmdResult_C& result) { return result.iRetCode != 0; }),
                ElementsAre(SCmdResult_C{"a", 1, "127.0.0.1", 0, 0, {"only"}}, SCmdResult_C{"a", 1, "127.0.0.1"},
                            SCmdResult_C{"a", 1, "127.0.0.1", 10813}));
    EXPECT_EQ(childCount(), 0);
}

TEST_F(Command, APingOfADeadHostShowsItsSilenceAndCanBeStopped) {
    const SCmdInfo_C command{"a", 1, kDeadHost};
    open(command);
    EXPECT_THAT(resultsUntil([](const SCmdResult_C&) { return true; }).back().lstOutput,
                ElementsAre(HasSubstr("no answer yet")));

    EXPECT_EQ(m_facade.StopCmd(toIDL(command)), 0);
    CPingThreadMgr::Instance()->WaitForWorkers();
    EXPECT_EQ(childCount(), 0);
    // A stop that was asked for is no failure, so no event with an error code may follow it.
    for (const KIVEvent& event : m_events.take()) EXPECT_EQ(payloadOf<SCmdResult>(event).iRetCode, 0);
    // Stopping a session that is already gone succeeds as well.
    EXPECT_EQ(m_facade.StopCmd(toIDL(command)), 0);
}

TEST_F(Command, AStopIsNotLostWhileTheSessionWaitsForItsTurnToStart) {
    const SCmdInfo_C command{"a", 1, kDeadHost};
    {
        // Holding this mutex keeps the session from starting its program, so the stop is sure to
        // come first. The worker must then end without having sent an event.
        const std::scoped_lock oneShotPing(g_spawnMutex);
        ASSERT_EQ(start(command), 0);
        m_facade.StopCmd(toIDL(command));
    }
    CPingThreadMgr::Instance()->WaitForWorkers();
    EXPECT_THAT(m_events.take(), IsEmpty());
}

TEST_F(Command, ASessionRunsOutUnlessItIsKeptAlive) {
    const SCmdInfo_C kept{"kept", 1, kDeadHost};
    open(kept);
    open({"forgotten", 1, kDeadHost});
    // Two passes bring both sessions from 40 seconds to 20 and then to 0. Keeping one alive sets
    // it back to 40, so the third pass ends only the other.
    tick();
    tick();
    EXPECT_EQ(m_facade.HandleSession(toIDL(kept)), 0);
    const auto nextToRunOut = [&] {
        return resultsUntil([](const SCmdResult_C& result) { return result.iRetCode == 10903; }).back().strSessionID;
    };
    tick();
    EXPECT_EQ(nextToRunOut(), "forgotten");
    tick();
    // The fourth pass has brought the kept session to 0, but it stays in the table until the next
    // one, so starting it again is refused as a duplicate.
    ASSERT_EQ(start(kept), 0);
    EXPECT_EQ(nextFailure(), 10901) << "it has 0 seconds left";
    tick();
    EXPECT_EQ(nextToRunOut(), "kept");
}

TEST_F(Command, TheTableIsLimitedAndASilentProgramDoesNotHoldUpItsEnd) {
    usePingScript("echo started; sleep 1000");
    open({"a", 1, "127.0.0.1"});
    // The same session ID with another address is a session of its own, so these two already fill
    // the table of two.
    open({"a", 1, "127.0.0.2"});
    ASSERT_EQ(start({"b", 1, "127.0.0.1"}), 0);
    EXPECT_EQ(nextFailure(), 10902);

    // Both scripts are in a long sleep and write nothing more, yet both sessions must report their
    // end and leave no child behind.
    CSessionMgr::DestroyInstance();
    EXPECT_EQ(nextFailure(), 10903);
    EXPECT_EQ(nextFailure(), 10903);
    EXPECT_EQ(childCount(), 0);
}

TEST_F(Command, EveryTracertEventCarriesTheWholeOutput) {
    ASSERT_EQ(start({"a", 2, "127.0.0.1"}), 0);
    const auto results = resultsUntil([](const SCmdResult_C& result) { return result.iEndFlag == 1; });
    // One event for the headline, one for the single hop and one for the end, which repeats the
    // lines with the end flag set.
    ASSERT_EQ(results.size(), 3);
    EXPECT_THAT(results[0].lstOutput, ElementsAre(HasSubstr("10 hops max")));
    EXPECT_THAT(results[1].lstOutput, ElementsAre(HasSubstr("10 hops max"), HasSubstr("1  127.0.0.1")));
    EXPECT_EQ(results[2], (SCmdResult_C{"a", 2, "127.0.0.1", 0, 1, results[1].lstOutput}));
}

}  // namespace
}  // namespace Oxelkiv::test
