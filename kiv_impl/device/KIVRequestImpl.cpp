#include "kiv_impl/device/KIVRequestImpl.h"

#include "platform/api/KIVUtility.h"
#include "platform/bus/VylCdr.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

bool KIVRequestImpl::isInAdminGroups(int32_t userID) {
    try {
        const VylInvokeParam destination{KIVUtility::getProcID(KIVUtility::kSecurityService),
                                         KIVUtility::getModuleID(KIVUtility::kSecurityService)};
        OutParamSeq answer;
        const int code =
            VylCdr::invoke(destination, CMD_SM_UserManager_isInAdminGroups, {Oxelsm::UserName{userID}}, answer);
        if (code != 0) {
            KIV_ERROR("KIVRequestImpl::isInAdminGroups>>Invoke CMD_SM_UserManager_isInAdminGroups failed! ret:%d",
                      code);
            return false;
        }
        return answer.result == 0 && !answer.outParams.empty() && std::any_cast<bool>(answer.outParams.front());
    } catch (...) {
        KIV_ERROR("KIVRequestImpl::isInAdminGroups>>Invoke CMD_SM_UserManager_isInAdminGroups exception!");
        return false;
    }
}

}  // namespace Oxelkiv
