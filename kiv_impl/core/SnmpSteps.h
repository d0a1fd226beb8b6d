#pragma once

#include <string>

// The SNMP steps of NE creation and deletion. They reach upwards: kiv_impl/device/SnmpSteps.cpp defines them.

namespace Oxelkiv {

/// What releaseSnmpEngineID returns for success; the number is the one that operators know from the traces.
inline constexpr int kSnmpEngineReleased = 1400;

/// Makes the local SNMPv3 engine forget the boot counter and time of the agent with this engine ID (hexadecimal
/// text). Returns kSnmpEngineReleased, also for an agent that was never contacted; rc::kFailed when the service has
/// no SNMPv3 engine. Takes the SNMP lock, so it may wait for a request that is under way.
int releaseSnmpEngineID(const std::string& hexEngineID);

}  // namespace Oxelkiv
