#pragma once

#include <map>
#include <set>
#include <string>

#include "idl/Security.hh"
#include "idl/Topology.hh"
#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// The check flag of a request that asks for the batch limit and the access check. No other value does.
inline constexpr int32_t kCheckAccess = 1;

/// The most objects that a checked caller may name in one request.
inline constexpr size_t kMaxDeleteBatch = 500;
inline constexpr size_t kMaxChangeBatch = 200;

/// The manage-domain checks, as the base of the interface facades that make them.
///
/// Only security-managed objects are ever refused: NEs with secu_reg, and subnets of a security type. A DN that is
/// not cached passes, for the rules to report. The checks read the caches under the caller's hold on `g_intfMutex`.
class AccessChecks {
public:
    using DNSet = std::set<std::string>;

    /// Whether the limit and the access check apply to this call.
    static bool isChecked(const SecurityToken& token, int32_t checkFlag);

    /// Whether a list is longer than its limit, which is then traced.
    static bool exceeds(std::string_view operation, size_t length, size_t limit);

    /// 0 when the check could be made; `refused` then holds the DNs that the user may not manage.
    static int checkNEAccess(const SecurityToken& token, const DNVec& dns, DNSet& refused);
    static int checkSNAccess(const SecurityToken& token, const DNVec& dns, DNSet& refused);

    /// `rc::kOk` with the results untouched, or `rc::kAccessDenied` with one result per DN, in their order:
    /// `rc::kAccessDenied` for a refused one and `rc::kFailed` for a bystander.
    int checkNEAccessBatch(const SecurityToken& token, const DNVec& dns, ResultDescSeq& results) const;
    int checkSubnetAccessBatch(const SecurityToken& token, const DNVec& dns, ResultDescSeq& results) const;

    /// The same for a move, over the objects and all that lies below them. The results are those of `setMoveResult`.
    static int checkNEAccessRecursive(const SecurityToken& token, const DNSeq& dns, ResultDescSeq& results);
    static int checkSNAccessRecursive(const SecurityToken& token, const DNSeq& dns, ResultDescSeq& results);

    /// One result per requested DN, in DN order. A refused descendant is charged to the requested DN above it.
    static void setMoveResult(const DNVec& requested, const DNSet& refused,
                              const std::map<std::string, std::string>& requestedAbove, ResultDescSeq& results);

protected:
    /// `facade` is the class name that heads the traces.
    explicit AccessChecks(const char* facade) : m_facade(facade) {}

private:
    using Check = int (*)(const SecurityToken&, const DNVec&, DNSet&);

    int checkBatch(const char* operation, Check check, const SecurityToken& token, const DNVec& dns,
                   ResultDescSeq& results) const;

    const char* m_facade;
};

}  // namespace Oxelkiv
