/*
 * Keeps the process-wide list of handlers and runs them on the pushing thread in order of
 * subscription. One mutex covers a whole push, so no handler can be destroyed while it may still
 * be called.
 */
#include "platform/event/EventChannel.h"

#include <mutex>
#include <vector>

namespace Oxelkiv {

namespace {

std::mutex g_channelMutex;
std::vector<const EventSubscription::Handler*> g_handlers;

}  // namespace

EventSubscription::EventSubscription(Handler handler) : m_handler(std::move(handler)) {
    const std::lock_guard lock(g_channelMutex);
    g_handlers.push_back(&m_handler);
}

EventSubscription::~EventSubscription() {
    const std::lock_guard lock(g_channelMutex);
    std::erase(g_handlers, &m_handler);
}

int EventSupplierProxy::doPushEvent(KIVEvent& event) const {
    const std::lock_guard lock(g_channelMutex);
    int result = 0;
    for (const EventSubscription::Handler* handler : g_handlers) {
        // Only the first pass runs the source; the later ones find it already cleared.
        event.buildData();
        const int answer = (*handler)(event);
        // Answers 0, 5, 7 give 5, and the third handler still runs.
        result = result != 0 ? result : answer;
    }
    return result;
}

}  // namespace Oxelkiv
