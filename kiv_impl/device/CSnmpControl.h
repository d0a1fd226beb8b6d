#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "kiv_impl/device/CZudIP.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/snmp/SnmpSession.h"

namespace Oxelkiv {

inline constexpr const char* kSysDescrOid = "1.3.6.1.2.1.1.1.0";
inline constexpr const char* kSysObjectIDOid = "1.3.6.1.2.1.1.2.0";
inline constexpr const char* kSysNameOid = "1.3.6.1.2.1.1.5.0";

/// Access to the SNMP agent at one device address.
///
/// Every instance shares the sessions on the local port and the local SNMPv3 engine, which live as long as any
/// instance does; the service keeps one for its whole life. Each operation holds the SNMP lock from start to end, so
/// one request of the process is on the wire at a time. The lock comes after every other lock of the caller.
///
/// Parameter records carry plain secrets and the context as bytes (see PlainSnmpPara). With SNMPv3, every operation
/// leaves the bytes of the agent's engine ID in the record's `szEngineID`. `useContext` puts the record's context on
/// the request. A request gives 0, rc::kSnmpFailed, or the code of InitV3Env or CreateSnmpTarget.
class CSnmpControl {
public:
    static constexpr uint16_t kLocalPort = 31834;

    explicit CSnmpControl(const std::string& address);
    CSnmpControl(const CSnmpControl&) = delete;
    CSnmpControl& operator=(const CSnmpControl&) = delete;
    ~CSnmpControl();

    /// Makes sure that the session of this address's family and the local engine exist. Creating the engine for
    /// version 3 raises the stored boot counter. `status` is the errno when the port cannot be bound, else 0.
    int InitV3Env(int& status, int32_t version);
    /// Closes the sessions and ends the engine, whichever instances are left.
    static void FiniV3Env();

    /// The target points into `para`. Needs InitV3Env. Gives 0, rc::kSnmpV3SetupFailed when the agent's engine ID is
    /// not to be had or the protocols or passwords are refused, or rc::kFailed for an unknown version.
    int CreateSnmpTarget(SnmpPara_C& para, SnmpTarget& target) const;

    /// The output of a read is untouched on failure, and when the device's value is empty.
    int GetSysObjectID(SnmpPara_C& para, std::string& sysObjectID, bool useContext);
    int GetSysInfo(SnmpPara_C& para, const std::string& oid, std::string& value, bool useContext);
    /// Writes the bytes of `value` as an OCTET STRING.
    int SetSysInfo(SnmpPara_C& para, const std::string& oid, const std::string& value, bool useContext);

    /// True for a device that forwards packets and whose address table was read into `segments`.
    bool IsRoute(const std::string& address, SnmpPara_C& para, std::vector<IPAddrSegment_C>& segments, bool useContext);
    /// Appends (interface address, broadcast address, mask) for every interface but the loopback and the one whose
    /// text is `address`. What was read before a failure stays.
    int GetDevIpAddrTable(const std::string& address, SnmpPara_C& para, std::vector<IPAddrSegment_C>& segments,
                          bool useContext);

    /// Makes the local engine forget the boot counter and time of the device's engine, so that an agent which came
    /// back with a lower counter is believed again. Unless the check is skipped, an engine ID that no SNMPv3 NE holds
    /// gives rc::kUnknownAttribute. Otherwise 0, rc::kDatabase, or rc::kFailed when the agent does not answer.
    int ResetEngineIDBoot(SnmpPara_C& para, bool skipCheck);
    /// The same for an engine ID (bytes) that is known already. False when there is no local engine.
    static bool RemoveEngineID(const std::string& engineID);

    /// Waits for the turn of this thread's requests and keeps it while the lock lives; requests made meanwhile take it
    /// at once. A caller that may be stopped while it waits asks after that whether its request is still wanted.
    static std::unique_lock<std::recursive_mutex> waitForTurn() { return std::unique_lock(m_mtxSnmp); }

    /// `address | ~mask` in dotted form. A text that is no IPv4 address counts as 255.255.255.255.
    static std::string GetBroadcastAddr(const std::string& address, const std::string& mask);

private:
    struct Traces;
    struct Environment;

    static Environment& environment();
    static int createEngine(int32_t version);

    std::unique_ptr<SnmpSession>& session() const;
    SnmpPeer peerOf(const SnmpPara_C& para) const;
    int prepare(const Traces& traces, SnmpPara_C& para, SnmpTarget& target);
    int exchange(const Traces& traces, const SnmpTarget& target, const SnmpRequest& request, SnmpAnswer& answer) const;
    int requestValue(const Traces& traces, SnmpPara_C& para, const SnmpRequest& request, std::string& value);

    static inline std::recursive_mutex m_mtxSnmp;

    CZudIP m_ip;
    /// The parsed address with its zone; empty when the text named none.
    std::string m_peerAddress;
};

}  // namespace Oxelkiv
