#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace Oxelkiv {

/// A readers/writer lock for `std::unique_lock` and `std::shared_lock` that starves neither side: writers go in the
/// order of their arrival, and the readers that waited for one writer go before the next. An end of a hold wakes only
/// those that may go on then: the waiting readers, or the writer whose turn it is, so that a lock that many writers
/// wait for is handed on at once.
///
/// A thread that holds the lock either way may take it again for reading. Taking it for writing then would never
/// end, so that throws `std::logic_error`. Ending the write hold before the reads taken under it ends the process.
///
/// Each thread keeps a record of its own holds of each lock, so the lock can tell whether this thread holds it. A
/// thread may hold 16 of these locks at a time; taking one more throws `std::logic_error`.
class RWMutex {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

    /// While the writer that holds the lock waits for something else, it may let readers in beside it, those that wait
    /// and those that come, ahead of the writers that wait; it must not use what the lock guards until it has shut
    /// them out again, which waits until the last has gone. For the thread that holds the lock for writing.
    void admitReaders();
    void excludeReaders();

    /// While the writer that holds the lock waits for something else, it may wake the writer whose turn is next, which
    /// then looks out for the lock for up to `kEagerWait` without sleeping, so that the lock passes to it without a
    /// wake-up. For the thread that holds the lock for writing; nothing when no writer waits.
    void wakeNextWriterEarly();

    /// Whether this thread holds the lock, for reading or for writing.
    bool isHeld() const;
    /// Whether this thread holds the lock for writing, also when it has taken it for reading again since.
    bool isHeldForWriting() const;

private:
    /// Writers wait on the condition of their arrival's number modulo this, so that few ever share one.
    static constexpr size_t kWriterTurns = 64;

    /// How long a writer woken early looks out for its turn before it sleeps again.
    static constexpr std::chrono::microseconds kEagerWait{2000};
    static constexpr uint64_t kNoTicket = UINT64_MAX;

    /// Wakes the writer whose turn it is, if one waits and no reader holds the lock; under `m_mutex`.
    void wakeNextWriter();

    std::mutex m_mutex;
    std::condition_variable m_readersMayGo;
    std::array<std::condition_variable, kWriterTurns> m_writerMayGo;
    uint64_t m_writersArrived = 0;
    uint64_t m_writersDone = 0;
    /// `m_writersDone`, for a writer that looks out for its turn without the mutex.
    std::atomic<uint64_t> m_writersDoneSeen = 0;
    /// The writer that has been woken early, until it wakes.
    uint64_t m_earlyTicket = kNoTicket;
    int m_activeReaders = 0;
    int m_waitingReaders = 0;
    /// The writer that holds the lock lets readers in; how often one has begun to, which lets the readers go that
    /// waited before.
    bool m_admitting = false;
    uint64_t m_admissions = 0;
};

}  // namespace Oxelkiv
