// Deleting NEs, subnets, links and NE groups. One frame serves the four deletions proper, with a traits record per
// kind. NEs and subnets come to theirs through two drivers, which hand each other what lies below their objects. A
// driver holds only `g_deleteMutex` while it calls the other, or the deletion proper, since those take `g_intfMutex`
// for writing.

#include "kiv_impl/core/SnmpSteps.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/LinkMgrImpl.h"
#include "kiv_impl/service/LinkMgrIntfImpl.h"
#include "kiv_impl/service/NEGroupMgrImpl.h"
#include "kiv_impl/service/NEGroupMgrIntfImpl.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"
#include "kiv_impl/service/SNMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

// Takes objects out of the network model on request: the extensions may veto first, then the
// manager of the kind deletes what they allowed, and events announce what went. A public NE or
// subnet call passes through its `_Self` driver, which checks access and clears what lies below,
// and ends in an `Inside` method; links and groups go straight to `deleteObjects`. The traits
// object handed to that frame is also the manager's output, so events, extension call and counts
// read it only after `run`. Refusals gather in `results`, which the drivers and the link and group
// calls empty first.
constexpr auto kWholeSubtree = static_cast<KIV_POLICY>(KIV_POLICY_C::kRecursive);
// The drivers hand this to each other instead of `kWholeSubtree`. A driver called with it does not
// look below its objects, so the two cannot call each other in an endless round.
constexpr auto kMoveChildrenUp = static_cast<KIV_POLICY>(KIV_POLICY_C::kReparent);

/// Runs `check` over what a recursive deletion would take along, the `objects` of the trace. A refusal there is
/// charged to the whole request.
template <class Check>
int checkAccessBelow(const char* operation, const char* objects, Check check, const SecurityToken& token,
                     const DNVec& below, std::vector<DNLabelPair_C> named, ResultDescSeq& results) {
    // Taken here for the check alone, so the caller must not hold `g_intfMutex` already.
    const std::shared_lock lock(g_intfMutex);
    DNSet denied;
    const int result = check(token, below, denied);
    // Both must hold: a check can succeed as a call and still name denied DNs. The callers test
    // the returned code as a truth value, which relies on `rc::kOk` being 0.
    if (result == rc::kOk && denied.empty()) return rc::kOk;
    ReportedRefusals refused(results);
    // The client gets its own named objects back as refused, not the DNs in `denied`, which it did
    // not name. If it named A and B and one object below B is denied, both A and B are refused.
    refuseAll(named, rc::kFailed, refused);
    return refusal(rc::kAccessDenied, "%s>CheckManageDomain check child %s error, retcode=%ld", operation, objects,
                   result);
}

/// Lets the SNMPv3 engine forget the SNMPv3 `devices` with engine IDs, which `deleted` removed, and announces those.
void releaseSnmpDevices(std::vector<DevSnmpPara_C> devices, const DeletedNEs& deleted) {
    // The order of the two tests matters, as the second one acts: a device that was not deleted
    // must not reach `releaseSnmpEngineID`. `std::erase_if` applies the test once to each device,
    // so no engine ID is released twice for one entry. With devices A, B and C, where A and B were
    // deleted and the release of B fails, C is left alone and only A is announced.
    std::erase_if(devices, [&](const DevSnmpPara_C& device) {
        return !deleted.parentSubnets.contains(device.dn) ||
               releaseSnmpEngineID(device.snmpPara.szEngineID) != kSnmpEngineReleased;
    });
    if (devices.empty()) return;
    // A failed push is traced and goes no further: the NEs are gone by now, and the result of the
    // deletion does not depend on this event.
    if (EventMgr::sendRecordEvent<DevSnmpParaSeq>(EventClass::kNE, EventAction::kDeletedSnmp, kNoTimeTag, devices,
                                                  kNoPolicy, kKeepTimer) != rc::kOk) {
        KIV_ERROR("NEMgrIntfImpl::DeleteNESeqInside>> send Snmp Para fail!");
    }
}

// The traits of a deletion, which collect what it removed. `ask` lets the extensions split the named objects into the
// allowed and the vetoed, `run` deletes the allowed ones in the delete mode that the policy maps to, `extend` tells the
// extensions what `run` deleted; `ask` and `extend` give the extensions' code. `kDone` is given the result, the numbers
// deleted and refused, the number named and the time tag, and shows what it names.

struct NEDeletion : DeletedNEs {
    using Named = DNLabelPairSeq;
    using Payload = NESeq;
    static constexpr char kOperation[] = "NEMgrIntfImpl::DeleteNESeqInside";
    static constexpr EventClass kEventClass = EventClass::kNE;
    static constexpr char kNothingNamed[] = "NEMgrIntfImpl::DeleteNESeq>>no NE to be deleted!";
    static constexpr char kAsked[] = "NEMgrIntfImpl::DeleteNESeq>>extend canBeDeletedNE,retcode=%ld";
    static constexpr char kAllVetoed[] = "NEMgrIntfImpl::DeleteNESeq>>extend:all NE can not be deleted!";
    /// The policy is refused unless it maps to a delete mode.
    static constexpr bool kTakesPolicy = true;
    static constexpr char kFailed[] = "NEMgrIntfImpl::DeleteNESeqInside>> !!!delete error errorcode = %ld";
    static constexpr char kNoneDeleted[] = "NEMgrIntfImpl::DeleteNESeqInside>> no successed delete ne  errorcode = %ld";
    /// The part-done event goes out before the extensions hear of the deletion.
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr char kDone[] =
        "NEMgrIntfImpl::DeleteNESeqInside>>delete retcode=%ld,success size=%ld, fail size:%ld,total:%ld timer:%ld";
    static constexpr char kExtended[] = "NEMgrIntfImpl::DeleteNESeqInside>>extend deleteExtendNE,retcode=%ld";
    static constexpr char kFinalFailed[] = "NEMgrIntfImpl::DeleteNESeqInside>> send DeleteNESeq fail!";

    explicit NEDeletion(bool protect) : protectLocalManager(protect) {}

    static int ask(ExtendControl& extensions, const Named& named, KIV_POLICY, Named& allowed, Named& vetoed) {
        return extensions.canBeDeletedNE(named, allowed, vetoed);
    }
    // `*this` receives the pairs, records, parent subnets and SNMP devices of the deletion. The
    // devices are moved out as the last step, so nothing after `run` may read `snmpDevices`. Their
    // event goes out before the part-done event, which the frame sends once this returns.
    int run(const Named& allowed, KIV_POLICY_C mode, Refusals& refused) {
        const std::vector<DNLabelPair_C> named = toVector<DNLabelPair_C>(allowed);
        const int result = NEMgrImpl::Instance()->deleteNEVec(named, mode, protectLocalManager, *this, refused);
        if (result == rc::kOk) releaseSnmpDevices(std::move(snmpDevices), *this);
        return result;
    }
    // NEs are deleted in the mode that the client asked for, so its policy is announced unchanged,
    // unlike that of subnets.
    static int32_t announcedPolicy(KIV_POLICY policy, KIV_POLICY_C) { return policy; }
    int extend(ExtendControl& extensions, KIV_POLICY) const {
        return extensions.deleteExtendNE(parentSubnets, toSequence<DNLabelPairSeq>(pairs));
    }
    size_t count() const { return pairs.size(); }

    // The NE driver sets this when the request is subject to access checks. The roll-back of a
    // creation passes false to `deleteNEVec` itself and does not come through here.
    const bool protectLocalManager;
};

struct SubnetDeletion : DeletedSubnets {
    using Named = DNLabelPairSeq;
    using Payload = SubnetSeq;
    static constexpr char kOperation[] = "SNMgrIntfImpl::DeleteSubnetSeqInside";
    static constexpr EventClass kEventClass = EventClass::kSubnet;
    static constexpr char kNothingNamed[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>>no SN to be deleted!";
    static constexpr char kAsked[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>>extend canBeDeletedSubnet,retcode=%ld";
    static constexpr char kAllVetoed[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>>extend:all sn can not be deleted!";
    static constexpr bool kTakesPolicy = true;
    static constexpr char kFailed[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>> !!!delete error errorcode = %ld";
    static constexpr char kNoneDeleted[] =
        "SNMgrIntfImpl::DeleteSubnetSeqInside>> no successed delete sn  errorcode = %ld";
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr char kDone[] =
        "SNMgrIntfImpl::DeleteSubnetSeqInside>>delete retcode=%ld,success size=%ld, fail size:%ld";
    static constexpr char kExtended[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>>extend deleteExtendSubnet,retcode=%ld";
    static constexpr char kFinalFailed[] = "SNMgrIntfImpl::DeleteSubnetSeqInside>> send DeleteSubnetSeq event failed!";

    static int ask(ExtendControl& extensions, const Named& named, KIV_POLICY policy, Named& allowed, Named& vetoed) {
        return extensions.canBeDeletedSubnet(named, policy, allowed, vetoed);
    }
    /// The driver has emptied the subtrees of a recursive delete; whatever is still there moves up.
    int run(const Named& allowed, KIV_POLICY_C mode, Refusals& refused) {
        // Only two modes reach the manager: kPlain gives kOnlyEmpty, while kReparent and
        // kRecursive both give kReparent. So a recursive request that skips the driver would move
        // the contents of its subnets up instead of deleting them.
        const auto subnetMode =
            mode == KIV_POLICY_C::kPlain ? SubnetDeleteMode::kOnlyEmpty : SubnetDeleteMode::kReparent;
        return SNMgrImpl::Instance()->DeleteSubnetVec(toVector<DNLabelPair_C>(allowed), subnetMode, *this, refused);
    }
    // Announces what `run` did rather than what was asked: a recursive request goes out as
    // `kMoveChildrenUp`, since that is how its subnets were deleted. This has to change together
    // with the choice of mode in `run`.
    static int32_t announcedPolicy(KIV_POLICY policy, KIV_POLICY_C mode) {
        return mode == KIV_POLICY_C::kPlain ? policy : kMoveChildrenUp;
    }
    // The extensions get the client's own policy, as they did in `ask`, so for a recursive request
    // they hear another policy than the events carry.
    int extend(ExtendControl& extensions, KIV_POLICY policy) const {
        return extensions.deleteExtendSubnet(toSequence<DNLabelPairSeq>(pairs), policy);
    }
    size_t count() const { return pairs.size(); }
};

struct LinkDeletion : DeletedLinks {
    using Named = DNLabelPairSeq;
    using Payload = LinkSeq;
    static constexpr char kOperation[] = "LinkMgrIntfImpl::DeleteLinkSeq";
    static constexpr EventClass kEventClass = EventClass::kLink;
    static constexpr char kNothingNamed[] = "LinkMgrIntfImpl::DeleteLinkSeq>>no Link to be deleted!";
    /// Named after the NE step, as operators know it.
    static constexpr char kAsked[] = "LinkMgrIntfImpl::DeleteLinkSeq>>extend canBeDeletedNE,retcode=%ld";
    static constexpr char kAllVetoed[] = "LinkMgrIntfImpl::DeleteLinkSeq>>extend:all Link can not be deleted!";
    /// A link deletion has no policy.
    static constexpr bool kTakesPolicy = false;
    static constexpr char kFailed[] = "LinkMgrIntfImpl::DeleteLinkSeq>> !!!delete error errorcode = %ld";
    static constexpr char kNoneDeleted[] = "LinkMgrIntfImpl::DeleteLinkSeq>> no successed delete link  errorcode = %ld";
    // Only the final event goes out, after the extensions have heard of the deletion.
    static constexpr bool kAnnouncedInPhases = false;
    static constexpr char kDone[] =
        "LinkMgrIntfImpl::DeleteLinkSeq>>delete & sendEvt successful,success size:%2$ld,fail size:%3$ld";
    static constexpr char kExtended[] = "LinkMgrIntfImpl::DeleteLinkSeq>>extend deleteExtendLink,retcode=%ld";
    static constexpr char kFinalFailed[] = "LinkMgrIntfImpl::DeleteLinkSeq>> send DeleteLinkSeq fail!";

    static int ask(ExtendControl& extensions, const Named& named, KIV_POLICY, Named& allowed, Named& vetoed) {
        return extensions.canBeDeletedLink(named, allowed, vetoed);
    }
    // The mode is ignored: without a policy to map, the frame leaves it at kPlain.
    int run(const Named& allowed, KIV_POLICY_C, Refusals& refused) {
        return LinkMgrImpl::Instance()->deleteLinkVec(toVector<DNLabelPair_C>(allowed), *this, refused);
    }
    static int32_t announcedPolicy(KIV_POLICY, KIV_POLICY_C) { return kNoPolicy; }
    int extend(ExtendControl& extensions, KIV_POLICY) const {
        return extensions.deleteExtendLink(toSequence<DNLabelPairSeq>(pairs));
    }
    size_t count() const { return pairs.size(); }
};

// Groups are named by DN alone, without a label, so the deletion collects `dns` where the other
// kinds collect `pairs`, and `count` and `extend` work on those.
struct GroupDeletion : DeletedGroups {
    using Named = DNSeq;
    using Payload = NEGroupSeq;
    static constexpr char kOperation[] = "NEGroupMgrIntfImpl::DeleteNEGroup";
    static constexpr EventClass kEventClass = EventClass::kNEGroup;
    static constexpr char kNothingNamed[] = "NEGroupMgrIntfImpl::DeleteNEGroup>>no GP to be deleted!";
    static constexpr char kAsked[] = "NEGroupMgrIntfImpl::DeleteNEGroup>>extend canBeDeletedNEGroup,retcode=%ld";
    static constexpr char kAllVetoed[] = "NEGroupMgrIntfImpl::DeleteNEGroup>>extend:all negroup can not be deleted!";
    static constexpr bool kTakesPolicy = true;
    static constexpr char kFailed[] = "NEGroupMgrIntfImpl::DeleteNEGroup>> !!!delete error errorcode = %ld";
    static constexpr char kNoneDeleted[] = "NEGroupMgrIntfImpl::DeleteNEGroup>> fail, errorcode = %ld";
    static constexpr bool kAnnouncedInPhases = false;
    static constexpr char kDone[] =
        "NEGroupMgrIntfImpl::DeleteNEGroup>>delete retcode=%ld,success size=%ld, fail size:%ld";
    static constexpr char kExtended[] = "NEGroupMgrIntfImpl::DeleteNEGroup>>extend deleteExtendNEGroup,retcode=%ld";
    /// Empty: the sender's own trace tells of a failed push.
    static constexpr char kFinalFailed[] = "";

    static int ask(ExtendControl& extensions, const Named& named, KIV_POLICY policy, Named& allowed, Named& vetoed) {
        return extensions.canBeDeletedNEGroup(named, policy, allowed, vetoed);
    }
    // The mode goes to the manager as mapped. No driver stands before this, so whatever a
    // recursive policy means for groups is settled in `deleteNEGroupVec`.
    int run(const Named& allowed, KIV_POLICY_C mode, Refusals& refused) {
        return NEGroupMgrImpl::Instance()->deleteNEGroupVec(toVector<std::string>(allowed), mode, *this, refused);
    }
    static int32_t announcedPolicy(KIV_POLICY policy, KIV_POLICY_C) { return policy; }
    int extend(ExtendControl& extensions, KIV_POLICY policy) const {
        return extensions.deleteExtendNEGroup(toSequence<DNSeq>(dns), policy);
    }
    size_t count() const { return dns.size(); }
};

/// A deletion proper, under `g_intfMutex` for writing. `results` becomes what was refused; a request that names
/// nothing leaves it as it was.
template <class Deletion>
int deleteObjects(Deletion deletion, const typename Deletion::Named& named, KIV_POLICY policy, ResultDescSeq& results) {
    return serveChange(Deletion::kOperation, [&] {
        if (named.length() == 0) {
            KIV_INFO(Deletion::kNothingNamed);
            return rc::kOk;
        }
        // Stands before the extensions because they are given its time tag, so that their work and
        // the events of one request carry the same tag.
        const Announcer events(Deletion::kEventClass, EventAction::kDelete);
        ExtendControl extensions(events.timeTag());
        ReportedRefusals refused(results);
        typename Deletion::Named allowed;
        typename Deletion::Named vetoed;
        // The code of `ask` is only traced. What decides is the split: the request goes on with
        // `allowed` however the call ended, and stops when that is empty.
        const int asked = Deletion::ask(extensions, named, policy, allowed, vetoed);
        KIV_INFO(Deletion::kAsked, asked);
        // Vetoes are reported before anything can fail, so they stay in `results` also when the
        // policy is bad or the deletion fails.
        refused.appendVetoes(vetoed);
        if (allowed.length() == 0) {
            KIV_INFO(Deletion::kAllVetoed);
            return rc::kDeletionRefused;
        }
        KIV_POLICY_C mode = KIV_POLICY_C::kPlain;
        if constexpr (Deletion::kTakesPolicy) {
            // The policy is mapped only after the extensions were asked, so `ask` can be given a
            // value that is then refused with `kBadPolicy`.
            const auto asked = mapPolicy(Deletion::kOperation, policy, KIV_POLICY_C::kReparent);
            if (!asked) return rc::kBadPolicy;
            mode = *asked;
        }
        const int result = deletion.run(allowed, mode, refused);
        if (result != rc::kOk) return refusal(result, Deletion::kFailed, result);
        // The rules refuse a deletion that takes nothing; should they not, the request still fails.
        if (deletion.count() == 0) return refusal(rc::kFailed, Deletion::kNoneDeleted, result);

        const int32_t announced = Deletion::announcedPolicy(policy, mode);
        if constexpr (Deletion::kAnnouncedInPhases) {
            events.sendPartDone<typename Deletion::Payload>(deletion.records, announced);
        }
        // The objects are gone by now, so the extensions' code is traced but neither undoes
        // anything nor changes the result, unlike in a creation.
        const int extended = deletion.extend(extensions, policy);
        KIV_INFO(Deletion::kExtended, extended);
        // The second test looks at the first character of the text: a kind with an empty
        // `kFinalFailed` traces nothing here. A failed push does not change the result.
        if (events.sendFinal<typename Deletion::Payload>(deletion.records, announced) != rc::kOk &&
            *Deletion::kFinalFailed)
            KIV_ERROR(Deletion::kFinalFailed);
        // The number deleted can exceed the number named: one NE named with a recursive policy and
        // three NEs below it gives 4 deleted and 1 named. A vetoed object counts among the
        // refused.
        KIV_INFO(Deletion::kDone, refused.outcome(), deletion.count(), refused.size(), named.length(),
                 events.timeTag());
        return refused.outcome();
    });
}

}  // namespace

int NEMgrIntfImpl::DeleteNESeq(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy,
                               ResultDescSeq& results, int32_t check) {
    // `limit` is true for calls from outside; the drivers pass false to each other, as the lists
    // they hand over come from the tree and may be longer than a client's batch.
    return DeleteNESeq_Self(token, nes, policy, results, check, true);
}

int NEMgrIntfImpl::DeleteNESeq_Self(const SecurityToken& token, const DNLabelPairSeq& nes, KIV_POLICY policy,
                                    ResultDescSeq& results, int32_t check, bool limit) {
    return DeleteNESeq_Self(token, toVector<DNLabelPair_C>(nes), policy, results, check, limit);
}

// For a recursive policy this deletes the subnets below the named NEs first, as a change of its
// own with its own events, and then the NEs. The subnet driver it calls asks for `g_deleteMutex`
// again, so `serveHolding` has to let the same thread in twice.
int NEMgrIntfImpl::DeleteNESeq_Self(const SecurityToken& token, const std::vector<DNLabelPair_C>& named,
                                    KIV_POLICY policy, ResultDescSeq& results, int32_t check, bool limit) {
    constexpr char kOperation[] = "NEMgrIntfImpl::DeleteNESeq";
    results.length(0);
    return serveHolding(g_deleteMutex, kOperation, [&] {
        const bool checked = isChecked(token, check);
        if (checked) {
            if (limit && exceeds(kOperation, named.size(), kMaxDeleteBatch)) return rc::kTooManyObjects;
            // Must end with this block: the deletion below takes the same mutex for writing, and
            // would wait for its own thread.
            const std::shared_lock lock(g_intfMutex);
            KIV_STEP(checkNEAccessBatch(token, dnsOf(named), results),
                     "NEMgrIntfImpl::DeleteNESeq>checkNEAccessBatch error, retcode=%ld");
        }
        if (policy == kWholeSubtree) {
            std::vector<DNLabelPair_C> subnets;
            DNVec nesBelow;
            NEMgrImpl::Instance()->getDelSubnet(named, checked, subnets, nesBelow);
            KIV_INFO("NEMgrIntfImpl::DeleteNESeq>>getDelSubnet, dnLabelSnVec size=%ld", subnets.size());
            // Covers only the NEs below. The subnets are checked by the subnet driver, which is
            // called with `kCheckAccess`.
            if (checked && checkAccessBelow(kOperation, "NEs", checkNEAccess, token, nesBelow, named, results))
                return rc::kAccessDenied;
            if (!subnets.empty()) {
                KIV_STEP(
                    SNMgrIntfImpl().DeleteSubnetSeq_Self(token, subnets, kMoveChildrenUp, results, kCheckAccess, false),
                    "NEMgrIntfImpl::DeleteNESeq>call DeleteSubnetSeq retcode=%ld");
            }
        }
        return DeleteNESeqInside(toSequence<DNLabelPairSeq>(named), policy, results, checked);
    });
}

// Checks no access, counts no batch and leaves subnets below the NEs alone; a caller other than
// the driver has to see to that itself.
int NEMgrIntfImpl::DeleteNESeqInside(const DNLabelPairSeq& nes, KIV_POLICY policy, ResultDescSeq& results,
                                     bool protectLocalManager) {
    return deleteObjects(NEDeletion(protectLocalManager), nes, policy, results);
}

int SNMgrIntfImpl::DeleteSubnetSeq(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                                   ResultDescSeq& results, int32_t check) {
    return DeleteSubnetSeq_Self(token, subnets, policy, results, check, true);
}

int SNMgrIntfImpl::DeleteSubnetSeq_Self(const SecurityToken& token, const DNLabelPairSeq& subnets, KIV_POLICY policy,
                                        ResultDescSeq& results, int32_t check, bool limit) {
    return DeleteSubnetSeq_Self(token, toVector<DNLabelPair_C>(subnets), policy, results, check, limit);
}

int SNMgrIntfImpl::DeleteSubnetSeq_Self(const SecurityToken& token, const std::vector<DNLabelPair_C>& named,
                                        KIV_POLICY policy, ResultDescSeq& results, int32_t check, bool limit) {
    constexpr char kOperation[] = "SNMgrIntfImpl::DeleteSubnetSeq";
    results.length(0);
    // Unlike the NE driver, this counts the batch before it waits for `g_deleteMutex`: an oversized request never
    // waits.
    const bool checked = isChecked(token, check);
    if (checked && limit && exceeds(kOperation, named.size(), kMaxDeleteBatch)) return rc::kTooManyObjects;
    return serveHolding(g_deleteMutex, kOperation, [&] {
        if (checked) {
            const std::shared_lock lock(g_intfMutex);
            KIV_STEP(checkSubnetAccessBatch(token, dnsOf(named), results),
                     "SNMgrIntfImpl::DeleteSubnetSeq>checkSubnetAccessBatch error, retcode=%ld");
        }
        // Uses the client's policy for both lists. The trace gives the number of subnets that the
        // client named, also when the longer list of the whole subtree is deleted.
        const auto deleteSubnets = [&](const std::vector<DNLabelPair_C>& subnets) {
            const int result = DeleteSubnetSeqInside(toSequence<DNLabelPairSeq>(subnets), policy, results);
            KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeq>>delete retcode=%ld, dnLabelSeq size=%ld, resultSeq=%ld", result,
                     named.size(), results.length());
            return result;
        };
        if (policy != kWholeSubtree) return deleteSubnets(named);

        std::vector<DNLabelPair_C> nes;
        std::vector<DNLabelPair_C> allSubnets;
        // `allSubnets` takes the place of `named` from here on, so it has to hold the named
        // subnets as well as those below them.
        SNMgrImpl::Instance()->getDelNEAndSubnet(named, nes, allSubnets);
        KIV_INFO("SNMgrIntfImpl::DeleteSubnetSeq>>getDelNEAndSubnet, dnLabelNEVec size=%ld, dnLabelSnVec size=%ld",
                 nes.size(), allSubnets.size());
        if (checked && checkAccessBelow(kOperation, "SNs", checkSNAccess, token, dnsOf(allSubnets), named, results))
            return rc::kAccessDenied;
        if (!nes.empty()) {
            // The NEs must go before the subnets: whatever a subnet still holds when it is deleted
            // moves up, and would outlive the request. If subnet S holds T and T holds NE B, B is
            // deleted first, then S and T. Access to the NEs is checked inside this call, as the
            // check above covers subnets only.
            KIV_STEP(NEMgrIntfImpl().DeleteNESeq_Self(token, nes, kMoveChildrenUp, results, kCheckAccess, false),
                     "SNMgrIntfImpl::DeleteSubnetSeq>>call DeleteNESeq retcode=%ld");
        }
        return deleteSubnets(allSubnets);
    });
}

int SNMgrIntfImpl::DeleteSubnetSeqInside(const DNLabelPairSeq& subnets, KIV_POLICY policy, ResultDescSeq& results) {
    return deleteObjects(SubnetDeletion(), subnets, policy, results);
}

int LinkMgrIntfImpl::DeleteLinkSeq(const DNLabelPairSeq& links, ResultDescSeq& results) const {
    // Emptied here because the frame leaves `results` untouched when nothing is named, and old
    // entries would then pass for refusals.
    results.length(0);
    return deleteObjects(LinkDeletion(), links, kNoPolicy, results);
}

// Takes neither `g_deleteMutex` nor a token: groups have no driver, and the frame's own lock
// covers the whole deletion.
int NEGroupMgrIntfImpl::DeleteNEGroup(const DNSeq& dns, KIV_POLICY policy, ResultDescSeq& results) {
    results.length(0);
    return deleteObjects(GroupDeletion(), dns, policy, results);
}

}  // namespace Oxelkiv
