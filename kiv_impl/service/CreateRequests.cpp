// Creating NEs, subnets, links and NE groups, and the types of NEs and subnets. One frame serves the four creations,
// with a traits record per kind.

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
#include "platform/api/KIVAPI.h"

namespace Oxelkiv {
namespace {

// Each kind rolls back its own way, since a refused object takes different ones along. A roll-back deletes the objects
// that the extensions refused again, takes them out of `created`, reports the refusals and gives what it took out. An
// object whose deletion failed stays in `created`, as it stands, and one whose deletion is in doubt leaves both lists.

/// The DNs of what a deletion took away: none when it failed, as it does all or nothing.
template <class Pairs>
DNSet deletedBy(int result, const Pairs& pairs) {
    DNSet dns;
    if (result != rc::kOk) return dns;
    for (const auto& pair : pairs) dns.insert(pair.dn);
    return dns;
}

/// The records of `created` whose DN is among `refusedDNs`, which stay there.
template <class Record>
std::vector<Record> recordsAmong(const std::vector<Record>& created, const DNSet& refusedDNs) {
    std::vector<Record> found;
    std::ranges::copy_if(created, std::back_inserter(found),
                         [&](const Record& record) { return refusedDNs.contains(record.dn); });
    return found;
}

/// Takes the records of `undoing`, whose undo had `undo` as its outcome, out of `created` unless they stand; gives
/// those that were undone.
template <class Record>
std::vector<Record> takeUndone(std::vector<Record>& created, const std::vector<Record>& undoing,
                               const UndoOutcome& undo) {
    DNSet left;
    for (const Record& record : undoing) {
        if (!undo.standing.contains(record.dn)) left.insert(record.dn);
    }
    std::vector<Record> rolledBack = takeRecords(created, left);
    if (undo.inDoubt) rolledBack.clear();
    return rolledBack;
}

/// An NE of the request that goes with its refused parent counts as refused too, with the parent's code.
std::vector<NE_C> rollBackNEs(std::vector<NE_C>& created, const ResultDescSeq& failures, ReportedRefusals& refused,
                              const ExtendControl& extensions) {
    std::map<std::string, int32_t> codes;
    std::vector<DNLabelPair_C> named;
    for (const auto& [dn, code] : toVector<ResultDesc_C>(failures)) {
        if (codes.emplace(dn, code).second) named.push_back({dn});
    }
    DeletedNEs deleted;
    Refusals notDeleted;
    const int result = NEMgrImpl::Instance()->deleteNEVec(named, KIV_POLICY_C::kRecursive, false, deleted, notDeleted);
    KIV_INFO("NEMgrIntfImpl::CreateNESeq>>rollback kiv success and extend fail ne,retcode=%ld,fail size=%ld", result,
             notDeleted.size());

    const DNSet refusedDNs = refused.append(failures);
    const DNSet gone = deletedBy(result, deleted.pairs);
    const UndoOutcome undo = settleUndo("NEMgrIntfImpl::CreateNESeq", result, refusedDNs, gone, extensions, refused);
    if (undo.inDoubt) {
        // What the deletion would have taken along is in doubt as well. A request names a parent before its children.
        DNSet unknown = refusedDNs;
        for (const NE_C& ne : created) {
            if (unknown.contains(ne.parent_ne) && unknown.insert(ne.dn).second) {
                refused.push_back({ne.dn, rc::kDatabase});
            }
        }
        takeRecords(created, unknown);
        return {};
    }
    std::vector<NE_C> rolledBack = takeRecords(created, gone);
    for (const NE_C& ne : rolledBack) {
        if (!codes.contains(ne.dn)) refused.push_back({ne.dn, codes[ne.dn] = codes.at(ne.parent_ne)});
    }
    return rolledBack;
}

/// The children of a refused subnet stay, below a new parent.
std::vector<Subnet_C> rollBackSubnets(std::vector<Subnet_C>& created, const ResultDescSeq& failures,
                                      ReportedRefusals& refused, const ExtendControl& extensions) {
    const std::vector<Subnet_C> undoing = recordsAmong(created, refused.append(failures));
    DeletedSubnets deleted;
    Refusals notDeleted;
    const int result =
        SNMgrImpl::Instance()->DeleteSubnetVec(pairsOf(undoing), SubnetDeleteMode::kRollBack, deleted, notDeleted);
    KIV_INFO("SNMgrIntfImpl::CreateSubnetSeq>>rollback kiv success and extend fail sn,retcode=%ld,fail size=%ld",
             result, notDeleted.size());
    const DNSet gone = deletedBy(result, deleted.pairs);
    const UndoOutcome undo =
        settleUndo("SNMgrIntfImpl::CreateSubnetSeq", result, dnSetOf(undoing), gone, extensions, refused);
    std::vector<Subnet_C> rolledBack = takeUndone(created, undoing, undo);
    for (Subnet_C& subnet : created) {
        if (gone.contains(subnet.parent_sn)) subnet.parent_sn = parentOf(subnet.dn);
    }
    return rolledBack;
}

/// `from` in the form of `Record`, each element let go as soon as its copy stands. `from` is left empty.
template <class Record, class Sequence>
std::vector<Record> moveToVector(Sequence& from) {
    std::vector<Record> to(from.length());
    for (CORBA::ULong i = 0; i < from.length(); ++i) {
        fromInterface(from[i], to[i]);
        from[i] = std::remove_cvref_t<decltype(from[i])>();
    }
    Sequence::freebuf(from.get_buffer(true));
    return to;
}

/// The NEs of a request as the rules completed them: the created ones from `offered`, in their places among those that
/// stayed in `stayed`. Both are let go, each element as soon as its copy stands.
void answerWithNEs(std::vector<NE_C>& stayed, NESeq& offered, const std::vector<CreatedPlace>& places, NESeq& nes) {
    nes.length(static_cast<CORBA::ULong>(stayed.size() + places.size()));
    CORBA::ULong at = 0;
    auto other = stayed.begin();
    const auto fromCreated = [&](size_t i) {
        NE& ne = nes[at++] = offered[i];
        offered[i] = NE();
        ne.extendAttrs.length(ne.extendAttrs.length() - NEMaster::kAddedExtendAttrs);
        if (places[i].stamped) toInterface(std::string(), ne.mtInfo.createtime);
    };
    inRequestOrder(nes.length(), places, fromCreated, [&] { toInterface(*other++, nes[at++]); });
    stayed = std::vector<NE_C>();
    NESeq::freebuf(offered.get_buffer(true));
}

/// `from` in the form of the interface, each record let go as soon as its copy stands. `from` is left empty.
template <class Sequence, class Record>
Sequence moveToSequence(std::vector<Record>& from) {
    Sequence to;
    to.length(static_cast<CORBA::ULong>(from.size()));
    for (size_t i = 0; i < from.size(); ++i) {
        toInterface(from[i], to[i]);
        from[i] = Record();
    }
    from = std::vector<Record>();
    return to;
}

/// Gives the answer's records the parents that the same objects of `created` have now.
template <class Record, class Sequence>
void answerWithParentsOf(const std::vector<Record>& created, Sequence& objects) {
    std::map<std::string_view, const std::string*> parents;
    for (const Record& record : created) parents.emplace(record.dn, &record.parent_sn);
    for (CORBA::ULong i = 0; i < objects.length(); ++i) {
        const char* dn = objects[i].dn;
        if (const auto kept = parents.find(dn); kept != parents.end()) toInterface(*kept->second, objects[i].parent_sn);
    }
}

/// An extension can name any DN; a link that this request did not create stays.
std::vector<Link_C> rollBackLinks(std::vector<Link_C>& created, const ResultDescSeq& failures,
                                  ReportedRefusals& refused, const ExtendControl& extensions) {
    const std::vector<Link_C> undoing = recordsAmong(created, refused.append(failures));
    if (undoing.empty()) return {};
    DeletedLinks deleted;
    Refusals notDeleted;
    const int result = LinkMgrImpl::Instance()->deleteLinkVec(pairsOf(undoing), deleted, notDeleted);
    KIV_INFO("LinkMgrIntfImpl::CreateLinkSeq>>rollback kiv success and extend fail link,retcode=%ld,fail size=%ld",
             result, notDeleted.size());
    const UndoOutcome undo = settleUndo("LinkMgrIntfImpl::CreateLinkSeq", result, dnSetOf(undoing),
                                        deletedBy(result, deleted.pairs), extensions, refused);
    return takeUndone(created, undoing, undo);
}

/// No group of the request is another's parent.
std::vector<NEGroup_C> rollBackGroups(std::vector<NEGroup_C>& created, const ResultDescSeq& failures,
                                      ReportedRefusals& refused, const ExtendControl& extensions) {
    const std::vector<NEGroup_C> undoing = recordsAmong(created, refused.append(failures));
    DeletedGroups deleted;
    Refusals notDeleted;
    const int result =
        NEGroupMgrImpl::Instance()->deleteNEGroupVec(dnsOf(undoing), KIV_POLICY_C::kPlain, deleted, notDeleted);
    KIV_INFO("NEGroupMgrIntfImpl::CreateNEGroup>>rollback kiv success and extend fail,retcode=%ld,fail size=%ld",
             result, notDeleted.size());
    const DNSet gone = result == rc::kOk ? DNSet(deleted.dns.begin(), deleted.dns.end()) : DNSet();
    const UndoOutcome undo =
        settleUndo("NEGroupMgrIntfImpl::CreateNEGroup", result, dnSetOf(undoing), gone, extensions, refused);
    return takeUndone(created, undoing, undo);
}

// The traits of a creation. `kDone` is given the result, the numbers of objects created and refused, and the time tag,
// and shows what it names.

struct NECreation {
    using Record = NE_C;
    using Sequence = NESeq;
    using Manager = NEMgrImpl;
    static constexpr char kOperation[] = "NEMgrIntfImpl::CreateNESeq";
    static constexpr EventClass kEventClass = EventClass::kNE;
    static constexpr char kNothingToCreate[] = "NEMgrIntfImpl::CreateNESeq>>no NE to be created!";
    static constexpr auto kStore = &NEMgrImpl::createNEVec;
    /// The rules move the created NEs out of the request and say where they stood.
    static constexpr bool kMovesCreated = true;
    /// A failure of the rules ends the request with the trace of its end, `kDone`.
    static constexpr bool kStoreFailureTracedAsDone = true;
    /// The part-done event goes out, and what was rolled back with this policy.
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr auto kRolledBackPolicy = static_cast<int32_t>(KIV_POLICY_C::kRecursive);
    static constexpr auto kExtend = &ExtendControl::createExtendNE;
    static constexpr char kVerdictFormat[] = "NEMgrIntfImpl::CreateNESeq>>extend createNE,retcode=%ld";
    /// The extensions' code is traced also when it is 0.
    static constexpr bool kTracesEveryVerdict = true;
    static constexpr auto kRollBack = &rollBackNEs;
    static constexpr bool kRollBackReparents = false;
    /// The extensions' code, when it is not 0, is the request's result.
    static constexpr bool kVerdictIsResult = true;
    static constexpr char kNoneLeft[] = "NEMgrIntfImpl::CreateNESeq>> after extend createNE,successNESeq is empty!";
    static constexpr char kDone[] =
        "NEMgrIntfImpl::CreateNESeq>>create retcode=%ld,success size=%ld, fail size=%ld, timer=%ld";
    static constexpr char kFinalFailed[] = "NEMgrIntfImpl::CreateNESeq>> send CreateNESeq fail!";
};

struct SubnetCreation {
    using Record = Subnet_C;
    using Sequence = SubnetSeq;
    using Manager = SNMgrImpl;
    static constexpr char kOperation[] = "SNMgrIntfImpl::CreateSubnetSeq";
    static constexpr EventClass kEventClass = EventClass::kSubnet;
    static constexpr char kNothingToCreate[] = "SNMgrIntfImpl::CreateSubnetSeq>>no SN to be created!";
    static constexpr auto kStore = &SNMgrImpl::CreateSubnetVec;
    static constexpr bool kMovesCreated = false;
    static constexpr char kStoreFailed[] = "SNMgrIntfImpl::CreateSubnetSeq>> CreateSubnetVec fail,retcode=%ld";
    static constexpr bool kStoreFailureTracedAsDone = false;
    static constexpr bool kAnnouncedInPhases = true;
    static constexpr int32_t kRolledBackPolicy = kNoPolicy;
    static constexpr auto kExtend = &ExtendControl::createExtendSubnet;
    static constexpr char kVerdictFormat[] = "SNMgrIntfImpl::CreateSubnetSeq>>extend createSubnet,retcode=%ld";
    static constexpr bool kTracesEveryVerdict = true;
    static constexpr auto kRollBack = &rollBackSubnets;
    /// The roll-back gives the children of an undone subnet another parent, which their records in the answer name.
    static constexpr bool kRollBackReparents = true;
    static constexpr bool kVerdictIsResult = false;
    static constexpr char kNoneLeft[] = "SNMgrIntfImpl::CreateSubnetSeq>> after extend createSN,successSeq is empty!";
    static constexpr char kDone[] =
        "SNMgrIntfImpl::CreateSubnetSeq>>create retcode=%ld,success size=%ld, fail size:%ld";
    static constexpr char kFinalFailed[] = "SNMgrIntfImpl::CreateSubnetSeq>> send CreateSubnetSeq fail!";
};

struct LinkCreation {
    using Record = Link_C;
    using Sequence = LinkSeq;
    using Manager = LinkMgrImpl;
    static constexpr char kOperation[] = "LinkMgrIntfImpl::CreateLinkSeq";
    static constexpr EventClass kEventClass = EventClass::kLink;
    static constexpr char kNothingToCreate[] = "LinkMgrIntfImpl::CreateLinkSeq>> no link to be create";
    static constexpr auto kStore = &LinkMgrImpl::createLink;
    static constexpr bool kMovesCreated = false;
    static constexpr char kStoreFailed[] = "LinkMgrIntfImpl::CreateLinkSeq>> CreateLink fail!,retcode=%ld";
    static constexpr bool kStoreFailureTracedAsDone = false;
    static constexpr bool kAnnouncedInPhases = false;
    static constexpr auto kExtend = &ExtendControl::createExtendLink;
    static constexpr char kVerdictFormat[] = "LinkMgrIntfImpl::CreateLinkSeq>>extend createLink fail,retcode=%ld";
    static constexpr bool kTracesEveryVerdict = false;
    static constexpr auto kRollBack = &rollBackLinks;
    static constexpr bool kRollBackReparents = false;
    static constexpr bool kVerdictIsResult = false;
    static constexpr char kNoneLeft[] =
        "LinkMgrIntfImpl::CreateLinkSeq>> after extend createLink,successlinkSeq is empty!";
    static constexpr char kDone[] =
        "LinkMgrIntfImpl::CreateLinkSeq>>Create & SendEvt successful,success size:%2$ld, fail size:%3$ld";
    static constexpr char kFinalFailed[] = "LinkMgrIntfImpl::CreateLinkSeq>> send CreatelinkSeq fail!";
};

struct GroupCreation {
    using Record = NEGroup_C;
    using Sequence = NEGroupSeq;
    using Manager = NEGroupMgrImpl;
    static constexpr char kOperation[] = "NEGroupMgrIntfImpl::CreateNEGroup";
    static constexpr EventClass kEventClass = EventClass::kNEGroup;
    static constexpr char kNothingToCreate[] = "NEGroupMgrIntfImpl::CreateNEGroup>>no NEGroup to be created!";
    static constexpr auto kStore = &NEGroupMgrImpl::createNEGroupVec;
    static constexpr bool kMovesCreated = false;
    static constexpr char kStoreFailed[] = "NEGroupMgrIntfImpl::CreateNEGroup>>createNEGroupVec fail,retcode=%ld";
    static constexpr bool kStoreFailureTracedAsDone = false;
    static constexpr bool kAnnouncedInPhases = false;
    static constexpr auto kExtend = &ExtendControl::createExtendNEGroup;
    static constexpr char kVerdictFormat[] = "NEGroupMgrIntfImpl::CreateNEGroup>>extend createNEGroup,retcode=%ld";
    static constexpr bool kTracesEveryVerdict = false;
    static constexpr auto kRollBack = &rollBackGroups;
    static constexpr bool kRollBackReparents = false;
    static constexpr bool kVerdictIsResult = true;
    static constexpr char kNoneLeft[] =
        "NEGroupMgrIntfImpl::CreateNEGroup>> after extend createGroup,successSeq is empty!";
    static constexpr char kDone[] =
        "NEGroupMgrIntfImpl::CreateNEGroup>>create retcode=%ld,success size=%ld, fail size:%ld";
    /// Empty: the sender's own trace tells of a failed push.
    static constexpr char kFinalFailed[] = "";
};

/// What the rules of a creation leave of its request, which the answer gives back as they completed it. Most rules
/// complete the request in place, and it is given back as soon as they are done. Those of NEs move the created ones
/// out, which are given back from the copy that the extensions were offered as late as the request allows, so that a
/// large batch never holds them beside both that copy and the answer.
template <class Kind>
class RequestLeft {
public:
    using Record = typename Kind::Record;

    /// Takes the request from `objects`, which the answer fills again.
    explicit RequestLeft(typename Kind::Sequence& objects)
        : m_objects(objects), m_request(moveToVector<Record>(objects)) {}

    int store(std::vector<Record>& created, Refusals& refused) {
        const auto& manager = *Kind::Manager::Instance();
        if constexpr (Kind::kMovesCreated) {
            return (manager.*Kind::kStore)(m_request, created, m_places, refused);
        } else {
            const int stored = (manager.*Kind::kStore)(m_request, created, refused);
            typename Kind::Sequence none;
            giveBack(none);
            return stored;
        }
    }

    /// Gives the answer its objects, taking the created ones from `offered` as the store left them; only the first
    /// call does.
    void giveBack(typename Kind::Sequence& offered) {
        if (std::exchange(m_givenBack, true)) return;
        if constexpr (Kind::kMovesCreated) {
            answerWithNEs(m_request, offered, m_places, m_objects);
        } else {
            convertVectorToSeq(m_request, m_objects);
            m_request = std::vector<Record>();
        }
    }

private:
    typename Kind::Sequence& m_objects;
    std::vector<Record> m_request;
    std::vector<CreatedPlace> m_places;
    bool m_givenBack = false;
};

/// Announces that the service's part is done and offers the created objects to the extensions; gives the extensions'
/// code.
template <class Kind>
int offer(const typename Kind::Sequence& offered, const Announcer& events, ExtendControl& extensions,
          ResultDescSeq& failures) {
    if constexpr (Kind::kAnnouncedInPhases) events.sendPartDone<typename Kind::Sequence>(offered);
    const int verdict = (extensions.*Kind::kExtend)(offered, failures);
    if (Kind::kTracesEveryVerdict || verdict != rc::kOk) KIV_INFO(Kind::kVerdictFormat, verdict);
    return verdict;
}

/// A whole creation request. `objects` comes back as the rules completed it. Each form of the created objects is let
/// go as soon as the next one stands: the service's records once the copy that the extensions are offered stands, and
/// that copy as the answer is built from it, unless the extensions refused some and the records are needed again.
template <class Kind>
int createObjects(typename Kind::Sequence& objects, ResultDescSeq& results) {
    using Record = typename Kind::Record;
    using Sequence = typename Kind::Sequence;
    return serveChange(Kind::kOperation, results, [&] {
        if (objects.length() == 0) {
            KIV_INFO(Kind::kNothingToCreate);
            return rc::kOk;
        }
        ReportedRefusals refused(results);
        RequestLeft<Kind> request(objects);
        std::vector<Record> created;
        const int stored = request.store(created, refused);
        Sequence offered = moveToSequence<Sequence>(created);
        if (stored != rc::kOk) {
            request.giveBack(offered);
            if constexpr (Kind::kStoreFailureTracedAsDone) {
                KIV_INFO(Kind::kDone, stored, offered.length(), refused.size(), EventMgr::currentTimeTag());
            } else {
                KIV_ERROR(Kind::kStoreFailed, stored);
            }
            return stored;
        }

        const Announcer events(Kind::kEventClass, EventAction::kCreate);
        ExtendControl extensions(events.timeTag());
        ResultDescSeq failures;
        const int verdict = offer<Kind>(offered, events, extensions, failures);
        if (failures.length() == 0) {
            const int pushed = Kind::kAnnouncedInPhases ? events.sendFinalAsPartDone<Sequence>(offered)
                                                        : events.sendFinal<Sequence>(offered);
            if (pushed != rc::kOk && *Kind::kFinalFailed) KIV_ERROR(Kind::kFinalFailed);
            const size_t count = offered.length();
            request.giveBack(offered);
            KIV_INFO(Kind::kDone, refused.outcome(), count, refused.size(), events.timeTag());
            return refused.outcome();
        }

        created = toVector<Record>(offered);
        request.giveBack(offered);
        const std::vector<Record> rolledBack = Kind::kRollBack(created, failures, refused, extensions);
        if constexpr (Kind::kRollBackReparents) answerWithParentsOf(created, objects);
        if constexpr (Kind::kAnnouncedInPhases) {
            if (!rolledBack.empty()) events.sendRolledBack<Sequence>(rolledBack, Kind::kRolledBackPolicy);
        }
        if (created.empty()) return refused.inDoubt() ? refused.outcome() : refusal(rc::kFailed, Kind::kNoneLeft);
        if (events.sendFinal<Sequence>(created) != rc::kOk && *Kind::kFinalFailed) KIV_ERROR(Kind::kFinalFailed);
        // The extensions' code tells of refusals that were undone.
        const bool vetoed = !rolledBack.empty() && !refused.inDoubt();
        const int result = Kind::kVerdictIsResult && verdict != rc::kOk && vetoed ? verdict : refused.outcome();
        KIV_INFO(Kind::kDone, result, created.size(), refused.size(), events.timeTag());
        return result;
    });
}

}  // namespace

int NEMgrIntfImpl::CreateNESeq(NESeq& nes, ResultDescSeq& results) {
    const int result = createObjects<NECreation>(nes, results);
    // No answer gives a secret back, not even the one that the client sent, created or refused.
    for (CORBA::ULong i = 0; i < nes.length(); ++i) KIVUtils::SetSafeSNMPPara(nes[i].snmpPara);
    return result;
}

int SNMgrIntfImpl::CreateSubnetSeq(SubnetSeq& subnets, ResultDescSeq& results) {
    return createObjects<SubnetCreation>(subnets, results);
}

int LinkMgrIntfImpl::CreateLinkSeq(LinkSeq& links, ResultDescSeq& results) const {
    return createObjects<LinkCreation>(links, results);
}

int NEGroupMgrIntfImpl::CreateNEGroup(NEGroupSeq& groups, ResultDescSeq& results) {
    return createObjects<GroupCreation>(groups, results);
}

int NEMgrIntfImpl::AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) {
    return serveAddType("NEMgrIntfImpl", EventClass::kNE, types, results,
                        [](const auto& type, auto& stored, auto& result) {
                            return NEMgrImpl::Instance()->addType(type, stored, result);
                        });
}

int SNMgrIntfImpl::AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) {
    const auto add = [](const TypeInfo_C& type, TypeInfo_C& stored, TypeResultDesc_C& result) {
        stored = type;
        return SNMgrImpl::Instance()->addType(type, result);
    };
    return serveAddType("SNMgrIntfImpl", EventClass::kSubnet, types, results, add, [] {
        if (KIVAPI::Instance()->initHiddenSubnetType() != 0)
            KIV_ERROR("SNMgrIntfImpl::addType>> initHiddenSubnet fail!");
    });
}

int NEMgrIntfImpl::RefreshNETypes() {
    return serveRequest("NEMgrIntfImpl::RefreshNETypes", [] {
        // An extension runs inside the change that this would wait for.
        std::shared_lock lock(g_intfMutex, std::defer_lock);
        if (!ExtensionCallScope::isActive()) lock.lock();
        const int result = EventMgr::sendNotice(EventClass::kNE, EventAction::kUpgrade, kNoTimeTag, kKeepTimer);
        KIV_INFO("NEMgrIntfImpl::RefreshNETypes>> send event, timer:%ld, evtRet:%ld", KIVUtils::getSyncTimer(), result);
        return result;
    });
}

}  // namespace Oxelkiv
