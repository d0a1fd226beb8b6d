#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/snmp/SnmpTarget.h"

namespace Oxelkiv {

/// An object identifier. Vectors compare as object identifiers do.
using Oid = std::vector<uint32_t>;

/// Reads the dotted form; empty when the text is none.
Oid parseOid(std::string_view text);
std::string formatOid(const Oid& oid);

/// One object of a request or an answer.
struct SnmpVarBind {
    Oid oid;
    /// In a SET, the bytes of an OCTET STRING. In an answer, the bytes of an OCTET STRING, the dotted form of an
    /// address or object identifier, or the decimal form of a number; empty for anything else.
    std::string value{};
    /// The agent answered noSuchObject, noSuchInstance or endOfMibView in place of a value.
    bool isException = false;
};

struct SnmpRequest {
    enum class Kind { kGet, kGetNext, kSet };

    Kind kind = Kind::kGet;
    std::vector<SnmpVarBind> varBinds;
    /// The SNMPv3 context as bytes; an empty engine ID means the agent's own.
    std::string contextName{};
    std::string contextEngineID{};
};

struct SnmpAnswer {
    /// 0 when the agent answered without an error, else its error status or the library's (negative) code.
    int status = 0;
    /// What went wrong, when the answer was a REPORT. The status is not 0 then.
    std::string report{};
    /// With status 0, exactly one per object asked for.
    std::vector<SnmpVarBind> varBinds{};
};

/// A local UDP port of one address family from which requests go out, one at a time.
/// The caller holds the lock described at SnmpEngine.
class SnmpSession {
public:
    /// Binds the port on every local address. On failure gives null and sets `status` to the errno, else to 0.
    static std::unique_ptr<SnmpSession> open(uint16_t localPort, bool ipv6, int& status);

    SnmpSession(const SnmpSession&) = delete;
    SnmpSession& operator=(const SnmpSession&) = delete;
    ~SnmpSession();

    /// Asks an SNMPv3 agent for the bytes of its engine ID. Returns 0, or the library's code with `engineID` untouched.
    int OXELGetEngineID(const SnmpPeer& peer, std::string& engineID);

    /// Sends the request and waits for its answer. Nothing of the target's user outlives the call, so the
    /// passwords of one request never vouch for the next.
    SnmpAnswer send(const SnmpTarget& target, const SnmpRequest& request);

private:
    SnmpSession(int socket, int family) : m_socket(socket), m_family(family) {}

    int m_socket;
    int m_family;
};

}  // namespace Oxelkiv
