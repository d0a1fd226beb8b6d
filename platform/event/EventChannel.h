#pragma once

#include <functional>

#include "platform/event/KIVEvent.h"

namespace Oxelkiv {

/// Receives every event that is pushed in this process while the object lives. All subscribers see the same order.
class EventSubscription {
public:
    /// Returns 0 to accept the event. Runs on the pushing thread, under the service's locks and the channel's: it only
    /// queues a copy, and neither pushes nor starts or ends a subscription.
    using Handler = std::function<int(const KIVEvent&)>;

    explicit EventSubscription(Handler handler);
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    /// Waits for a push that is under way.
    ~EventSubscription();

private:
    Handler m_handler;
};

/// A supplier's end of the process-wide event channel. Safe to use from any thread.
class EventSupplierProxy {
public:
    /// Hands the event to every subscriber. Returns 0, or the first refusal; a subscriber's exception passes through.
    int doPushEvent(KIVEvent& event) const;
};

}  // namespace Oxelkiv
