#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "kiv_impl/core/SnmpSteps.h"
#include "kiv_impl/device/CSnmpControl.h"
#include "platform/util/Text.h"
#include "tests/support/Namespace.h"
#include "tests/support/Network.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;

class SnmpControl : public testing::Test {
protected:
    void SetUp() override {
        KIV_REQUIRE_NETWORK_NAMESPACE();
        int status = -1;
        ASSERT_EQ(m_control.InitV3Env(status, 3), 0);
    }

    /// The device's name, or the code of the failure.
    static std::string readName(SnmpPara_C para, const std::string& address = "127.0.0.1", bool useContext = false) {
        std::string name;
        const int code = CSnmpControl(address).GetSysInfo(para, kSysNameOid, name, useContext);
        return code == 0 ? name : std::to_string(code);
    }

    static SnmpPara_C v3With(std::string SnmpPara_C::*field, const std::string& value) {
        SnmpPara_C para = SnmpAgent::parameters(3);
        para.iTimeout = 1;
        para.*field = value;
        return para;
    }

    TempRoot m_root;
    CSnmpControl m_control{"127.0.0.1"};
};

/// Answers one request with the request itself, as an agent does that never moves on. Gives the sender's port.
int echoOneRequest(int socket) {
    std::vector<unsigned char> packet(1500);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    packet.resize(recvfrom(socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length));
    *std::ranges::find(packet, 0xA1) = 0xA2;
    sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&sender), length);
    return ntohs(sender.sin_port);
}

TEST_F(SnmpControl, ReadsAndWritesInEveryVersionOverBothFamilies) {
    const SnmpAgent ipv4;
    const SnmpAgent ipv6({.address = "::1", .engineID = "80001f8800000006"});
    for (const int version : {0, 1, 3}) {
        for (const char* address : {"127.0.0.1", "::1"}) {
            SCOPED_TRACE(formatText("version %d at %s", version, address));
            SnmpPara_C para = SnmpAgent::parameters(version);
            CSnmpControl device(address);
            std::string sysObjectID;
            EXPECT_EQ(device.GetSysObjectID(para, sysObjectID, false), 0);
            EXPECT_EQ(sysObjectID, SnmpAgent::kSysObjectID);

            const std::string name = "\xff name " + std::to_string(version);
            EXPECT_EQ(device.SetSysInfo(para, kSysNameOid, name, true), 0);
            EXPECT_EQ(readName(para, address), name);

            std::string untouched = "untouched";
            EXPECT_EQ(device.GetSysInfo(para, "1.3.6.1.4.1.99999.7.0", untouched, false), 10601);
            EXPECT_EQ(untouched, "untouched");
            EXPECT_EQ(device.SetSysInfo(para, kSysDescrOid, "read-only", false), 10601);
        }
    }
}

TEST_F(SnmpControl, RequestsFromManyThreadsEachGetTheirOwnAnswer) {
    // The threads share the local port and engine; they alternate SNMPv3 and SNMPv2c and ask for different objects, so
    // that an answer handed to the wrong request shows.
    constexpr int kThreads = 8;
    constexpr int kRequestsPerThread = 25;
    const SnmpAgent agent;
    std::vector<std::string> wrongAnswers(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int each = 0; each < kThreads; ++each) {
            threads.emplace_back([&wrong = wrongAnswers[each], each] {
                const bool readsName = each % 2 == 0;
                SnmpPara_C para = SnmpAgent::parameters(readsName ? 3 : 1);
                para.iTimeout = 1;
                CSnmpControl device("127.0.0.1");
                for (int request = 0; request < kRequestsPerThread; ++request) {
                    std::string value;
                    const int code = readsName ? device.GetSysInfo(para, kSysNameOid, value, false)
                                               : device.GetSysObjectID(para, value, false);
                    if (code != 0 || value != (readsName ? "agent" : SnmpAgent::kSysObjectID)) {
                        wrong += formatText("%d:%s ", code, value);
                    }
                }
            });
        }
    }
    EXPECT_THAT(wrongAnswers, testing::Each(""));
}

TEST_F(SnmpControl, SpeaksEveryAuthenticationAndPrivacyProtocol) {
    const std::map<int, std::string> auths{{1, ""},        {2, "MD5"},     {3, "SHA"},    {4, "SHA-224"},
                                           {5, "SHA-256"}, {6, "SHA-384"}, {7, "SHA-512"}};
    const std::map<int, std::string> privs{{1, ""},         {2, "DES"},  {4, "AES"},      {20, "AES-192"},
                                           {21, "AES-256"}, {22, "AES"}, {23, "AES192C"}, {24, "AES256C"}};
    std::string users;
    std::vector<SnmpPara_C> attempts;
    for (const auto& [auth, authName] : auths) {
        for (const auto& [priv, privName] : privs) {
            SnmpPara_C& para =
                attempts.emplace_back(v3With(&SnmpPara_C::szDevstrUserName, formatText("u%d-%d", auth, priv)));
            para.iAuthProto = auth;
            para.iPrivProto = priv;
            users += SnmpAgent::userLine(para.szDevstrUserName, authName, auth == 1 ? "" : privName);
        }
    }
    const SnmpAgent agent({.configuration = users});
    for (const SnmpPara_C& para : attempts) EXPECT_EQ(readName(para), "agent") << para.szDevstrUserName;
}

TEST_F(SnmpControl, RefusesWhatItCannotSpeak) {
    const SnmpAgent agent({.configuration = "rocommunity public"});
    for (const auto& [auth, priv] : {std::pair{0, 4}, {8, 4}, {3, 0}, {3, 3}, {3, 9}}) {
        SnmpPara_C para = SnmpAgent::parameters(3);
        para.iAuthProto = auth;
        para.iPrivProto = priv;
        EXPECT_EQ(readName(para), "10603") << auth << ' ' << priv;
    }
    EXPECT_EQ(readName(v3With(&SnmpPara_C::szAuthPwd, "7 chars")), "10603");
    EXPECT_EQ(readName(v3With(&SnmpPara_C::szPrivPwd, "")), "10603");
    EXPECT_EQ(readName(v3With(&SnmpPara_C::szLocation, ""), "127.0.0.9"), "10603") << "nobody there";
    EXPECT_EQ(readName(SnmpAgent::parameters(2)), "10001");
    EXPECT_EQ(readName(SnmpAgent::parameters(1), "localhost"), "10601") << "no name is looked up";
    EXPECT_EQ(readName({.iVersion = 1, .iPort = 161, .iRetries = -1}), "10601") << "no community stands in for none";
}

TEST_F(SnmpControl, AWrongPasswordFailsEveryKindOfRequestAlsoAfterTheRightOne) {
    const SnmpAgent agent;
    SnmpPara_C wrong = v3With(&SnmpPara_C::szAuthPwd, "another password");
    std::vector<IPAddrSegment_C> segments;

    EXPECT_EQ(readName(SnmpAgent::parameters(3)), "agent");
    EXPECT_EQ(readName(wrong), "10601");
    EXPECT_EQ(m_control.SetSysInfo(wrong, kSysNameOid, "taken over", false), 10601);
    EXPECT_EQ(m_control.GetDevIpAddrTable("127.0.0.1", wrong, segments, false), 10601);
    EXPECT_EQ(readName(v3With(&SnmpPara_C::szPrivPwd, "another password")), "10601");
    EXPECT_EQ(readName(v3With(&SnmpPara_C::szDevstrUserName, "stranger")), "10601");
    EXPECT_EQ(readName(SnmpAgent::parameters(3)), "agent");
    EXPECT_EQ(toHex(wrong.szEngineID), SnmpAgent::Device().engineID);
}

TEST_F(SnmpControl, PutsTheContextOnARequestOnlyWhenAsked) {
    const SnmpAgent agent;
    const SnmpPara_C para = v3With(&SnmpPara_C::szContextName, "unknown to the agent");
    EXPECT_EQ(readName(para, "127.0.0.1", false), "agent");
    EXPECT_EQ(readName(para, "127.0.0.1", true), "10601");
}

TEST_F(SnmpControl, AnAgentWithALowerBootCounterIsBelievedOnceItsEngineIsForgotten) {
    SnmpPara_C para = v3With(&SnmpPara_C::szLocation, "");
    std::optional<SnmpAgent> agent(SnmpAgent::Device{.boots = 50});
    ASSERT_EQ(readName(para), "agent");

    agent.emplace(SnmpAgent::Device{.boots = 20});
    EXPECT_EQ(readName(para), "10601");
    EXPECT_EQ(m_control.ResetEngineIDBoot(para, true), 0);
    EXPECT_EQ(readName(para), "agent");

    agent.emplace(SnmpAgent::Device{.boots = 1});
    EXPECT_EQ(releaseSnmpEngineID(SnmpAgent::Device().engineID), kSnmpEngineReleased);
    EXPECT_EQ(readName(para), "agent");
    EXPECT_EQ(releaseSnmpEngineID("8000000099"), kSnmpEngineReleased) << "never contacted";

    const SnmpAgent ipv6({.address = "::1"});
    EXPECT_EQ(CSnmpControl("::1").ResetEngineIDBoot(para, true), 0) << "the first IPv6 traffic of the process";
}

TEST_F(SnmpControl, ListsTheRangesOfARouterButNotItsOwnAddress) {
    const InterfaceAddress first("10.1.1.1/24");
    const InterfaceAddress second("192.168.5.1/16");
    const SnmpAgent router({.address = "10.1.1.1", .isRouter = true});
    const SnmpAgent host;
    SnmpPara_C para = SnmpAgent::parameters(1);
    std::vector<IPAddrSegment_C> segments;

    EXPECT_FALSE(m_control.IsRoute("127.0.0.1", para, segments, false));
    EXPECT_TRUE(CSnmpControl("10.1.1.1").IsRoute("10.1.1.1", para, segments, false));
    EXPECT_THAT(segments, ElementsAre(IPAddrSegment_C{"192.168.5.1", "192.168.255.255", "255.255.0.0"}));
}

TEST_F(SnmpControl, AWalkEndsWhenTheAgentDoesNotMoveOn) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address{AF_INET, htons(161), {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::jthread agent([&] { EXPECT_EQ(echoOneRequest(socket), 31834); });

    SnmpPara_C para = SnmpAgent::parameters(1);
    std::vector<IPAddrSegment_C> segments;
    EXPECT_EQ(m_control.GetDevIpAddrTable("127.0.0.1", para, segments, false), 10601);
    agent.join();
    char next = 0;
    EXPECT_LT(recv(socket, &next, 1, MSG_DONTWAIT), 0) << "the walk asked again";
    close(socket);
}

TEST_F(SnmpControl, SpeaksFromItsOwnPortInBothFamilies) {
    for (const auto& [address, family] : {std::pair{"127.0.0.1", AF_INET}, {"::1", AF_INET6}}) {
        SCOPED_TRACE(address);
        const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage agent{};
        if (family == AF_INET) {
            reinterpret_cast<sockaddr_in&>(agent) = {AF_INET, htons(161), {htonl(INADDR_LOOPBACK)}};
        } else {
            reinterpret_cast<sockaddr_in6&>(agent) = {AF_INET6, htons(161), 0, in6addr_loopback, 0};
        }
        ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&agent), sizeof agent), 0);

        SnmpPara_C para = SnmpAgent::parameters(1);
        para.iTimeout = 1;
        EXPECT_EQ(readName(para, address), "10601");
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        char request = 0;
        ASSERT_GT(recvfrom(socket, &request, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length), 0);
        const in_port_t port = family == AF_INET ? reinterpret_cast<const sockaddr_in&>(sender).sin_port
                                                 : reinterpret_cast<const sockaddr_in6&>(sender).sin6_port;
        EXPECT_EQ(ntohs(port), CSnmpControl::kLocalPort);
        close(socket);
    }
}

TEST_F(SnmpControl, ASessionThatCouldNotBeMadeIsNotKept) {
    const SnmpAgent agent;
    CSnmpControl::FiniV3Env();
    int status = 0;
    auto otherProgram = SnmpSession::open(CSnmpControl::kLocalPort, false, status);
    EXPECT_EQ(readName(SnmpAgent::parameters(1)), "10602");
    EXPECT_EQ(readName(SnmpAgent::parameters(1)), "10602");
    otherProgram.reset();
    EXPECT_EQ(readName(SnmpAgent::parameters(1)), "agent");
}

TEST_F(SnmpControl, EveryNewEngineRaisesTheStoredBootCounter) {
    const char* file = "etc/conf/kiv_snmpv3_boot_counter";
    const auto restart = [&] {
        CSnmpControl::FiniV3Env();
        int status = 0;
        return m_control.InitV3Env(status, 3);
    };
    restart();
    restart();
    EXPECT_EQ(m_root.read(file), "ZudTopoDm 3\n");
    m_root.write(file, "ZudTopoDm many\n");
    restart();
    EXPECT_EQ(m_root.read(file), "ZudTopoDm 1\n");
    unsetenv("OXEL_ROOT");
    EXPECT_EQ(restart(), 10602);
}

}  // namespace
}  // namespace Oxelkiv::test
