#include "tests/support/Network.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/util/Text.h"
#include "tests/support/Namespace.h"

namespace Oxelkiv::test {
namespace {

constexpr size_t kLineLength = 4096;

std::unique_ptr<ChildProcess> start(const std::vector<std::string>& command) {
    int error = 0;
    auto process = ChildProcess::start(command, error);
    if (!process) throw std::runtime_error("cannot start " + command.front());
    return process;
}

void changeNetwork(const std::vector<std::string>& command) {
    if (!hasNetworkNamespace()) throw std::logic_error("only a namespace's network may be changed");
    if (const std::string complaint = outputOf(command); !complaint.empty()) throw std::runtime_error(complaint);
}

std::string configurationOf(const SnmpAgent::Device& device) {
    std::string lines = formatText(
        "exactEngineID 0x%s\noldEngineID 0x%s\nengineBoots %d\npsysName %s\nsysDescr a test device\nsysObjectID .%s\n"
        "sysServices 72\noverride .1.3.6.1.2.1.4.1.0 integer %d\ndontLogTCPWrappersConnects yes\n",
        device.engineID, device.engineID, device.boots - 1, device.name, device.sysObjectID, device.isRouter ? 1 : 2);
    for (const char* family : {"", "6"}) {
        if (!device.speaksV2c) break;
        lines += formatText("rocommunity%s %s\nrwcommunity%s %s\n", family, SnmpAgent::kReadCommunity, family,
                            SnmpAgent::kWriteCommunity);
    }
    return lines + SnmpAgent::userLine("operator", "SHA", "AES") + device.configuration + '\n';
}

}  // namespace

std::string outputOf(const std::vector<std::string>& command) {
    const auto process = start(command);
    std::string output;
    while (const auto line = process->readLine(kLineLength)) output += *line;
    process->waitForExit();
    return output;
}

void setUpLiveHosts(const std::vector<std::string>& addresses) {
    changeNetwork({"ip", "route", "replace", "10.2.0.0/16", "dev", "lo"});
    for (const std::string& address : addresses)
        changeNetwork({"ip", "route", "replace", "local", address, "dev", "lo"});
}

InterfaceAddress::InterfaceAddress(std::string addressWithPrefix) : m_addressWithPrefix(std::move(addressWithPrefix)) {
    changeNetwork({"ip", "address", "replace", m_addressWithPrefix, "dev", "lo"});
}

// A test program that runs all its tests in one process would otherwise walk the ranges of earlier tests.
InterfaceAddress::~InterfaceAddress() {
    outputOf({"ip", "address", "delete", m_addressWithPrefix, "dev", "lo"});
}

PacketLog::PacketLog() : m_socket(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP))) {
    if (m_socket < 0) throw std::runtime_error("cannot watch packets");
}

PacketLog::~PacketLog() {
    close(m_socket);
}

std::set<std::string> PacketLog::destinations() const {
    std::set<std::string> addresses;
    for (ip header{}; recv(m_socket, &header, sizeof header, 0) > 0;) addresses.insert(inet_ntoa(header.ip_dst));
    return addresses;
}

SnmpAgent::SnmpAgent(const Device& device) : m_directory(std::filesystem::temp_directory_path() / "kiv-agent-XXXXXX") {
    if (!mkdtemp(m_directory.data())) throw std::runtime_error("cannot create " + m_directory);
    const std::string file = m_directory + "/agent.conf";
    std::ofstream(file) << configurationOf(device);

    const bool isIPv6 = device.address.find(':') != std::string::npos;
    m_process = start({"setpriv", "--pdeathsig", "KILL", "env", "MIBS=", "SNMP_PERSISTENT_DIR=" + m_directory,
                       "/usr/sbin/snmpd", "-f", "-Lo", "-r", "-I", "-smux", "-C", "-c", file,
                       isIPv6 ? "udp6:[" + device.address + "]:161" : "udp:" + device.address + ":161"});
    std::string log;
    while (log.find("NET-SNMP version") == std::string::npos) {
        const auto line = m_process->readLine(kLineLength);
        if (!line) throw std::runtime_error("snmpd did not start:\n" + log);
        log += *line;
    }
}

SnmpAgent::~SnmpAgent() {
    m_process.reset();
    std::filesystem::remove_all(m_directory);
}

SnmpPara_C SnmpAgent::parameters(int32_t version) {
    SnmpPara_C para{.iVersion = version, .iPort = 161, .iTimeout = 2};
    if (version != 3) {
        para.szGetCommunity = kReadCommunity;
        para.szSetCommunity = kWriteCommunity;
        return para;
    }
    para.szDevstrUserName = "operator";
    para.iAuthProto = 3;
    para.szAuthPwd = kAuthPassword;
    para.iPrivProto = 4;
    para.szPrivPwd = kPrivPassword;
    return para;
}

std::string SnmpAgent::userLine(const std::string& name, const std::string& auth, const std::string& priv) {
    const std::string authPart = auth.empty() ? "" : auth + ' ' + kAuthPassword;
    const std::string privPart = priv.empty() ? "" : priv + ' ' + kPrivPassword;
    const char* level = auth.empty() ? "noauth" : priv.empty() ? "auth" : "priv";
    return formatText("createUser %s %s %s\nrwuser %s %s\n", name, authPart, privPart, name, level);
}

}  // namespace Oxelkiv::test
