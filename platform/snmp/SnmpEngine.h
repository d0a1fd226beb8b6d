#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Oxelkiv {

/// The local SNMPv3 engine: its own identity, and the boot counter and time that it has learnt of each agent.
///
/// The state behind it is process-wide and Net-SNMP is not reentrant: at most one engine exists at a time, and the
/// caller keeps every use of this class and of SnmpSession under one lock.
class SnmpEngine {
public:
    SnmpEngine(std::string_view engineID, uint32_t boots);
    SnmpEngine(const SnmpEngine&) = delete;
    SnmpEngine& operator=(const SnmpEngine&) = delete;
    ~SnmpEngine();

    /// Forgets the boot counter and time of the agent with these engine-ID bytes. Until then an agent that came back
    /// with a lower counter is not believed. Forgetting an agent that was never contacted does nothing.
    void removeEngineID(std::string engineID);

    /// Sets the library up, once per process, so that it reads and writes no file and logs nothing.
    static void startLibrary();
};

/// Results of getBootCounter and saveBootCounter.
inline constexpr int kBootCounterOk = 0;
inline constexpr int kBootCounterNoFile = -1;
inline constexpr int kBootCounterNoEntry = -2;
inline constexpr int kBootCounterDamaged = -3;
inline constexpr int kBootCounterNotSaved = -4;
/// A file that another user could have planted is not read (PrivateFiles.h).
inline constexpr int kBootCounterRefused = -5;

/// Reads the engine's snmpEngineBoots from a file of one line, "<engine ID> <count>". `boots` is untouched on failure.
int getBootCounter(const std::filesystem::path& file, std::string_view engineID, uint32_t& boots);

/// Replaces the file in one step, so that a crash leaves the old count or the new one.
int saveBootCounter(const std::filesystem::path& file, std::string_view engineID, uint32_t boots);

}  // namespace Oxelkiv
