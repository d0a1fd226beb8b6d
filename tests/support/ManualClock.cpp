#include "tests/support/ManualClock.h"

namespace Oxelkiv::test {

ManualClock::ManualClock(std::time_t wallTime) : m_wallStart(wallTime) {
    install(this);
}

ManualClock::~ManualClock() {
    install(nullptr);
}

void ManualClock::advance(Duration duration) {
    const std::lock_guard lock(m_mutex);
    m_now += duration;
    m_changed.notify_all();
}

void ManualClock::skipSleepsUpTo(Duration duration) {
    const std::lock_guard lock(m_mutex);
    m_skipped = duration;
}

void ManualClock::waitForSleepers(size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return static_cast<size_t>(std::distance(m_deadlines.upper_bound(m_now), m_deadlines.end())) >= count;
    });
}

Clock::TimePoint ManualClock::now() {
    const std::lock_guard lock(m_mutex);
    return m_now;
}

std::time_t ManualClock::wallTime() {
    return m_wallStart + std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

bool ManualClock::sleepUntil(TimePoint deadline, const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    if (deadline - m_now > m_skipped) {
        const auto entry = m_deadlines.insert(deadline);
        m_changed.notify_all();
        m_changed.wait(lock, stop, [&] { return m_now >= deadline; });
        m_deadlines.erase(entry);
    }
    return !stop.stop_requested();
}

}  // namespace Oxelkiv::test
