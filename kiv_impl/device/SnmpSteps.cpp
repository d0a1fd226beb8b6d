#include "kiv_impl/core/SnmpSteps.h"

#include "kiv_impl/device/CSnmpControl.h"
#include "kiv_impl/device/SnmpMgrImpl.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {

int releaseSnmpEngineID(const std::string& hexEngineID) {
    const bool released = CSnmpControl::RemoveEngineID(KIVUtility::ConvertHexStringToString(hexEngineID));
    return released ? kSnmpEngineReleased : rc::kFailed;
}

}  // namespace Oxelkiv
