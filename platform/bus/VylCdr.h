#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <vector>

namespace Oxelkiv {

namespace Oxelsm {
/// A user, as security management knows it.
struct UserName {
    int32_t userID = 0;
};
}  // namespace Oxelsm

/// Asks security management whether a user is an administrator, that is, listed in "/oxel/security/administrators".
/// Takes one Oxelsm::UserName and answers with one bool.
inline constexpr int CMD_SM_UserManager_isInAdminGroups = 69342;

/// The service to which a request goes; see KIVUtility::getProcID and getModuleID.
struct VylInvokeParam {
    int procID = 0;
    int moduleID = 0;
};

/// The answer of a service: its result (0 for success) and its out-parameters.
struct OutParamSeq {
    int32_t result = 0;
    std::vector<std::any> outParams;
};

/// The message bus. Every service on it lives in this process, so the bus is a table from command to handler and the
/// arguments travel as they are. Safe to use from any thread.
class VylCdr {
public:
    using Arguments = std::vector<std::any>;
    using Handler = std::function<OutParamSeq(const Arguments&)>;

    static constexpr int kNoRoute = -1;

    /// Runs the command's handler on the calling thread. Returns 0 with the answer filled, or kNoRoute; an exception of
    /// the handler passes through.
    static int invoke(const VylInvokeParam& destination, int command, const Arguments& arguments, OutParamSeq& answer);

    /// Routes a command to another handler, or nowhere when that is empty. Returns the previous one.
    static Handler route(int command, Handler handler);
};

}  // namespace Oxelkiv
