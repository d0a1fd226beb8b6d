#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/event/EventChannel.h"

namespace Oxelkiv {

/// The events of one subscriber, from the moment of construction, as JSON lines. A push only queues the event; the
/// subscriber's own thread turns it into text.
class EventStream {
public:
    /// A subscriber with more events than this waiting has fallen too far behind: its stream ends.
    static constexpr size_t kMaxBacklog = 10000;

    /// The next line; "" when none came in time; nothing once the stream has ended.
    std::optional<std::string> next(std::chrono::milliseconds patience);

    /// Ends the stream after the events that are waiting.
    void close();

    /// An event as its JSON line.
    static std::string lineOf(const KIVEvent& event);

private:
    void queue(const KIVEvent& event);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<KIVEvent> m_backlog;
    bool m_closed = false;
    EventSubscription m_subscription{[this](const KIVEvent& event) {
        queue(event);
        return 0;
    }};
};

}  // namespace Oxelkiv
