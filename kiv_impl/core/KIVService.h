#pragma once

#include <memory>
#include <string>

#include "platform/container/OxelServiceEx.h"

namespace Oxelkiv {

class CSnmpControl;
class SyncCleaner;

/// The service object. It starts every part of the service in a fixed order and stops them again; in between it only
/// holds the few that it owns. It runs on the container's thread and takes no lock.
class KIVService : public Oxeldov::OxelServiceEx {
public:
    KIVService();

    /// Reads only the parameter "moduleid". `rc::kFailed` when a required step fails, `rc::kException` after an
    /// exception; what has started by then stays until the destructor.
    int initialize(std::string name, std::string agent, std::string process, std::string host,
                   Parameters parameters) override;

    /// Runs every stop step, whatever the others do; `rc::kException` when one threw. Safe after a partial start and
    /// a second time.
    int finalize() override;

    /// Runs `finalize` itself unless the start succeeded, then destroys the managers and caches.
    ~KIVService() override;

private:
    bool start(const Parameters& parameters);
    bool startEnvironments(int16_t moduleID);
    void stopEnvironments();
    int initSNMPEnv();
    void finiSNMPEnv();
    static void openDll();
    static void closeDll();
    static int updateOMCTZInfo(const std::string& timezone);
    static int dropDBTempTbl();

    /// Keeps the SNMP port and the local engine alive between requests.
    std::unique_ptr<CSnmpControl> m_snmpControl;
    std::unique_ptr<SyncCleaner> m_cleaner;
    bool m_initialized = false;
};

}  // namespace Oxelkiv

// What the container looks for in the library.
extern "C" {
extern const char* SVC_NAME;

/// A new service, which the caller owns; null for any name but `SVC_NAME`.
Oxeldov::OxelServiceEx* create_serviceex(std::string name, std::string unused);

/// The build's identification; empty for any name but `SVC_NAME`.
std::string getVersion(std::string name);
}
