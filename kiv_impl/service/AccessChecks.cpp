#include "kiv_impl/service/AccessChecks.h"

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVAPI.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

using DNSet = AccessChecks::DNSet;

template <class IsManaged>
int checkManaged(const SecurityToken& token, const DNVec& dns, DNSet& refused, IsManaged isManaged) {
    DNVec managed;
    std::copy_if(dns.begin(), dns.end(), std::back_inserter(managed), isManaged);
    return KIVAPI::Instance()->CheckManageDomain(token, managed, refused);
}

template <class CodeOf>
int denyRequest(const DNVec& dns, ResultDescSeq& results, CodeOf codeOf) {
    std::vector<ResultDesc_C> denied;
    for (const std::string& dn : dns) denied.push_back({dn, codeOf(dn)});
    convertVectorToSeq(denied, results);
    return rc::kAccessDenied;
}

int denyAll(const DNVec& dns, ResultDescSeq& results) {
    return denyRequest(dns, results, [](const std::string&) { return rc::kAccessDenied; });
}

/// The objects of a move with everything below them, and which of them the user may not manage.
class MovedObjects {
public:
    MovedObjects(const DNSeq& dns, DNCacheType kind) : m_requested(toVector<std::string>(dns)) {
        for (const std::string& dn : m_requested) {
            (kind == DNCacheType::kNE ? m_nes : m_subnets).insert(dn);
            DNSet nes;
            DNSet subnets;
            DNCacheMgr::instance()->getChildRecursivebyObjType(dn, DNCacheType::kNE, nes);
            DNCacheMgr::instance()->getChildRecursivebyObjType(dn, DNCacheType::kSubnet, subnets);
            if (kind == DNCacheType::kNE) NECacheMgr::instance()->getDNByChildType(dn, nes);
            addBelow(dn, nes, m_nes);
            addBelow(dn, subnets, m_subnets);
        }
    }

    /// False when the check could not be made. The two texts trace that, and a refusal.
    bool check(const SecurityToken& token, DNCacheType kind, const char* failureText, const char* refusalText) {
        DNSet refused;
        const int result = kind == DNCacheType::kNE
                               ? AccessChecks::checkNEAccess(token, {m_nes.begin(), m_nes.end()}, refused)
                               : AccessChecks::checkSNAccess(token, {m_subnets.begin(), m_subnets.end()}, refused);
        if (result != rc::kOk || !refused.empty()) KIV_ERROR(result != rc::kOk ? failureText : refusalText, result);
        m_refused.merge(refused);
        return result == rc::kOk;
    }

    int report(bool checked, ResultDescSeq& results) const {
        if (!checked) return denyAll(m_requested, results);
        if (m_refused.empty()) return rc::kOk;
        AccessChecks::setMoveResult(m_requested, m_refused, m_requestedAbove, results);
        return rc::kAccessDenied;
    }

private:
    void addBelow(const std::string& requested, DNSet& below, DNSet& all) {
        for (const std::string& dn : below) m_requestedAbove.try_emplace(dn, requested);
        all.merge(below);
    }

    const DNVec m_requested;
    DNSet m_nes;
    DNSet m_subnets;
    DNSet m_refused;
    std::map<std::string, std::string> m_requestedAbove;
};

}  // namespace

bool AccessChecks::isChecked(const SecurityToken& token, int32_t checkFlag) {
    return checkFlag == kCheckAccess && !KIVAPI::Instance()->isServiceToken(token);
}

bool AccessChecks::exceeds(std::string_view operation, size_t length, size_t limit) {
    if (length > limit) KIV_ERROR("%s>exceed the max length. length=%ld", operation, length);
    return length > limit;
}

int AccessChecks::checkNEAccess(const SecurityToken& token, const DNVec& dns, DNSet& refused) {
    return checkManaged(token, dns, refused, [](const std::string& dn) {
        const auto* ne = NECacheMgr::instance()->findByDN(dn);
        return ne && ne->secu_reg;
    });
}

int AccessChecks::checkSNAccess(const SecurityToken& token, const DNVec& dns, DNSet& refused) {
    return checkManaged(token, dns, refused, [](const std::string& dn) {
        const auto* subnet = SubnetCacheMgr::instance()->findByDN(dn);
        return subnet && KIVAPI::Instance()->isSecuSNType(subnet->type);
    });
}

int AccessChecks::checkNEAccessBatch(const SecurityToken& token, const DNVec& dns, ResultDescSeq& results) const {
    return checkBatch("checkNEAccessBatch", checkNEAccess, token, dns, results);
}

int AccessChecks::checkSubnetAccessBatch(const SecurityToken& token, const DNVec& dns, ResultDescSeq& results) const {
    return checkBatch("checkSubnetAccessBatch", checkSNAccess, token, dns, results);
}

int AccessChecks::checkBatch(const char* operation, Check check, const SecurityToken& token, const DNVec& dns,
                             ResultDescSeq& results) const {
    DNSet refused;
    const int result = check(token, dns, refused);
    if (result != rc::kOk) {
        KIV_ERROR("%s::%s>CheckManageDomain error, retcode=%ld", m_facade, operation, result);
        return denyAll(dns, results);
    }
    if (refused.empty()) return rc::kOk;
    KIV_ERROR("%s::%s>invalid token!Cannot access the objects, retcode=%ld", m_facade, operation, result);
    return denyRequest(dns, results,
                       [&](const std::string& dn) { return refused.contains(dn) ? rc::kAccessDenied : rc::kFailed; });
}

int AccessChecks::checkNEAccessRecursive(const SecurityToken& token, const DNSeq& dns, ResultDescSeq& results) {
    MovedObjects moved(dns, DNCacheType::kNE);
    const bool checked =
        moved.check(token, DNCacheType::kSubnet,
                    "NEMgrIntfImpl::checkNEAccessRecursive>>checkSNAccess check child SNs error, retcode=%ld",
                    "NEMgrIntfImpl::checkNEAccessRecursive>>setMoveResult check child SNs error, retcode=%ld") &&
        moved.check(token, DNCacheType::kNE,
                    "NEMgrIntfImpl::checkNEAccessRecursive>>checkNEAccess check NEs error, retcode=%ld",
                    "NEMgrIntfImpl::checkNEAccessRecursive>>setMoveResult check NEs error, retcode=%ld");
    return moved.report(checked, results);
}

int AccessChecks::checkSNAccessRecursive(const SecurityToken& token, const DNSeq& dns, ResultDescSeq& results) {
    MovedObjects moved(dns, DNCacheType::kSubnet);
    const bool checked =
        moved.check(token, DNCacheType::kNE, "SNMgrIntfImpl::checkNEAccess>>CheckManageDomain error, retcode=%ld",
                    "SNMgrIntfImpl::setMoveResult>>check child NEs error, retcode=%ld") &&
        moved.check(token, DNCacheType::kSubnet, "SNMgrIntfImpl::checkSNAccess>>check SNs error, retcode=%ld",
                    "SNMgrIntfImpl::checkSNAccessRecursive>>check SNs error, retcode=%ld");
    return moved.report(checked, results);
}

void AccessChecks::setMoveResult(const DNVec& requested, const DNSet& refused,
                                 const std::map<std::string, std::string>& requestedAbove, ResultDescSeq& results) {
    DNSet charged;
    for (const std::string& dn : refused) {
        const auto above = requestedAbove.find(dn);
        charged.insert(above == requestedAbove.end() ? dn : above->second);
    }
    DNSet reported = charged;
    reported.insert(requested.begin(), requested.end());
    denyRequest({reported.begin(), reported.end()}, results,
                [&](const std::string& dn) { return charged.contains(dn) ? rc::kAccessDenied : rc::kFailed; });
}

}  // namespace Oxelkiv
