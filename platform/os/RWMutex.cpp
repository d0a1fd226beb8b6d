#include "platform/os/RWMutex.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Oxelkiv {
namespace {

/// What this thread holds of one lock.
struct Hold {
    const RWMutex* mutex;
    int reads;  ///< Nested ones included.
    bool writing;
};

/// A thread holds few locks at a time. A fixed array keeps the record cheap to reach: it needs neither construction
/// nor destruction, and a search of a few entries costs less than any index.
constexpr size_t kMostLocksHeld = 16;
thread_local struct {
    size_t count;
    std::array<Hold, kMostLocksHeld> holds;
} t_record;

Hold* findHold(const RWMutex* mutex) {
    auto& [count, holds] = t_record;
    for (size_t i = 0; i < count; ++i) {
        if (holds[i].mutex == mutex) return &holds[i];
    }
    return nullptr;
}

Hold& addHold(const RWMutex* mutex) {
    auto& [count, holds] = t_record;
    if (count == kMostLocksHeld) throw std::logic_error("the thread holds too many readers/writer locks");
    return holds[count++] = {mutex, 0, false};
}

/// Forgets the lock when this thread holds it no more; gives whether it still does.
bool keepOrDrop(Hold& hold) {
    if (hold.reads > 0 || hold.writing) return true;
    auto& [count, holds] = t_record;
    hold = holds[--count];
    return false;
}

/// A thread that went on reading after its write hold ended would read uncounted while writers enter; no caller can
/// recover from that, so the process ends where it happened.
[[noreturn]] void endForReadUnderEndedWrite() {
    std::fputs("RWMutex: the thread ends its write hold while it still reads under it\n", stderr);
    std::abort();
}

/// Readers let in beside a writer would go on reading after it ended, uncounted.
[[noreturn]] void endWithReadersAdmitted() {
    std::fputs("RWMutex: the writer ends its hold while it lets readers in\n", stderr);
    std::abort();
}

}  // namespace

bool RWMutex::isHeld() const {
    return findHold(this) != nullptr;
}

bool RWMutex::isHeldForWriting() const {
    const Hold* hold = findHold(this);
    return hold && hold->writing;
}

void RWMutex::wakeNextWriter() {
    if (m_writersDone != m_writersArrived && m_activeReaders == 0)
        m_writerMayGo[m_writersDone % kWriterTurns].notify_all();
}

void RWMutex::lock() {
    if (isHeld()) throw std::logic_error("the thread already holds the lock that it wants for writing");
    addHold(this).writing = true;
    std::unique_lock lock(m_mutex);
    const uint64_t ticket = m_writersArrived++;
    const auto mayGo = [&] { return m_writersDone == ticket && m_activeReaders == 0; };
    for (;;) {
        m_writerMayGo[ticket % kWriterTurns].wait(lock, [&] { return mayGo() || m_earlyTicket == ticket; });
        if (mayGo()) return;
        m_earlyTicket = kNoTicket;
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kEagerWait;
        while (m_writersDoneSeen.load(std::memory_order_acquire) != ticket && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        lock.lock();
    }
}

void RWMutex::unlock() {
    Hold& hold = *findHold(this);
    if (hold.reads > 0) endForReadUnderEndedWrite();
    hold.writing = false;
    keepOrDrop(hold);
    const std::lock_guard lock(m_mutex);
    if (m_admitting) endWithReadersAdmitted();
    m_writersDoneSeen.store(++m_writersDone, std::memory_order_release);
    m_activeReaders = std::exchange(m_waitingReaders, 0);
    if (m_activeReaders > 0) m_readersMayGo.notify_all();
    wakeNextWriter();
}

void RWMutex::wakeNextWriterEarly() {
    if (!isHeldForWriting()) throw std::logic_error("only the writer that holds the lock can wake the next one");
    const std::lock_guard lock(m_mutex);
    const uint64_t next = m_writersDone + 1;
    if (next >= m_writersArrived) return;
    m_earlyTicket = next;
    m_writerMayGo[next % kWriterTurns].notify_all();
}

void RWMutex::admitReaders() {
    if (!isHeldForWriting()) throw std::logic_error("only the writer that holds the lock can let readers in");
    const std::lock_guard lock(m_mutex);
    m_admitting = true;
    ++m_admissions;
    m_activeReaders += std::exchange(m_waitingReaders, 0);
    m_readersMayGo.notify_all();
}

void RWMutex::excludeReaders() {
    if (!isHeldForWriting()) throw std::logic_error("only the writer that holds the lock can shut readers out");
    std::unique_lock lock(m_mutex);
    m_admitting = false;
    // The turn is still this writer's, so the last reader to go wakes it.
    m_writerMayGo[m_writersDone % kWriterTurns].wait(lock, [this] { return m_activeReaders == 0; });
}

void RWMutex::lock_shared() {
    Hold* hold = findHold(this);
    const bool nested = hold != nullptr;
    ++(nested ? *hold : addHold(this)).reads;
    if (nested) return;
    std::unique_lock lock(m_mutex);
    if (m_writersDone == m_writersArrived || m_admitting) {
        ++m_activeReaders;
        return;
    }
    // Counted among the active readers by whoever lets it go.
    ++m_waitingReaders;
    m_readersMayGo.wait(lock, [this, done = m_writersDone, admissions = m_admissions] {
        return m_writersDone != done || m_admissions != admissions;
    });
}

void RWMutex::unlock_shared() {
    Hold& hold = *findHold(this);
    --hold.reads;
    if (keepOrDrop(hold)) return;
    const std::lock_guard lock(m_mutex);
    --m_activeReaders;
    wakeNextWriter();
}

}  // namespace Oxelkiv
