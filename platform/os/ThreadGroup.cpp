#include "platform/os/ThreadGroup.h"

#include <system_error>
#include <utility>

#include "platform/trace/Trace.h"

namespace Oxelkiv {

bool ThreadGroup::spawn(std::function<void()> work) {
    const std::lock_guard lock(m_mutex);
    const auto self = m_running.emplace(m_running.end());
    try {
        *self = std::thread([this, self, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                KIV_ERROR("ThreadGroup::spawn>> !!!Unexpected exception!!!");
            }
            retire(self);
        });
        return true;
    } catch (const std::system_error&) {
        m_running.erase(self);
        return false;
    }
}

void ThreadGroup::retire(std::list<std::thread>::iterator self) {
    std::unique_lock lock(m_mutex);
    std::thread previous = std::exchange(m_lastEnded, std::move(*self));
    m_running.erase(self);
    m_threadEnded.notify_all();
    lock.unlock();
    if (previous.joinable()) previous.join();
}

void ThreadGroup::wait() {
    std::unique_lock lock(m_mutex);
    m_threadEnded.wait(lock, [this] { return m_running.empty(); });
    std::thread last = std::move(m_lastEnded);
    lock.unlock();
    if (last.joinable()) last.join();
}

}  // namespace Oxelkiv
