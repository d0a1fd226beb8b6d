/*
 * Starts the service in the constructor and finalizes it in the destructor; marshalling and the
 * installation must be ready before the service is created.
 */
#include "host/Container.h"

#include "host/install/Installer.h"
#include "kiv_impl/core/KIVService.h"
#include "platform/container/StartupFailure.h"
#include "platform/db/CDBMgrEngine.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

Container::Container() {
    Oxeldov::initMarshalling();
    openInstallation();
    m_service.reset(create_serviceex(SVC_NAME, ""));
    const int result = m_service->initialize(SVC_NAME, "", "kivd", "", {{"moduleid", std::to_string(kKivModule)}});
    const std::string reason = StartupFailure::take();
    if (result == 0) return;
    throw std::runtime_error(
        reason.empty() ? formatText("the service did not start (code %d): see %s", result, TraceClient::path())
                       : reason);
}

Container::~Container() {
    m_service->finalize();
}

// m_platform is declared before m_service and so destroyed after it; a constructor that throws
// skips ~Container but still destroys both members.
Container::PlatformLifetime::~PlatformLifetime() {
    CDBMgrEngine::Destroy();
    TraceClient::close();
}

}  // namespace Oxelkiv
