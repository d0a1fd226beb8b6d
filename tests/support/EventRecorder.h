#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv_impl/core/Conversion.h"
#include "platform/event/EventChannel.h"

namespace Oxelkiv::test {

/// Keeps every event that is pushed while it lives, and can make pushes fail.
class EventRecorder {
public:
    /// The events since the last call.
    std::vector<KIVEvent> take();

    /// The same as "class/action" texts: {"1/101", "1/1"}.
    std::vector<std::string> takeKinds();

    /// For events of other threads: takes the events up to and including the first that `last` accepts. Throws when
    /// none has come after a minute.
    std::vector<KIVEvent> takeUntil(const std::function<bool(const KIVEvent&)>& last);

    /// Runs on the pushing thread after each event is recorded. A result other than 0 refuses the push, and an
    /// exception goes to the sender.
    void answerWith(EventSubscription::Handler answer);
    void refusePushes() {
        answerWith([](const KIVEvent&) { return 7; });
    }

private:
    int record(const KIVEvent& event);

    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::vector<KIVEvent> m_events;
    EventSubscription::Handler m_answer;
    EventSubscription m_subscription{[this](const KIVEvent& event) { return record(event); }};
};

/// The event's payload, which lives as long as the event. Throws when it is of another type.
template <class Payload>
const Payload& payloadOf(const KIVEvent& event) {
    const Payload* payload = nullptr;
    if (!event.getData() || !(*event.getData() >>= payload)) throw std::runtime_error("the event has no such payload");
    return *payload;
}

}  // namespace Oxelkiv::test
