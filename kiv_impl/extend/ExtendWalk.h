#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/core/Sequences.h"
#include "kiv_impl/extend/BaseLinkExtend.h"
#include "kiv_impl/extend/BaseNEExtend.h"
#include "kiv_impl/extend/BaseNEGroupExtend.h"
#include "kiv_impl/extend/BaseSNExtend.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "kiv_impl/extend/ExtendOperation.h"
#include "platform/db/KivTimeCounter.h"

// What the families of ExtendControl share: the one call of an extension, the walks and the roll-back.

namespace Oxelkiv {

/// Who is asked to undo a refused change. Only extensions that were called on the request's thread ever are.
enum class Undoers { kEarlier, kEarlierAndRefuser, kRefuser };
enum class UndoOrder { kAscending, kDescending };

template <class Extend>
inline constexpr ExtendTask::Texts kThreadTexts{};
template <>
inline constexpr ExtendTask::Texts kThreadTexts<BaseNEExtend>{
    "Extend ThrdFuncNE>>extend operation_id:%ld,dn:%s,retcode:%ld, extend dll: %s",
    "Extend ThrdFuncNE>>catch exception, extend dll: %s, operate code: %ld"};
template <>
inline constexpr ExtendTask::Texts kThreadTexts<BaseSNExtend>{
    "Extend ThrdFuncSN>>extend operation_id:%ld,dn:%s,retcode:%ld",
    "Extend ThrdFuncSN>>catch exception, extend dll: %s, operate code: %ld"};
template <>
inline constexpr ExtendTask::Texts kThreadTexts<BaseLinkExtend>{
    "Extend ThrdFuncLink>>extend operation_id:%ld,dn:%s,retcode:%ld",
    "Extend ThrdFuncLink>>catch exception, extend dll: %s, operate code: %ld"};
template <>
inline constexpr ExtendTask::Texts kThreadTexts<BaseNEGroupExtend>{
    "Extend ThrdFuncNEGroup>>extend operation_id:%ld,dn:%s,retcode:%ld",
    "Extend ThrdFuncNEGroup>>catch exception, extend dll: %s, operate code: %ld"};

inline ResultDesc refusalOf(const char* dn, int code) {
    return toIDL(ResultDesc_C{dn, code});
}

/// The objects that one extension refused.
class RefusedDNs {
public:
    void add(const std::string& dn) { m_dns.insert(dn); }

    /// Those of `objects` that are refused, or are not, in their order.
    auto within(const auto& objects) const { return select(objects, true); }
    auto outside(const auto& objects) const { return select(objects, false); }

private:
    template <class Sequence>
    Sequence select(const Sequence& objects, bool refused) const {
        Sequence selected;
        for (const auto& object : elementsOf(objects)) {
            if (m_dns.contains(std::string_view(object.dn.in())) == refused) append(selected, object);
        }
        return selected;
    }

    std::set<std::string, std::less<>> m_dns;
};

/// One extension's turn in a walk.
template <class Extend>
struct ExtendTurn {
    int32_t loadOrder;
    const ExtendItem<Extend>* item;
    ExtendFuncCfg func;

    bool mayRefuse() const { return func.isSync && func.isRollback; }
};

/// Takes one operation through the extensions of one kind in ascending load order, and remembers for the roll-back
/// who took part. No exception of an extension leaves it. It lives inside one call of ExtendControl, on its terms.
template <class Extend>
class ExtendWalk {
public:
    using Turn = ExtendTurn<Extend>;
    struct Outcome {
        int result = rc::kOk;
        bool threw = false;
    };

    /// `refusers` gets the library of each refusal, by refused DN.
    ExtendWalk(const ExtendOperation& operation, ExtendThreads& threads, int32_t timeTag,
               std::map<std::string, std::string, std::less<>>& refusers)
        : m_operation(operation), m_threads(threads), m_timeTag(timeTag), m_refusers(refusers) {}

    /// Calls `method(args..., time tag)` as the turn's entry says. An exception counts as rc::kExtensionRefused. A
    /// thread gets copies of the arguments, and gives rc::kOk at once.
    template <class Method, class... Args>
    Outcome call(const Turn& turn, ExtendSubject subject, Method method, Args&... args) {
        std::optional<KivTimeCounter> timer;
        if (m_operation.isTimed) timer.emplace(turn.item->dllName, kKivModule, false, 0);
        int result = rc::kOk;
        try {
            if (turn.func.isSync) {
                const ExtensionCallScope scope;
                result = (turn.item->extend->*method)(args..., m_timeTag);
            } else if (m_operation.task != ExtendTaskCode::kNone) {
                result = spawn(turn, subject,
                               [extend = turn.item->extend, method, timeTag = m_timeTag, ... copies = args]() mutable {
                                   return (extend->*method)(copies..., timeTag);
                               });
            }
        } catch (...) {
            KIV_ERROR(m_operation.threw, turn.item->dllName);
            return {rc::kExtensionRefused, true};
        }
        traceResult(turn, subject, result, (objectsNamedIn(args) + ...));
        return {result, false};
    }

    /// Tells every extension, whatever it answers.
    template <class Method, class... Args>
    void announce(ExtendSubject subject, Method method, const Args&... args) {
        for (const auto& [loadOrder, item] : m_extensions) {
            if (const std::optional<Turn> turn = turnOf(loadOrder, item)) call(*turn, subject, method, args...);
        }
    }

    /// Puts one change to each extension until one refuses it; `ask(turn)` makes the call and gives its result. True
    /// when none refused.
    template <class Ask>
    bool offerWith(Ask ask) {
        m_earlier.clear();
        for (const auto& [loadOrder, item] : m_extensions) {
            const std::optional<Turn> turn = turnOf(loadOrder, item);
            if (!turn) continue;
            m_lastResult = ask(*turn);
            if (m_lastResult != rc::kOk && turn->mayRefuse()) {
                m_refuser = *turn;
                m_refusers[""] = item.dllName;
                return false;
            }
            if (turn->func.isSync) m_earlier.push_back(&item);
        }
        return true;
    }

    /// The same where every extension gets the same call.
    template <class Method, class... Args>
    bool offer(ExtendSubject subject, Method method, const Args&... args) {
        const bool accepted = offerWith([&](const Turn& turn) { return call(turn, subject, method, args...).result; });
        if (!accepted && subject.dn) m_refusers[subject.dn] = m_refuser.item->dllName;
        return accepted;
    }

    /// Puts a batch to each extension, less what the earlier ones refused. `ask(turn, named)` makes the call; an
    /// extension that fails without naming an object refuses all that is left. Each refusal is added to `failures`
    /// and handed to `undo(refused DNs, undoers)` before its objects leave `batch`. The result is rc::kFailed when an
    /// extension's turn came with nothing left.
    template <class Sequence, class Ask, class Undo>
    int offerBatch(Sequence& batch, ResultDescSeq& failures, Ask ask, Undo undo) {
        for (const auto& [loadOrder, item] : m_extensions) {
            if (batch.length() == 0) {
                KIV_ERROR(m_operation.emptyBatch, loadOrder);
                return rc::kFailed;
            }
            const std::optional<Turn> turn = turnOf(loadOrder, item);
            if (!turn) continue;
            ResultDescSeq named;
            const int result = ask(*turn, named);
            if (!turn->mayRefuse()) continue;

            const bool refusesAll = result != rc::kOk && named.length() == 0;
            if (refusesAll) {
                for (const auto& object : elementsOf(batch)) append(named, refusalOf(object.dn, rc::kExtensionRefused));
            }
            if (named.length() > 0) {
                m_refuser = *turn;
                RefusedDNs refused;
                for (const ResultDesc_C& refusal : toVector<ResultDesc_C>(named)) {
                    append(failures, toIDL(refusal));
                    refused.add(refusal.text);
                    m_refusers[refusal.text] = item.dllName;
                }
                undo(refused, refusesAll ? Undoers::kEarlier : Undoers::kEarlierAndRefuser);
                batch = refused.outside(batch);
            }
            m_earlier.push_back(&item);
        }
        return rc::kOk;
    }

    /// After a refusal: calls `method(args...)` of the undoers. An exception ends the roll-back. `what` is for traces.
    template <class What, class Method, class... Args>
    void rollBack(Undoers undoers, UndoOrder order, const What& what, Method method, const Args&... args) const {
        std::vector<const ExtendItem<Extend>*> items;
        if (undoers != Undoers::kRefuser) items = m_earlier;
        if (undoers != Undoers::kEarlier) items.push_back(m_refuser.item);
        if (order == UndoOrder::kDescending) std::ranges::reverse(items);

        if (m_operation.rollingBack) KIV_INFO(m_operation.rollingBack, m_refuser.loadOrder);
        try {
            const ExtensionCallScope scope;
            for (const ExtendItem<Extend>* item : items) {
                const int32_t result = (item->extend->*method)(args...);
                if (m_operation.rolledBack) KIV_INFO(m_operation.rolledBack, what, result, item->dllName);
            }
        } catch (...) {
            KIV_ERROR(m_operation.rollbackThrew, m_refuser.item->dllName);
        }
    }

    /// After a refusal by offer(): who refused, and with what.
    const std::string& refusingLibrary() const { return m_refuser.item->dllName; }
    int refusingResult() const { return m_lastResult; }

private:
    /// Nothing when the extension does not declare the operation.
    std::optional<Turn> turnOf(int32_t loadOrder, const ExtendItem<Extend>& item) const {
        Turn turn{loadOrder, &item, {}};
        if (ExtendControl::getOperateInfo(item, m_operation.name, turn.func) == rc::kOk) return turn;
        KIV_TRACE(m_operation.undeclaredLevel, kKivModule, m_operation.undeclared, loadOrder);
        return std::nullopt;
    }

    int spawn(const Turn& turn, ExtendSubject subject, std::function<int32_t()> work) {
        if (m_operation.threadStarting) KIV_INFO(m_operation.threadStarting);
        if (m_threads.spawn({kThreadTexts<Extend>, static_cast<int32_t>(m_operation.task), subject.dn ? subject.dn : "",
                             turn.item->dllName, std::move(work)})) {
            return rc::kOk;
        }
        KIV_ERROR(m_operation.threadFailed);
        return rc::kFailed;
    }

    static CORBA::ULong objectsNamedIn(const ResultDescSeq& named) { return named.length(); }
    static CORBA::ULong objectsNamedIn(const auto& /*otherArgument*/) { return 0; }

    void traceResult(const Turn& turn, ExtendSubject subject, int result, CORBA::ULong objectsNamed) const {
        const auto trace = [&](const auto&... object) {
            KIV_INFO(m_operation.returned, object..., turn.loadOrder, result, turn.item->dllName, objectsNamed);
        };
        if (subject.label) {
            trace(subject.label, subject.dn);
        } else if (subject.dn) {
            trace(subject.dn);
        } else {
            trace();
        }
    }

    const ExtendOperation& m_operation;
    ExtendThreads& m_threads;
    const int32_t m_timeTag;
    std::map<std::string, std::string, std::less<>>& m_refusers;
    const ExtendList<Extend>& m_extensions = ExtendFactory::instance()->extensions<Extend>();

    std::vector<const ExtendItem<Extend>*> m_earlier;
    Turn m_refuser{};
    int m_lastResult = rc::kOk;
};

template <class Extend>
ExtendWalk<Extend> ExtendControl::walkOf(const ExtendOperation& operation) {
    return {operation, m_threads, m_timeTag, m_refusers};
}

}  // namespace Oxelkiv
