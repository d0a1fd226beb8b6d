#include "platform/os/RWMutex.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Oxelkiv {
namespace {

/// One entry for each hold that this thread has, nested ones included.
thread_local std::vector<const RWMutex*> t_holds;

bool isHeld(const RWMutex* mutex) {
    return std::ranges::find(t_holds, mutex) != t_holds.end();
}

void dropHold(const RWMutex* mutex) {
    t_holds.erase(std::ranges::find(t_holds, mutex));
}

}  // namespace

void RWMutex::lock() {
    if (isHeld(this)) throw std::logic_error("the thread already holds the lock that it wants for writing");
    t_holds.push_back(this);
    std::unique_lock lock(m_mutex);
    const uint64_t ticket = m_writersArrived++;
    m_changed.wait(lock, [&] { return m_writersDone == ticket && m_activeReaders == 0; });
}

void RWMutex::unlock() {
    dropHold(this);
    const std::lock_guard lock(m_mutex);
    ++m_writersDone;
    m_activeReaders = std::exchange(m_waitingReaders, 0);
    m_changed.notify_all();
}

void RWMutex::lock_shared() {
    const bool nested = isHeld(this);
    t_holds.push_back(this);
    if (nested) return;
    std::unique_lock lock(m_mutex);
    if (m_writersDone == m_writersArrived) {
        ++m_activeReaders;
        return;
    }
    ++m_waitingReaders;
    m_changed.wait(lock, [this, done = m_writersDone] { return m_writersDone != done; });
}

void RWMutex::unlock_shared() {
    dropHold(this);
    if (isHeld(this)) return;
    const std::lock_guard lock(m_mutex);
    if (--m_activeReaders == 0) m_changed.notify_all();
}

}  // namespace Oxelkiv
