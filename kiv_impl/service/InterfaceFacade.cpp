#include "kiv_impl/service/InterfaceFacade.h"

#include "kiv_impl/extend/ExtendControl.h"

namespace Oxelkiv {

DNSet ReportedRefusals::append(const ResultDescSeq& failures) {
    DNSet dns;
    for (ResultDesc_C& failure : toVector<ResultDesc_C>(failures)) {
        dns.insert(failure.text);
        push_back(std::move(failure));
    }
    return dns;
}

void ReportedRefusals::withdraw(const DNSet& dns) {
    std::erase_if(*this, [&](const ResultDesc_C& refusal) { return dns.contains(refusal.text); });
}

void ReportedRefusals::markInDoubt(const DNSet& dns) {
    for (ResultDesc_C& refusal : *this) {
        if (dns.contains(refusal.text)) refusal.code = rc::kDatabase;
    }
    m_inDoubt = m_inDoubt || !dns.empty();
}

UndoOutcome undoOutcomeOf(std::string_view operation, int result, const DNSet& refusedDNs, const DNSet& undone,
                          const ExtendControl& extensions) {
    const auto refuser = [&](const std::string& dn) {
        const std::string& library = extensions.refuserOf(dn);
        return library.empty() ? "an extension" : library.c_str();
    };
    UndoOutcome outcome;
    if (result != rc::kOk && cachesInDoubt()) {
        for (const std::string& dn : refusedDNs) {
            KIV_ERROR("%s>>%s refused %s, and the outcome of its undo is unknown, retcode=%ld", operation, refuser(dn),
                      dn, result);
        }
        outcome.inDoubt = true;
        return outcome;
    }
    std::ranges::set_difference(refusedDNs, undone, std::inserter(outcome.standing, outcome.standing.end()));
    for (const std::string& dn : outcome.standing) {
        KIV_ERROR("%s>>%s refused %s, but its undo failed and it stands, retcode=%ld", operation, refuser(dn), dn,
                  result);
    }
    return outcome;
}

UndoOutcome settleUndo(std::string_view operation, int result, const DNSet& refusedDNs, const DNSet& undone,
                       const ExtendControl& extensions, ReportedRefusals& refused) {
    UndoOutcome outcome = undoOutcomeOf(operation, result, refusedDNs, undone, extensions);
    if (outcome.inDoubt) refused.markInDoubt(refusedDNs);
    refused.withdraw(outcome.standing);
    return outcome;
}

UndoOutcome settleUndo(std::string_view operation, int result, const DNSet& refusedDNs, const ExtendControl& extensions,
                       ReportedRefusals& refused) {
    return settleUndo(operation, result, refusedDNs, result == rc::kOk ? refusedDNs : DNSet(), extensions, refused);
}

void ReportedRefusals::appendVetoes(const DNLabelPairSeq& vetoed) {
    std::vector<DNLabelPair_C> pairs = toVector<DNLabelPair_C>(vetoed);
    refuseAll(pairs, rc::kDeletionRefused, *this);
}

void ReportedRefusals::appendVetoes(const DNSeq& vetoed) {
    std::vector<std::string> dns = toVector<std::string>(vetoed);
    refuseAll(dns, rc::kDeletionRefused, *this);
}

void spellAsListed(std::vector<ModifyAttr_C>& attrs, int objType) {
    for (ModifyAttr_C& attr : attrs) attr.name = CFieldAndBit::getFieldName(attr.name, objType);
}

void canonicaliseNames(std::string_view traceFormat, ModifyInfo_C& change, int objType) {
    spellAsListed(change.attrs, objType);
    for (const auto& [name, value] : change.attrs) {
        KIV_WARN(traceFormat, change.dn, name, KIVUtils::isSecretAttr(name) ? "[ xxxx ]" : value);
    }
}

AttrNames queryAttrsOf(const AttrTagSeq& requested, int objType, const AttrNames& base) {
    if (requested.length() == 0) return {};
    AttrNames attrs = base;
    for (const std::string& name : toVector<std::string>(requested))
        attrs.insert(CFieldAndBit::getFieldName(name, objType));
    return attrs;
}

std::optional<KIV_POLICY_C> mapPolicy(std::string_view operation, KIV_POLICY policy, KIV_POLICY_C highest) {
    if (policy >= 0 && policy <= static_cast<KIV_POLICY>(highest)) return static_cast<KIV_POLICY_C>(policy);
    KIV_ERROR("%s>>policy:%ld is not support! ", operation, policy);
    return std::nullopt;
}

int serveAddType(const char* facade, EventClass eventClass, const TypeInfoSeq& types, TypeResultDescSeq& results,
                 const AddOneType& add, const std::function<void()>& afterAdding) {
    const std::string operation = std::string(facade) + "::addType";
    return serveChange(operation, results, [&] {
        if (types.length() == 0) {
            KIV_INFO("%s>>no Type to be added,return!", operation);
            return rc::kOk;
        }
        std::vector<TypeInfo_C> added;
        std::vector<TypeResultDesc_C> refused;
        for (const TypeInfo_C& type : toVector<TypeInfo_C>(types)) {
            TypeInfo_C stored;
            TypeResultDesc_C result;
            if (const int code = add(type, stored, result)) {
                KIV_ERROR("%s>> add type fail,retcode=%ld", operation, code);
                refused.push_back(result);
            } else {
                added.push_back(std::move(stored));
            }
        }
        convertVectorToSeq(refused, results);
        if (added.empty()) return refusal(rc::kFailed, "%s>> all types add fail!", operation);
        if (afterAdding) afterAdding();
        if (EventMgr::sendRecordEvent<TypeInfoSeq>(eventClass, EventAction::kType, kNoTimeTag, added, kNoPolicy,
                                                   kKeepTimer) != rc::kOk) {
            KIV_ERROR("%s>> send addType event fail!", operation);
        }
        const int result = refused.empty() ? rc::kOk : rc::kPartial;
        KIV_INFO("%s>>add new type,return:%ld!", operation, result);
        return result;
    });
}

}  // namespace Oxelkiv
