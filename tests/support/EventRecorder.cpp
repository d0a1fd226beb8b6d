#include "tests/support/EventRecorder.h"

#include <algorithm>
#include <chrono>

#include "platform/util/Text.h"

namespace Oxelkiv::test {

std::vector<KIVEvent> EventRecorder::take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

std::vector<std::string> EventRecorder::takeKinds() {
    std::vector<std::string> kinds;
    for (const KIVEvent& event : take()) kinds.push_back(formatText("%d/%d", event.getClassID(), event.getActID()));
    return kinds;
}

std::vector<KIVEvent> EventRecorder::takeUntil(const std::function<bool(const KIVEvent&)>& last) {
    std::unique_lock lock(m_mutex);
    if (!m_recorded.wait_for(lock, std::chrono::minutes(1), [&] { return std::ranges::any_of(m_events, last); })) {
        throw std::runtime_error("the awaited event did not come");
    }
    const auto end = std::ranges::find_if(m_events, last) + 1;
    std::vector<KIVEvent> taken(m_events.begin(), end);
    m_events.erase(m_events.begin(), end);
    return taken;
}

void EventRecorder::answerWith(EventSubscription::Handler answer) {
    const std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

int EventRecorder::record(const KIVEvent& event) {
    std::unique_lock lock(m_mutex);
    m_events.push_back(event);
    m_recorded.notify_all();
    const EventSubscription::Handler answer = m_answer;
    lock.unlock();
    return answer ? answer(event) : 0;
}

}  // namespace Oxelkiv::test
