#pragma once

// The steps that the operations of the interface facades share, besides the frames of Request.h.

#include <algorithm>
#include <functional>
#include <optional>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/EventMgr.h"
#include "kiv_impl/rules/RuleFrame.h"
#include "kiv_impl/service/IteratorTable.h"
#include "kiv_impl/service/Request.h"

namespace Oxelkiv {

class ExtendControl;

/// The events of the change in progress. Its caller holds `g_intfMutex` for writing, so the change timer is the time
/// tag of its journal rows. A failed push is traced by the sender and changes no result.
///
/// A change that announced a phase and ends without a final event, because nothing of it stood, still ends its time
/// tag: the timer advances as the announcer goes, so that a client that took the tag from those events is at the last
/// finished change, as it is after a restart, which starts above the tag of the journal rows.
class Announcer {
public:
    Announcer(EventClass eventClass, EventAction action) : m_class(eventClass), m_action(action) {}
    ~Announcer() {
        if (m_open) KIVUtils::increaseTimer();
    }
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    int32_t timeTag() const { return m_timeTag; }

    /// The service's own part is done; the extensions have yet to run.
    template <class Payload, class Content>
    void sendPartDone(const Content& content, int32_t policy = kNoPolicy) const {
        send<Payload>(partDone(m_action), content, policy, kKeepTimer, &m_partDone);
    }

    /// An extension refused this, and it was undone.
    template <class Payload, class Content>
    void sendRolledBack(const Content& content, int32_t policy = kNoPolicy) const {
        send<Payload>(rolledBack(m_action), content, policy, kKeepTimer);
    }

    /// This stands. Ends the change by advancing the timer, and gives the result of the push.
    template <class Payload, class Content>
    int sendFinal(const Content& content, int32_t policy = kNoPolicy) const {
        return send<Payload>(m_action, content, policy, kAdvanceTimer);
    }

    /// The same, when all of it stands that the part-done event announced, with that policy: the final event repeats
    /// that payload, and builds its own from `content` only when nobody listened then.
    template <class Payload, class Content>
    int sendFinalAsPartDone(const Content& content, int32_t policy = kNoPolicy) const {
        return send<Payload>(m_action, content, policy, kAdvanceTimer, nullptr, m_partDone);
    }

private:
    /// The content is the payload itself, or service records that convert to it.
    template <class Payload, class Content>
    int send(EventAction action, const Content& content, int32_t policy, bool advance, EventMgr::Sent* sent = nullptr,
             const EventMgr::Sent& repeated = nullptr) const {
        m_open = !advance;
        if constexpr (std::same_as<Payload, Content>) {
            return EventMgr::sendSeqEvent(m_class, action, m_timeTag, content, policy, advance, sent, repeated);
        } else {
            return EventMgr::sendRecordEvent<Payload>(m_class, action, m_timeTag, content, policy, advance, sent,
                                                      repeated);
        }
    }

    const EventClass m_class;
    const EventAction m_action;
    const int32_t m_timeTag = EventMgr::currentTimeTag();
    mutable EventMgr::Sent m_partDone;  ///< What the part-done event carried.
    mutable bool m_open = false;        ///< A phase went out with the time tag and no final event yet.
};

/// The refusals of a request, which reach its out list however the request ends. It lives in the request's frame
/// and needs no lock.
class ReportedRefusals : public Refusals {
public:
    explicit ReportedRefusals(ResultDescSeq& results) : m_results(results) {}
    ~ReportedRefusals() { convertVectorToSeq<ResultDesc_C>(*this, m_results); }
    ReportedRefusals(const ReportedRefusals&) = delete;
    ReportedRefusals& operator=(const ReportedRefusals&) = delete;

    /// Appends what the extensions refused, and gives those DNs.
    DNSet append(const ResultDescSeq& failures);

    /// Appends the objects whose deletion an extension vetoed.
    void appendVetoes(const DNLabelPairSeq& vetoed);
    void appendVetoes(const DNSeq& vetoed);

    /// The objects whose change stands after all, as its undo failed: they are no longer answered as refused.
    void withdraw(const DNSet& dns);
    /// The objects whose undo had a commit of unknown outcome: they are answered with rc::kDatabase.
    void markInDoubt(const DNSet& dns);
    bool inDoubt() const { return m_inDoubt; }

    /// The result of a request that did something.
    int outcome() const { return m_inDoubt ? rc::kDatabase : empty() ? rc::kOk : rc::kPartial; }

private:
    ResultDescSeq& m_results;
    bool m_inDoubt = false;
};

/// What the service's undo of the objects that extensions refused left in the database.
struct UndoOutcome {
    /// The objects that the undo did not reach, so that their change stands.
    DNSet standing;
    /// The undo's commit had an unknown outcome: none of the objects is known to stand or to be undone.
    bool inDoubt = false;

    bool done() const { return standing.empty() && !inDoubt; }
};

/// What the undo of `refusedDNs` left, when it gave `result` and undid those of `undone`. Each that it did not undo is
/// traced at error level, as `operation`, with the extension that refused it.
UndoOutcome undoOutcomeOf(std::string_view operation, int result, const DNSet& refusedDNs, const DNSet& undone,
                          const ExtendControl& extensions);

/// Settles the answer after the undo of `refusedDNs` gave `result`, having undone those of `undone`. The objects that
/// stand are withdrawn from `refused`; when the undo's outcome is unknown, all of them are marked in doubt there, and
/// the caches are read again before the next request. Traced as `undoOutcomeOf` traces.
UndoOutcome settleUndo(std::string_view operation, int result, const DNSet& refusedDNs, const DNSet& undone,
                       const ExtendControl& extensions, ReportedRefusals& refused);
/// The same for an undo that does all or nothing.
UndoOutcome settleUndo(std::string_view operation, int result, const DNSet& refusedDNs, const ExtendControl& extensions,
                       ReportedRefusals& refused);

/// Moves the records whose DN is among `dns` out of the list, keeping the order of both parts.
template <class Record>
std::vector<Record> takeRecords(std::vector<Record>& records, const DNSet& dns) {
    if (dns.empty()) return {};
    const auto taken =
        std::ranges::stable_partition(records, [&](const Record& each) { return !dns.contains(each.dn); });
    std::vector<Record> result(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    records.erase(taken.begin(), taken.end());
    return result;
}

/// The DNs of the records, or of the DNs themselves.
template <class Records>
DNSet dnSetOf(const Records& records) {
    DNSet dns;
    for (const auto& record : records) dns.insert(dnOf(record));
    return dns;
}

/// The records as a deletion names them, without labels.
template <class Record>
std::vector<DNLabelPair_C> pairsOf(const std::vector<Record>& records) {
    std::vector<DNLabelPair_C> pairs;
    for (const Record& record : records) pairs.push_back({record.dn});
    return pairs;
}

/// Gives the names their listed spelling. `objType` is one of `objtype`.
void spellAsListed(std::vector<ModifyAttr_C>& attrs, int objType);
/// The same, with a trace of each attribute: `traceFormat` is given its DN, name and value, a secret masked.
void canonicaliseNames(std::string_view traceFormat, ModifyInfo_C& change, int objType);

/// The requested names in their listed spelling, with the `base` attributes; empty, for all, when none is requested.
AttrNames queryAttrsOf(const AttrTagSeq& requested, int objType, const AttrNames& base);

/// Nothing, with a trace, for a policy above `highest` or below 0.
std::optional<KIV_POLICY_C> mapPolicy(std::string_view operation, KIV_POLICY policy, KIV_POLICY_C highest);

/// Stores one type, or gives a code and fills the result. `stored` starts empty and becomes what is announced.
using AddOneType = std::function<int(const TypeInfo_C& type, TypeInfo_C& stored, TypeResultDesc_C& result)>;

/// A whole `AddType` request. `facade` is the class name; `afterAdding` runs before the event, if any type was added.
int serveAddType(const char* facade, EventClass eventClass, const TypeInfoSeq& types, TypeResultDescSeq& results,
                 const AddOneType& add, const std::function<void()>& afterAdding = {});

/// A whole query that answers with one list. `query(records)` asks the business facade; a failure is traced, with
/// `failureFormat` and the code where the operation has a text of its own, and hands out what was read only when
/// `keepPartial`.
template <class Record, class Sequence, class Query>
int serveListQuery(std::string_view operation, Sequence& out, bool keepPartial, Query&& query,
                   std::string_view failureFormat = {}) {
    return serveRequest(operation, out, [&] {
        std::vector<Record> records;
        const int result = query(records);
        if (result != rc::kOk && failureFormat.empty()) KIV_ERROR("%s>> fail,retcode=%ld", operation, result);
        if (result != rc::kOk && !failureFormat.empty()) KIV_ERROR(failureFormat, result);
        if (result == rc::kOk || keepPartial) convertVectorToSeq(records, out);
        return result;
    });
}

/// A whole request for one page: `query(handle, records)`. After a failure the client's handle keeps its value unless
/// `keepPartial`.
template <class Record, class Sequence, class Query>
int servePage(std::string_view operation, Sequence& out, int64_t& clientHandle, bool keepPartial, Query&& query,
              std::string_view failureFormat = {}) {
    const auto page = [&](std::vector<Record>& records) {
        IteratorHandle handle = clientHandle;
        const int result = query(handle, records);
        if (result == rc::kOk || keepPartial) clientHandle = handle;
        KIV_DETAIL("%s>>size: %ld, iter: %ld", operation, records.size(), handle);
        return result;
    };
    return serveListQuery<Record>(operation, out, keepPartial, page, failureFormat);
}

inline constexpr bool kKeepPartial = true;
inline constexpr bool kAllOrNothing = false;

/// A whole `CompareAllData` request.
template <class BusinessFacade>
int serveCompareAllData(std::string_view operation, const DNSeq& dns, uint32_t type, DNSeq& clientOnly,
                        DNSeq& serviceOnly) {
    serviceOnly.length(0);
    return serveRequest(operation, clientOnly, [&] {
        DNVec unknown;
        DNVec lacking;
        BusinessFacade::Instance()->compareAllData(toVector<std::string>(dns), static_cast<int32_t>(type), unknown,
                                                   lacking);
        convertVectorToSeq(unknown, clientOnly);
        convertVectorToSeq(lacking, serviceOnly);
        KIV_INFO("%s>>success, return!", operation);
        return rc::kOk;
    });
}

/// A whole `IsExist` request; false only after an exception.
template <class BusinessFacade>
bool serveIsExist(std::string_view operation, const DNSeq& dns, DNSeq& missing) {
    const auto query = [&](DNVec& found) {
        return BusinessFacade::Instance()->IsExist(toVector<std::string>(dns), found) ? rc::kOk : rc::kFailed;
    };
    return serveListQuery<std::string>(operation, missing, kAllOrNothing, query) == rc::kOk;
}

}  // namespace Oxelkiv
