#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "platform/os/ChildProcess.h"

// Hosts and devices inside the test's own network namespace; begin with KIV_REQUIRE_NETWORK_NAMESPACE.

namespace Oxelkiv::test {

/// Runs a program to its end and gives its output.
std::string outputOf(const std::vector<std::string>& command);

/// Makes 10.2.0.0/16 a network in which these addresses answer ping and every other one is silent.
void setUpLiveHosts(const std::vector<std::string>& addresses);

/// Gives the namespace an interface address, such as "10.3.0.1/30", while it lives. Every agent lists it in its
/// address table, and its whole range answers ping.
class InterfaceAddress {
public:
    explicit InterfaceAddress(std::string addressWithPrefix);
    ~InterfaceAddress();
    InterfaceAddress(const InterfaceAddress&) = delete;
    InterfaceAddress& operator=(const InterfaceAddress&) = delete;

private:
    std::string m_addressWithPrefix;
};

/// Notes where the IPv4 packets of the namespace go, from its creation on.
class PacketLog {
public:
    PacketLog();
    ~PacketLog();
    PacketLog(const PacketLog&) = delete;
    PacketLog& operator=(const PacketLog&) = delete;

    std::set<std::string> destinations() const;

private:
    int m_socket;
};

/// A real snmpd on port 161 of one address. It starts with nothing remembered, so a new object with the same
/// engine ID is the same device after a reset.
class SnmpAgent {
public:
    static constexpr char kReadCommunity[] = "reader-community";
    static constexpr char kWriteCommunity[] = "writer-community";
    static constexpr char kAuthPassword[] = "an-example-password-for-authentication";
    static constexpr char kPrivPassword[] = "an-example-password-for-encryption";
    static constexpr char kSysObjectID[] = "1.3.6.1.4.1.99999.1";

    struct Device {
        std::string address = "127.0.0.1";
        /// Can be written.
        std::string name = "agent";
        std::string sysObjectID = kSysObjectID;
        bool isRouter = false;
        bool speaksV2c = true;
        /// Hexadecimal. The default holds a zero byte.
        std::string engineID = "80001f8800a1b2c3";
        int boots = 1;
        /// Further lines of snmpd.conf.
        std::string configuration;
    };

    explicit SnmpAgent(const Device& device);
    SnmpAgent() : SnmpAgent(Device{}) {}
    ~SnmpAgent();

    /// Parameters that open the agent, with plain secrets: for version 0 or 1, or for its SHA-1 and AES user.
    static SnmpPara_C parameters(int32_t version);

    /// The line that adds a user with full access and the two passwords above: `userLine("ann", "MD5", "DES")`.
    static std::string userLine(const std::string& name, const std::string& auth, const std::string& priv);

private:
    std::string m_directory;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace Oxelkiv::test
