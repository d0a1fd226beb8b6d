/*
 * Builds events, stamps them and pushes them through the supplier proxy. The typed send operations
 * meet in send, which fills in the event and passes it to sendKIVEvent; there the change timer may
 * advance before the push. Failures of the push come back as result codes, and each push is traced
 * with a text made from the class and action numbers.
 */
#include "kiv_impl/core/EventMgr.h"

#include <span>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

// Both lists start at number 1. Those who search the trace rely on "UPGRATE".
constexpr const char* kClassTexts[] = {"NE",      "SN",      "LNK",  "MT",         "DEVMT", "NEGP",
                                       "DEVSNMP", "DFTSNMP", "DISC", "KIVSERVICE", "CMD"};
constexpr const char* kActionTexts[] = {"CREATE", "DELETE", "UPDATE",     "PRI",         "SEC",       "FEATURE",
                                        "TYPE",   "MOVE",   "UPGRATE",    "BATCHUPDATE", "DISC_PLAN", "DISC_RESULT",
                                        "DISC",   "START",  "CMD_RESULT", "AUTO_CREATE"};

std::string textOf(std::span<const char* const> texts, int number) {
    // Number 5 is at index 4. Numbers beyond a list, such as action 17 or the phases from 101 on,
    // give an empty text, so class 1 with action 101 reads "NE_".
    return number >= 1 && number <= std::ssize(texts) ? texts[static_cast<size_t>(number - 1)] : "";
}

// Turns an exception from the channel into a result code, so that a failed push does not unwind
// the caller's change.
int push(const EventSupplierProxy& proxy, KIVEvent& event) {
    try {
        if (const int refusal = proxy.doPushEvent(event); refusal != 0) {
            KIV_ERROR("EventMgr::sendKIVEvent>>send kiv event fail,retcode=%ld", refusal);
            return rc::kFailed;
        }
        return rc::kOk;
    } catch (...) {
        KIV_ERROR("EventMgr::sendKIVEvent>>doPushEvent fail, catch the exception");
        return rc::kException;
    }
}

}  // namespace

bool EventMgr::InitSupplierPorxy() {
    const FuncTrace trace("EventMgr::InitSupplierPorxy");
    // sendKIVEvent uses the proxy without testing it, so this must have run before the first event
    // is sent.
    m_proxy = std::make_unique<EventSupplierProxy>();
    return true;
}

int EventMgr::sendKIVEvent(KIVEvent& event, bool advance) {
    const FuncTrace trace("EventMgr::sendKIVEvent");
    const EventMgr* sender = getInstance();
    if (sender == nullptr) {
        KIV_ERROR("EventMgr::sendKIVEvent>>no event sender, ClassID:%ld, ActID:%ld", event.getClassID(),
                  event.getActID());
        return rc::kFailed;
    }
    event.setPartition(0);
    event.setSourceClass("KIVServer");
    // The event already carries its time tag, so advancing the timer affects later changes and not
    // this event.
    if (advance && event.getTimeTag() != kNoTimeTag) {
        KIVUtils::increaseTimer();
    }
    const int result = push(*sender->m_proxy, event);
    KIV_INFO(
        "EventMgr::sendKIVEvent>>send kiv event success, ClassID:%ld, ActID:%ld, Description:%s, timer:%ld, "
        "retcode=%ld",
        event.getClassID(), event.getActID(), getEventDesc(event.getClassID(), event.getActID()), event.getTimeTag(),
        result);
    return result;
}

int EventMgr::send(EventClass eventClass, EventAction action, int32_t timeTag, int32_t policy, bool advance,
                   KIVEvent::DataSource data, Sent* sent, const Sent& repeated) {
    KIVEvent event;
    event.setClassID(static_cast<int16_t>(eventClass));
    event.setActID(static_cast<int16_t>(action));
    event.setTimeTag(timeTag);
    if (policy != kNoPolicy) {
        event.setPolicy(policy);
    }
    // A payload to repeat takes precedence, and `data` then goes unused.
    if (repeated) {
        event.shareData(repeated);
    } else {
        event.setData(std::move(data));
    }
    const int result = sendKIVEvent(event, advance);
    // Handed over whatever the result, so a later event can repeat the payload even after a failed
    // push.
    if (sent != nullptr) *sent = event.sharedData();
    return result;
}

std::string EventMgr::getEventDesc(int classID, int actID) {
    return textOf(kClassTexts, classID) + '_' + textOf(kActionTexts, actID);
}

}  // namespace Oxelkiv
