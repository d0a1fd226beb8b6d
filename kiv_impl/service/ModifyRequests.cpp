// Changing the attributes of NEs, subnets and links, and the statuses and features of NEs.

#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/LinkMgrImpl.h"
#include "kiv_impl/service/LinkMgrIntfImpl.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

// One of the three descriptions that the templates below take as `Kind`. The methods are held as
// member pointers and the texts as constants, so one flow serves NEs, subnets and links, and the
// choice is made when the template is instantiated. A trace text must keep its placeholders in the
// order in which the template passes the arguments, because nothing here ties the two together.
struct NEAttributes {
    using Manager = NEMgrImpl;
    static constexpr EventClass kEventClass = EventClass::kNE;
    static constexpr int kObjType = objtype::kNE;
    /// The rules may complete the list, so the one that was stored is announced.
    static constexpr bool kAnnouncedAsGiven = false;
    // When set, clients hear of a change before the extensions are asked, and hear of the rollback
    // if it is written back. When not set, they get just the final event.
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr auto kCheckOne = &AccessChecks::checkNEAccess;
    static constexpr auto kCheckBatch = &AccessChecks::checkNEAccessBatch;
    static constexpr char kCheckBatchName[] = "checkNEAccessBatch";
    static constexpr auto kModifyOne = &NEMgrImpl::ModifyNEAttr;
    static constexpr auto kModifyBatch = &NEMgrImpl::ModifyNEAttrVec;
    // Takes the old values that `kModifyOne` or `kModifyBatch` gave out. It is used when the
    // extensions refuse a change that is already stored.
    static constexpr auto kRestore = &NEMgrImpl::restoreNEAttr;
    static constexpr auto kExtendOne = &ExtendControl::modifyExtendNEAttr;
    static constexpr auto kExtendBatch = &ExtendControl::modifyExtendNEAttrSeq;
    // The name of the empty list in the warning of `nothingToModify`.
    static constexpr char kOneEmpty[] = "modiAttrSeq";
    static constexpr char kOneAttr[] = "NEMgrIntfImpl::ModifyNEAttr>> dn:%s, attrib = %s,value = %s";
    static constexpr char kManyAttr[] = "NEMgrIntfImpl::ModifyNEAttrSeq>> dn = %s, attrib = %s, value = %s";
    static constexpr char kModifyOneFailed[] = "%s>> ModifyNEAttr fail,retcode = %ld";
    static constexpr char kModifyBatchFailed[] = "%s>> ModifyNEAttrVec fail,retcode = %ld";
    /// The extensions' code of a single change is traced only when they refused it.
    static constexpr bool kTracesEveryVerdict = false;
    static constexpr char kOneVerdict[] = "%s>>extend Modify retcode=%ld";
    static constexpr char kOneWrittenBack[] = "%s>>ModifyNEAttr rollback return,retcode=%ld";
    static constexpr char kManyWrittenBack[] = "%s>>ModifyNEAttrSeq rollback retcode=%ld, fail:%ld";
    static constexpr char kOneFinalFailed[] = "%s>> send ModifyNEAttr fail!";
    static constexpr char kManyFinalFailed[] = "%s>> send ModifyNEAttrSeq event failed!";
    /// Given the DN, the result, the number of attributes and the time tag.
    static constexpr char kOneDone[] = "%s>>modify dn:%s retcode=%ld,attr size=%ld,timer:%ld";
};

struct SubnetAttributes {
    using Manager = SNMgrImpl;
    static constexpr EventClass kEventClass = EventClass::kSubnet;
    static constexpr int kObjType = objtype::kSubnet;
    // The event of a single change carries the attributes as the client sent them, from before
    // their names were made canonical. A batch does not look at this constant: it announces the
    // list that the manager reports as done.
    static constexpr bool kAnnouncedAsGiven = true;
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr auto kCheckOne = &AccessChecks::checkSNAccess;
    static constexpr auto kCheckBatch = &AccessChecks::checkSubnetAccessBatch;
    static constexpr char kCheckBatchName[] = "checkSubnetAccessBatch";
    static constexpr auto kModifyOne = &SNMgrImpl::ModifySubnet;
    static constexpr auto kModifyBatch = &SNMgrImpl::ModifySubnetVec;
    static constexpr auto kRestore = &SNMgrImpl::restoreSubnet;
    static constexpr auto kExtendOne = &ExtendControl::modifyExtendSubnet;
    static constexpr auto kExtendBatch = &ExtendControl::modifyExtendSNAttrSeq;
    static constexpr char kOneEmpty[] = "attrSeq";
    static constexpr char kOneAttr[] = "SNMgrIntfImpl::ModifySubnet>> dn = %s, attrib = %s,value = %s";
    static constexpr char kManyAttr[] = "SNMgrIntfImpl::ModifySubnetSeq>> dn = %s, attrib = %s, value = %s";
    static constexpr char kModifyOneFailed[] = "%s>> ModifySubnet fail,retcode = %ld";
    static constexpr char kModifyBatchFailed[] = "%s>> ModifySubnetVec fail, retcode = %ld";
    static constexpr bool kTracesEveryVerdict = false;
    static constexpr char kOneVerdict[] = "%s>>extend modify retcode=%ld";
    static constexpr char kOneWrittenBack[] = "%s>>ModifySubnet rollback return,retcode=%ld";
    static constexpr char kManyWrittenBack[] = "%s>>ModifySubnetSeq rollback retcode=%ld, fail:%ld";
    static constexpr char kOneFinalFailed[] = "%s>> send ModifySubnet fail!";
    static constexpr char kManyFinalFailed[] = "%s>> send ModifySubnetSeq event failed!";
    // Has no place for the time tag, although `modifyOne` passes it last for all three kinds.
    static constexpr char kOneDone[] = "%s>>modify dn:%s retcode=%ld,attr size=%ld";
};

// Has no access checks among its members, because link requests carry no token and go straight to
// `modifyOne` and `modifyMany`. Instantiating `gate` or `checkAndModifyOne` with this type would
// not compile.
struct LinkAttributes {
    using Manager = LinkMgrImpl;
    static constexpr EventClass kEventClass = EventClass::kLink;
    static constexpr int kObjType = objtype::kLink;
    static constexpr bool kAnnouncedAsGiven = true;
    // Link clients therefore get no event when a change is stored and then rolled back.
    static constexpr bool kAnnouncedInPhases = false;
    static constexpr auto kModifyOne = &LinkMgrImpl::ModifyLink;
    static constexpr auto kModifyBatch = &LinkMgrImpl::ModifyLinkVec;
    static constexpr auto kRestore = &LinkMgrImpl::restoreLink;
    static constexpr auto kExtendOne = &ExtendControl::modifyExtendLinkAttr;
    static constexpr auto kExtendBatch = &ExtendControl::modifyExtendLinkAttrSeq;
    static constexpr char kOneEmpty[] = "attrSeq";
    static constexpr char kOneAttr[] = "LinkMgrIntfImpl::ModifyLink>>dn = %s, attrib = %s,value = %s";
    /// A batch traces its attributes under the name of the single change, as operators know it.
    static constexpr char kManyAttr[] = "LinkMgrIntfImpl::ModifyLink>> dn = %s, attrib = %s, value = %s";
    static constexpr char kModifyOneFailed[] = "%s>> ModifyLink fail,retcode = %ld";
    static constexpr char kModifyBatchFailed[] = "%s>> ModifyLinkVec fail, retcode = %ld";
    // The extensions' code is traced on success as well, where the other two kinds stay silent.
    static constexpr bool kTracesEveryVerdict = true;
    static constexpr char kOneVerdict[] = "%s>>extend Modify retcode=%ld";
    static constexpr char kOneWrittenBack[] = "%s>>ModifyLink rollback return,retcode=%ld";
    static constexpr char kManyWrittenBack[] = "%s>>ModifyLinkSeq rollback retcode=%ld, fail:%ld";
    static constexpr char kOneFinalFailed[] = "%s>> send ModifyLink fail!";
    static constexpr char kManyFinalFailed[] = "%s>> send ModifyLinkSeq fail!";
    static constexpr char kOneDone[] = "%s>>modify dn:%s ,retcode:%ld,attr size:%ld";
};

/// The result of a request whose `list` of changes is empty.
int nothingToModify(const char* operation, const char* list) {
    KIV_WARN("%s>> %s is null, return %ld", operation, list, rc::kOk);
    return rc::kOk;
}

/// The limit and the access check of a batch of changes.
template <class Kind, class Changes>
int gate(const char* operation, const AccessChecks& facade, const SecurityToken& token, int32_t check,
         const Changes& changes, ResultDescSeq& results) {
    // Without a check to make, the limit is not applied either.
    if (!AccessChecks::isChecked(token, check)) return rc::kOk;
    // Tested before the access check, so an oversized batch is turned down without asking about
    // its objects.
    if (AccessChecks::exceeds(operation, changes.size(), kMaxChangeBatch)) return rc::kTooManyObjects;
    const int result = (facade.*Kind::kCheckBatch)(token, dnsOf(changes), results);
    // There is no partial pass: a code other than `rc::kOk` refuses the whole batch, before
    // anything is stored.
    if (result == rc::kOk) return result;
    return refusal(result, "%s>%s error, retcode=%ld", operation, Kind::kCheckBatchName, result);
}

/// `traceFormat` is given the operation, the result and the number of objects that the write-back refused, which is
/// none: it writes all or nothing. Only what was written back is announced as rolled back. Gives the result.
template <class Kind>
int writeBack(const char* operation, const char* traceFormat, const std::vector<ModifyInfo_C>& oldValues,
              const Announcer& events) {
    const int result = (Kind::Manager::Instance()->*Kind::kRestore)(oldValues);
    KIV_INFO(traceFormat, operation, result, 0);
    // A rollback is announced just where the change itself was, so that clients never hear of the
    // undoing of a change they were not told about.
    if (Kind::kAnnouncedInPhases && result == rc::kOk) events.sendRolledBack<ModifyInfoSeq>(oldValues);
    return result;
}

/// The records of `changes` whose DN is among `kept`, or among `added`, in the order of `changes`.
template <class Record, class Sequence>
Sequence keptWith(const std::vector<Record>& changes, const Sequence& kept, const DNSet& added) {
    // With nothing to add, the sequence goes back as it came, without the conversions below.
    if (added.empty()) return kept;
    const DNSet keptDNs = dnSetOf(toVector<Record>(kept));
    std::vector<Record> records;
    // Rebuilding from `changes` keeps the order. With the changes A, B, C, D, of which A and C are
    // kept and B is added, the result is A, B, C. Selection goes by DN, so when a DN occurs twice
    // in `changes` and is kept, both its records are in the result.
    std::ranges::copy_if(changes, std::back_inserter(records), [&](const Record& change) {
        return keptDNs.contains(change.dn) || added.contains(change.dn);
    });
    return toSequence<Sequence>(records);
}

// The order is store, announce in part, ask the extensions, then either write back or announce as
// final. The extensions thus judge a change that is already in force, and a refusal has to be
// undone rather than merely not done.
template <class Kind>
int modifyOne(const char* operation, const DNLabelPair& object, const ModifyAttrSeq& attrs) {
    // `given` stays untouched, while `change` gets canonical names and may be completed by the
    // manager. Both are needed later, as the kind decides which one is announced.
    const ModifyInfo_C given{toRecord<DNLabelPair_C>(object).dn, toVector<ModifyAttr_C>(attrs)};
    ModifyInfo_C change = given;
    ModifyInfo_C old{given.dn};
    canonicaliseNames(Kind::kOneAttr, change, Kind::kObjType);
    // On failure nothing has been announced and no extension was asked, so there is nothing to
    // undo.
    if (const int result = (Kind::Manager::Instance()->*Kind::kModifyOne)(change.dn, change.attrs, old.attrs)) {
        return refusal(result, Kind::kModifyOneFailed, operation, result);
    }

    // A sequence of one, because the events take sequences. Its attributes also go to the
    // extensions, so they judge what the clients are told.
    const auto announced = toSequence<ModifyInfoSeq>(std::vector{Kind::kAnnouncedAsGiven ? given : change});
    const Announcer events(Kind::kEventClass, EventAction::kUpdate);
    if (Kind::kAnnouncedInPhases) events.sendPartDone<ModifyInfoSeq>(announced);
    // The extensions work under the time tag of the events, so both sides of one change can be
    // matched.
    ExtendControl extensions(events.timeTag());
    const int verdict =
        (extensions.*Kind::kExtendOne)(object, announced[0].attrs, toSequence<ModifyAttrSeq>(old.attrs));
    if (Kind::kTracesEveryVerdict || verdict != rc::kOk) KIV_INFO(Kind::kOneVerdict, operation, verdict);
    if (verdict != rc::kOk) {
        const int restored = writeBack<Kind>(operation, Kind::kOneWrittenBack, {old}, events);
        const DNSet dns = {change.dn};
        // After a successful write-back the one DN counts as undone; after a failed one the set of
        // undone objects is empty, and the outcome has to tell whether the change stands.
        const UndoOutcome undo =
            undoOutcomeOf(operation, restored, dns, restored == rc::kOk ? dns : DNSet(), extensions);
        // When it is unclear which values are in force, no final event goes out, since either
        // content could be false.
        if (undo.inDoubt) return rc::kDatabase;
        // When it could not be undone, the change stands and is announced as such.
        if (undo.standing.empty()) return rc::kExtensionRefused;
    }
    // A failed event is just traced. The change is stored by then, so the answer stays `rc::kOk`.
    // The same answer goes out for a change that the extensions refused but that could not be
    // undone.
    if (events.sendFinal<ModifyInfoSeq>(announced) != rc::kOk) KIV_ERROR(Kind::kOneFinalFailed, operation);
    KIV_INFO(Kind::kOneDone, operation, change.dn, rc::kOk, change.attrs.size(), events.timeTag());
    return rc::kOk;
}

// The batch form of `modifyOne`. Here the rules and the extensions can each refuse single objects,
// so the lists and not the codes carry the outcome from step to step.
template <class Kind>
int modifyMany(const char* operation, std::vector<ModifyInfo_C> changes, ResultDescSeq& results) {
    for (ModifyInfo_C& change : changes) canonicaliseNames(Kind::kManyAttr, change, Kind::kObjType);
    // Wraps the client's `results`, and the manager, the extensions and the undo all report
    // through it. Its `outcome` at the end therefore covers the refusals of all three.
    ReportedRefusals refused(results);
    std::vector<ModifyInfo_C> oldValues;
    std::vector<ModifyInfo_C> done;
    if (const int result = (Kind::Manager::Instance()->*Kind::kModifyBatch)(changes, oldValues, done, refused)) {
        return refusal(result, Kind::kModifyBatchFailed, operation, result);
    }

    const Announcer events(Kind::kEventClass, EventAction::kUpdate);
    // Built from `done`, not from `changes`, so the extensions and the clients do not see what the
    // rules refused.
    const auto offered = toSequence<ModifyInfoSeq>(done);
    if (Kind::kAnnouncedInPhases) events.sendPartDone<ModifyInfoSeq>(offered);
    ExtendControl extensions(events.timeTag());
    ModifyInfoSeq accepted;
    ModifyInfoSeq toRestore;
    ResultDescSeq failures;
    const int verdict =
        (extensions.*Kind::kExtendBatch)(offered, toSequence<ModifyInfoSeq>(oldValues), accepted, toRestore, failures);
    // The verdict is traced and not tested: what follows depends on `accepted`, `toRestore` and
    // `failures`.
    KIV_INFO("%s>>extend Modify retcode=%ld,all:%ld,success:%ld", operation, verdict, done.size(), accepted.length());
    refused.append(failures);
    // Goes by the objects to restore and not by the number of failures, so refusals with nothing
    // to write back cause no empty restore.
    if (toRestore.length() > 0) {
        const std::vector<ModifyInfo_C> restoring = toVector<ModifyInfo_C>(toRestore);
        const int restored = writeBack<Kind>(operation, Kind::kManyWrittenBack, restoring, events);
        const UndoOutcome undo = settleUndo(operation, restored, dnSetOf(restoring), extensions, refused);
        // Changes that could not be undone are in force and must be announced with the accepted
        // ones. Say A, B and C were stored and C was refused: after a good write-back A and B are
        // announced, but if C is left standing, all three are.
        accepted = keptWith(done, accepted, undo.standing);
    }
    if (accepted.length() == 0) {
        // Doubt takes precedence over plain failure, because `rc::kFailed` would tell the client
        // that nothing was changed.
        return refused.inDoubt() ? refused.outcome() : refusal(rc::kFailed, "%s>> all fail!", operation);
    }

    // As with a single change, a failed event is traced and does not alter the answer.
    if (events.sendFinal<ModifyInfoSeq>(accepted) != rc::kOk) KIV_ERROR(Kind::kManyFinalFailed, operation);
    KIV_INFO("%s>>modify retcode=%ld, success size=%ld, fail size=%ld, timer=%ld", operation, refused.outcome(),
             done.size(), refused.size(), events.timeTag());
    return refused.outcome();
}

template <class Kind>
int checkAndModifyOne(const char* operation, const SecurityToken& token, const DNLabelPair& object,
                      const ModifyAttrSeq& attrs, int32_t check) {
    // An empty list ends the request before the access check, so it gives `rc::kOk` whoever asks.
    if (attrs.length() == 0) return nothingToModify(operation, Kind::kOneEmpty);
    if (DNSet denied; AccessChecks::isChecked(token, check)) {
        const DNVec dns = {toRecord<DNLabelPair_C>(object).dn};
        // There are two ways to be refused: the check itself fails, or it succeeds and puts the DN
        // into `denied`. The client gets `rc::kAccessDenied` for both. The trace shows the code of
        // the check, which is `rc::kOk` in the second case.
        if (const int result = Kind::kCheckOne(token, dns, denied); result != rc::kOk || !denied.empty()) {
            return refusal(rc::kAccessDenied, "%s>CheckManageDomain error or cannot access the objects, retcode=%ld",
                           operation, result);
        }
    }
    return modifyOne<Kind>(operation, object, attrs);
}

template <class Kind>
int checkAndModifyMany(const char* operation, const AccessChecks& facade, const SecurityToken& token,
                       const ModifyInfoSeq& request, ResultDescSeq& results, int32_t check) {
    if (request.length() == 0) return nothingToModify(operation, "modiSeq");
    std::vector<ModifyInfo_C> changes = toVector<ModifyInfo_C>(request);
    // Must stay ahead of `modifyMany`, which stores without asking about access.
    if (const int result = gate<Kind>(operation, facade, token, check, changes, results)) return result;
    return modifyMany<Kind>(operation, std::move(changes), results);
}

/// Statuses are announced only when they stand. `failureFormat` traces a refusal of the whole request, `doneFormat` is
/// given the result, the number refused and the time tag.
template <class Pair, class Sequence, class Modify, class Extend>
int modifyStatus(const char* operation, const char* failureFormat, const char* doneFormat, EventAction action,
                 Modify modify, Extend extend, const Sequence& request, ResultDescSeq& results) {
    const NEMgrImpl& manager = *NEMgrImpl::Instance();
    ReportedRefusals refused(results);
    std::vector<Pair> changed;
    std::vector<Pair> oldValues;
    // `changed` and `oldValues` come from the manager, so the extensions are asked about what was
    // changed and not about the whole request.
    if (const int result = (manager.*modify)(toVector<Pair>(request), changed, oldValues, refused)) {
        return refusal(result, failureFormat, result);
    }

    const Announcer events(EventClass::kNE, action);
    ExtendControl extensions(events.timeTag());
    Sequence accepted;
    ResultDescSeq failures;
    const int verdict =
        (extensions.*extend)(toSequence<Sequence>(changed), toSequence<Sequence>(oldValues), accepted, failures);
    KIV_INFO("%s>>extend retcode=%ld,fail size=%ld", operation, verdict, failures.length());
    // Decided by the failures and not by `verdict`, which is just traced.
    if (failures.length() > 0) {
        std::vector<Pair> restored;
        std::vector<Pair> overwritten;
        Refusals notRestored;
        // `append` reports the failures to the client and gives the DNs concerned, by which the
        // old values to put back are picked.
        const std::vector<Pair> restoring = takeRecords(oldValues, refused.append(failures));
        // The undo is an ordinary change with the old values as its request. It passes the rules
        // once more, so single statuses can be refused here, and these land in `notRestored`
        // instead of the client's list. `restored` and `overwritten` are there because the method
        // needs them, and are not read.
        const int result = (manager.*modify)(restoring, restored, overwritten, notRestored);
        KIV_INFO("%s>>kiv  rollback ret=%ld,rollback fail size=%ld", operation, result, notRestored.size());
        // A restore that the rules refused leaves its status standing.
        DNSet undone = result == rc::kOk ? dnSetOf(restoring) : DNSet();
        // Undone is what was to be restored, less what the rules refused. For A, B and C with a
        // refusal for B, that leaves A and C. If the restore as a whole gave another code than
        // `rc::kOk`, the set is empty from the start.
        for (const ResultDesc_C& notDone : notRestored) undone.erase(notDone.text);
        const UndoOutcome undo = settleUndo(operation, result, dnSetOf(restoring), undone, extensions, refused);
        // A status that stands after all is announced with its new value, taken from `changed`.
        accepted = keptWith(changed, accepted, undo.standing);
    }
    // Without an accepted status there is no event at all, which fits the rule that a status is
    // announced when it stands.
    if (accepted.length() == 0) {
        return refused.inDoubt() ? refused.outcome() : refusal(rc::kFailed, "%s>> all fail!", operation);
    }

    events.sendFinal<Sequence>(accepted);
    KIV_INFO(doneFormat, refused.outcome(), refused.size(), events.timeTag());
    return refused.outcome();
}

void announceFeatures(const char* operation, const Announcer& events, const ModiNEFeatureSeq& accepted) {
    const int pushed = events.sendFinal<ModiNEFeatureSeq>(accepted);
    KIV_ERROR("%s>> send ModifyNEFeatrueevt, evtRetCode:%ld!", operation, pushed);
}

}  // namespace

int NEMgrIntfImpl::ModifyNEAttr(const SecurityToken& token, const DNLabelPair& ne, const ModifyAttrSeq& attrs,
                                int32_t check) {
    constexpr char kOperation[] = "NEMgrIntfImpl::ModifyNEAttr";
    return serveChange(kOperation,
                       [&] { return checkAndModifyOne<NEAttributes>(kOperation, token, ne, attrs, check); });
}

int SNMgrIntfImpl::ModifySubnet(const SecurityToken& token, const DNLabelPair& subnet, const ModifyAttrSeq& attrs,
                                int32_t check) {
    constexpr char kOperation[] = "SNMgrIntfImpl::ModifySubnet";
    return serveChange(kOperation,
                       [&] { return checkAndModifyOne<SubnetAttributes>(kOperation, token, subnet, attrs, check); });
}

int NEMgrIntfImpl::ModifyNEAttrSeq(const SecurityToken& token, const ModifyInfoSeq& changes, ResultDescSeq& results,
                                   int32_t check) {
    constexpr char kOperation[] = "NEMgrIntfImpl::ModifyNEAttrSeq";
    return serveChange(kOperation, results, [&] {
        // `*this` is passed because `gate` calls the batch check as a member of an `AccessChecks`
        // object. The check of a single object is called without one, so the single requests pass
        // none.
        return checkAndModifyMany<NEAttributes>(kOperation, *this, token, changes, results, check);
    });
}

int SNMgrIntfImpl::ModifySubnetSeq(const SecurityToken& token, const ModifyInfoSeq& changes, ResultDescSeq& results,
                                   int32_t check) {
    constexpr char kOperation[] = "SNMgrIntfImpl::ModifySubnetSeq";
    return serveChange(kOperation, results, [&] {
        return checkAndModifyMany<SubnetAttributes>(kOperation, *this, token, changes, results, check);
    });
}

int LinkMgrIntfImpl::ModifyLink(const DNLabelPair& link, const ModifyAttrSeq& attrs) const {
    constexpr char kOperation[] = "LinkMgrIntfImpl::ModifyLink";
    if (attrs.length() == 0) return nothingToModify(kOperation, LinkAttributes::kOneEmpty);
    return serveChange(kOperation, [&] { return modifyOne<LinkAttributes>(kOperation, link, attrs); });
}

int LinkMgrIntfImpl::ModifyLinkSeq(const ModifyInfoSeq& changes, ResultDescSeq& results) const {
    constexpr char kOperation[] = "LinkMgrIntfImpl::ModifyLinkSeq";
    // Emptied by hand, since the return below comes before `serveChange`, and `serveChange` is not
    // given `results` here. Otherwise an empty request could come back with the entries of an
    // earlier call.
    results.length(0);
    if (changes.length() == 0) return nothingToModify(kOperation, "modiSeq");
    return serveChange(
        kOperation, [&] { return modifyMany<LinkAttributes>(kOperation, toVector<ModifyInfo_C>(changes), results); });
}

int NEMgrIntfImpl::ModifyPrimaryStatus(const PriStatusSeq& changes, ResultDescSeq& results) {
    constexpr char kOperation[] = "NEMgrIntfImpl::ModifyPrimaryStatus";
    return serveChange(kOperation, results, [&] {
        // The pair type is named because it cannot be deduced. The two member pointers and the
        // action are what set this request apart from the one for secondary statuses.
        return modifyStatus<PriStatusPair_C>(
            kOperation, "NEMgrIntfImpl::ModifyPrimaryStatus>> ModifyPrimaryStatus fail,retcode=%ld!",
            "NEMgrIntfImpl::ModifyPrimaryStatus>>ret=%ld,fail size=%ld,timer:%ld", EventAction::kPrimaryStatus,
            &NEMgrImpl::ModifyPrimaryStatus, &ExtendControl::modifyNEPrimaryStatus, changes, results);
    });
}

int NEMgrIntfImpl::ModifySecondStatus(const SecStatusSeq& changes, ResultDescSeq& results) {
    constexpr char kOperation[] = "NEMgrIntfImpl::ModifySecondStatus";
    return serveChange(kOperation, results, [&] {
        return modifyStatus<SecStatusPair_C>(
            kOperation, "NEMgrIntfImpl::ModifySecondStatus>> ModifySecondStatus fail,retcode=%ld!",
            "NEMgrIntfImpl::ModifySecondStatus>>ret=%ld,fail size=%ld, timer:%ld", EventAction::kSecondaryStatus,
            &NEMgrImpl::ModifySecondStatus, &ExtendControl::modifyNESecondStatus, changes, results);
    });
}

int NEMgrIntfImpl::ModifyNEFeature(const SecurityToken& token, const ModiNEFeatureSeq& request, ResultDescSeq& results,
                                   int32_t check) {
    constexpr char kOperation[] = "NEMgrIntfImpl::ModifyNEFeatrue";  // the spelling that traces are searched for
    return serveChange(kOperation, results, [&] {
        if (request.length() == 0) return nothingToModify(kOperation, "modiFeatureSeq");
        const std::vector<ModifyNEFeature_C> items = toVector<ModifyNEFeature_C>(request);
        // Features fall under the same batch limit and the same access check as the attributes of
        // NEs.
        if (const int result = gate<NEAttributes>(kOperation, *this, token, check, items, results)) return result;
        ReportedRefusals refused(results);
        FeatureChanges changes;
        KIV_STEP(NEMgrImpl::Instance()->ModifyNEFeature(items, changes, refused),
                 "NEMgrIntfImpl::ModifyNEFeatrue>> ModifyNEFeatrue fail,retcode = %ld");
        // What passed changes nothing: the extensions are not asked, nothing is announced and no time tag is taken.
        if (changes.applied.empty()) return refused.outcome();

        const Announcer events(EventClass::kNE, EventAction::kFeature);
        ExtendControl extensions(events.timeTag());
        ModiNEFeatureSeq accepted;
        ResultDescSeq failures;
        const int verdict =
            extensions.modifyNEFeature(toSequence<ModiNEFeatureSeq>(changes.applied),
                                       toSequence<ModiNEFeatureSeq>(changes.oldFeatures), accepted, failures);
        if (verdict != rc::kOk) KIV_INFO("%s>>extend Modify retcode=%ld", kOperation, verdict);
        // The DNs that the extensions refused decide about the rollback, not the verdict traced
        // above.
        if (const DNSet dns = refused.append(failures); !dns.empty()) {
            // Old values alone would not be enough for the undo, so the names that the change
            // added are passed along with them, both cut down to the refused DNs.
            const int result =
                NEMgrImpl::Instance()->restoreNEFeature({.oldFeatures = takeRecords(changes.oldFeatures, dns),
                                                         .addedNames = takeRecords(changes.addedNames, dns)});
            // The run of spaces is in the text that operators search for.
            KIV_INFO("%s>>ModifyNEFeatrue rollback                  return,retcode=%ld, fail size=%ld", kOperation,
                     result, dns.size());
            DNSet restoring;
            // Limits the undo to NEs that this request changed, in case a failure names another
            // one: with A, B and C applied and B and X refused, B remains. The algorithm needs
            // both ranges sorted the same way, so it relies on `DNSet` being an ordered set.
            std::ranges::set_intersection(dnSetOf(changes.applied), dns, std::inserter(restoring, restoring.end()));
            const UndoOutcome undo = settleUndo(kOperation, result, restoring, extensions, refused);
            if (undo.inDoubt) return refused.outcome();
            // Changes that could not be undone stand, and are announced with those that nobody refused. When every
            // refused one was undone, the answer is the extensions' refusal, and what they accepted is announced all
            // the same.
            accepted = keptWith(changes.applied, accepted, undo.standing);
            if (undo.standing.empty()) {
                if (accepted.length() > 0) announceFeatures(kOperation, events, accepted);
                return rc::kExtensionRefused;
            }
        }
        KIV_INFO("%s>>retcode=%ld, fail size=%ld", kOperation, refused.outcome(), refused.size());
        announceFeatures(kOperation, events, accepted);
        return refused.outcome();
    });
}

}  // namespace Oxelkiv
