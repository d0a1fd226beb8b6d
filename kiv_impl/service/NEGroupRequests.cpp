// Changing and reading NE groups. CreateRequests.cpp and DeleteRequests.cpp create and delete them.

#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/rules/Modification.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEGroupMgrImpl.h"
#include "kiv_impl/service/NEGroupMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

const AttrNames kGroupBaseAttrs = {"dn", "label", "class", "type", "parent"};

/// Restores the refused groups and gives all that were restored, or whose restoring is in doubt; none when it failed.
/// One that only had to go along counts as refused too.
DNSet rollBackModification(const GroupChanges& changes, const ResultDescSeq& failures, ReportedRefusals& refused,
                           const ExtendControl& extensions) {
    const DNSet refusedDNs = refused.append(failures);
    DNSet restored = refusedDNs;
    const int result = NEGroupMgrImpl::Instance()->restoreNEGroup(changes, restored);
    KIV_INFO("NEGroupMgrIntfImpl::ModifyNEGroup>>modifyNEGroup rollback return,retcode=%ld", result);
    const UndoOutcome undo = settleUndo("NEGroupMgrIntfImpl::ModifyNEGroup", result, restored, extensions, refused);
    if (!undo.standing.empty()) return {};
    for (const std::string& dn : restored) {
        if (!refusedDNs.contains(dn)) refused.push_back({dn, undo.inDoubt ? rc::kDatabase : rc::kExtensionRefused});
    }
    return restored;
}

/// The modifications that stand, as they are announced.
std::vector<ModNEGroup_C> announcementOf(const GroupChanges& changes, const DNSet& restored) {
    std::vector<ModNEGroup_C> announced;
    for (size_t i = 0; i < changes.applied.size(); ++i) {
        if (restored.contains(changes.applied[i].dn)) continue;
        ModNEGroup_C& change = announced.emplace_back(changes.applied[i]);
        if (const std::string* oldLabel = lastValueOf(changes.oldValues[i].attrs, "label")) {
            change.attrs.push_back({"oldlabel", *oldLabel});
        } else {
            KIV_INFO("NEGroupMgrIntfImpl::ModifyNEGroup>> this NEGroup(%s) have not modify label!", change.dn);
        }
    }
    return announced;
}

}  // namespace

int NEGroupMgrIntfImpl::ModifyNEGroup(const ModNEGroupSeq& request, ResultDescSeq& results) {
    results.length(0);
    if (request.length() == 0) {
        KIV_WARN("NEGroupMgrIntfImpl::ModifyNEGroup>> modifySeq is null, return %ld", rc::kOk);
        return rc::kOk;
    }
    return serveChange("NEGroupMgrIntfImpl::ModifyNEGroup", [&] {
        std::vector<ModNEGroup_C> items = toVector<ModNEGroup_C>(request);
        for (ModNEGroup_C& item : items) spellAsListed(item.attrs, objtype::kNEGroup);
        ReportedRefusals refused(results);
        GroupChanges changes;
        KIV_STEP(NEGroupMgrImpl::Instance()->modifyNEGroup(items, changes, refused),
                 "NEGroupMgrIntfImpl::ModifyNEGroup>> modifyNEGroup fail,retcode = %ld");
        // What passed changes nothing: the extensions are not asked, nothing is announced and no time tag is taken.
        if (changes.applied.empty() && refused.size() < items.size()) return refused.outcome();

        const Announcer events(EventClass::kNEGroup, EventAction::kUpdate);
        ExtendControl extensions(events.timeTag());
        ResultDescSeq failures;
        const int verdict = extensions.modifyExtendNEGroup(toSequence<ModNEGroupSeq>(changes.applied),
                                                           toSequence<ModNEGroupSeq>(changes.oldValues), failures);
        KIV_INFO("NEGroupMgrIntfImpl::ModifyNEGroup>>extend modify retcode=%ld", verdict);
        const DNSet restored =
            failures.length() > 0 ? rollBackModification(changes, failures, refused, extensions) : DNSet();
        const std::vector<ModNEGroup_C> announced = announcementOf(changes, restored);
        if (announced.empty() && !changes.applied.empty())
            KIV_ERROR("NEGroupMgrIntfImpl::ModifyNEGroup>> after extend successSeq is empty!");
        if (announced.empty() && refused.inDoubt()) return refused.outcome();
        if (announced.empty()) return refusal(rc::kFailed, "NEGroupMgrIntfImpl::ModifyNEGroup>> all fail!");

        if (events.sendFinal<ModNEGroupSeq>(announced) != rc::kOk)
            KIV_ERROR("NEGroupMgrIntfImpl::ModifyNEGroup>> send ModifyNEGroup fail!");
        KIV_INFO("NEGroupMgrIntfImpl::ModifyNEGroup>>modify retcode=%ld, success size=%ld, fail size:%ld",
                 refused.outcome(), announced.size(), refused.size());
        return refused.outcome();
    });
}

int NEGroupMgrIntfImpl::QueryNEGroup(const DNSeq& dns, int32_t classID, const AttrTagSeq& attrs,
                                     const std::string& filter, uint32_t count, NEGroupSeq& groups, int64_t& handle) {
    handle = kNoIterator;
    return servePage<NEGroup_C>(
        "NEGroupMgrIntfImpl::QueryNEGroup", groups, handle, kKeepPartial,
        [&](auto& opened, auto& page) {
            return NEGroupMgrImpl::Instance()->queryNEGroup(toVector<std::string>(dns), classID,
                                                            queryAttrsOf(attrs, objtype::kNEGroup, kGroupBaseAttrs),
                                                            filter, count, page, opened);
        },
        "NEGroupMgrIntfImpl::QueryNEGroup>> queryNEGroup fail: %ld");
}

int NEGroupMgrIntfImpl::QueryNEGroupNext(uint32_t count, int64_t& handle, NEGroupSeq& groups) {
    return servePage<NEGroup_C>(
        "NEGroupMgrIntfImpl::QueryNEGroupNext", groups, handle, kAllOrNothing,
        [&](auto& opened, auto& page) { return NEGroupMgrImpl::Instance()->queryNEGroupNext(count, opened, page); },
        "NEGroupMgrIntfImpl::QueryNEGroupNext>> queryNEGroupNext fail: %ld");
}

}  // namespace Oxelkiv
