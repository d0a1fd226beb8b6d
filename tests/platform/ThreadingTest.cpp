/*
 * Checks RWMutex under contention and TimerTask under a clock that the test moves by hand. The
 * mutex tests cover nested holds, the turns of readers and writers, a writer that lets readers in
 * for a while, and misuse. Misuse throws std::logic_error where the caller can still be told, and
 * ends the process where a hold is released in a state that cannot be put right. Short sleeps give
 * other threads time to queue up, while flags and counters carry the checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "platform/os/RWMutex.h"
#include "platform/os/TimerTask.h"
#include "tests/support/ManualClock.h"

namespace Oxelkiv {
namespace {

using namespace std::chrono_literals;

TEST(RWMutex, AStreamOfNestedReadsNeitherStarvesNorSeesAWriter) {
    RWMutex mutex;
    int first = 0;
    int second = 0;
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const std::shared_lock outer(mutex);
                std::this_thread::yield();
                // A writer may be waiting by now. If it held up this inner read, the reader would
                // wait for the writer and the writer for the outer hold, and neither would go on.
                const std::shared_lock inner(mutex);
                ASSERT_EQ(first, second);
            }
        });
    }
    const auto write = [&] {
        for (int i = 0; i < 100; ++i) {
            const std::unique_lock lock(mutex);
            // The two plain counters differ between these steps, so a reader let in beside the
            // writer could see them unequal.
            ++first;
            ++second;
        }
    };
    // Two writers of 100 rounds each give the 200 expected below, and they must get there although
    // four readers never stop asking.
    std::jthread otherWriter(write);
    write();
    otherWriter.join();
    EXPECT_EQ(second, 200);
}

TEST(RWMutex, AHolderMayReadButNotWriteAgain) {
    RWMutex mutex;
    const std::unique_lock lock(mutex);
    { const std::shared_lock nested(mutex); }
    // Waiting here would mean that the thread waits for itself, so the second write hold is
    // refused with an exception.
    EXPECT_THROW(mutex.lock(), std::logic_error);
}

TEST(RWMutexDeathTest, AWriteHoldThatEndsUnderANestedReadEndsTheProcess) {
    EXPECT_DEATH(
        {
            RWMutex mutex;
            mutex.lock();
            mutex.lock_shared();
            mutex.unlock();
        },
        "ends its write hold while it still reads under it\n");
}

// One reader and one writer queue behind the write hold. admitReaders lets in the waiting reader
// and a newcomer, so `inside` reaches 2. excludeReaders returns only when both have left, and the
// queued writer must still be waiting then, because the first hold has not ended.
TEST(RWMutex, AWriterThatLetsReadersInGoesOnOnlyOnceTheyHaveGoneAndBeforeTheNextWriter) {
    RWMutex mutex;
    std::atomic<int> inside = 0;
    std::atomic<bool> leave = false;
    const auto read = [&] {
        const std::shared_lock lock(mutex);
        ++inside;
        while (!leave) std::this_thread::yield();
        --inside;
    };
    std::unique_lock write(mutex);
    std::jthread waiting(read);
    std::atomic<bool> nextWrote = false;
    std::jthread nextWriter([&] {
        const std::unique_lock lock(mutex);
        EXPECT_EQ(inside, 0);
        nextWrote = true;
    });
    // Time for both threads to queue up. If one comes later the checks still hold, and only the
    // contention is weaker.
    std::this_thread::sleep_for(10ms);
    mutex.admitReaders();
    std::jthread coming(read);
    while (inside < 2) std::this_thread::yield();
    // Has to come before excludeReaders, which waits for readers that stay until this flag is set.
    leave = true;
    mutex.excludeReaders();
    EXPECT_EQ(inside, 0);
    EXPECT_FALSE(nextWrote);
    write.unlock();
    nextWriter.join();
    EXPECT_TRUE(nextWrote);
}

// The writer woken early looks out for its turn past the time that it spins, and takes it neither sooner nor before
// the readers that waited.
TEST(RWMutex, AWriterWokenEarlyGoesWhenItsTurnComesAndNotBefore) {
    RWMutex mutex;
    std::atomic<int> order = 0;
    std::atomic<int> readAt = 0;
    std::atomic<int> wroteAt = 0;
    std::unique_lock write(mutex);
    // No writer waits yet, and the call must simply do nothing.
    EXPECT_NO_THROW(mutex.wakeNextWriterEarly());
    std::jthread next([&] {
        const std::unique_lock lock(mutex);
        wroteAt = ++order;
    });
    std::this_thread::sleep_for(10ms);
    // The writer is now awake while the lock is still held. It has to keep waiting, through the
    // second sleep as well, until the unlock.
    mutex.wakeNextWriterEarly();
    std::jthread reader([&] {
        const std::shared_lock lock(mutex);
        readAt = ++order;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(order, 0);
    write.unlock();
    next.join();
    reader.join();
    // The reader asked after the writer and still goes first, as both waited for the same write
    // hold to end.
    EXPECT_EQ(readAt, 1);
    EXPECT_EQ(wroteAt, 2);
    // The caller no longer holds the lock for writing, and only such a holder may wake the next
    // writer.
    EXPECT_THROW(mutex.wakeNextWriterEarly(), std::logic_error);
}

TEST(RWMutexDeathTest, OnlyTheWriterLetsReadersInAndItMayNotEndItsHoldWhileTheyMayCome) {
    RWMutex mutex;
    EXPECT_THROW(mutex.admitReaders(), std::logic_error);
    {
        const std::shared_lock read(mutex);
        EXPECT_THROW(mutex.excludeReaders(), std::logic_error);
    }
    // The block runs in a child process, so the mutex of the test itself is left unlocked.
    EXPECT_DEATH(
        {
            mutex.lock();
            mutex.admitReaders();
            mutex.unlock();
        },
        "ends its hold while it lets readers in\n");
}

TEST(RWMutex, EachThreadKnowsItsOwnHolds) {
    RWMutex mutex;
    using Holds = std::pair<bool, bool>;  // either way, for writing
    const auto holds = [&] { return Holds{mutex.isHeld(), mutex.isHeldForWriting()}; };
    const Holds none{false, false};
    const Holds reading{true, false};
    const Holds writing{true, true};
    EXPECT_EQ(holds(), none);
    {
        const std::unique_lock write(mutex);
        EXPECT_EQ(holds(), writing);
        // The thread is a temporary and is joined at the end of the statement, so its check runs
        // while this thread still holds the lock.
        std::jthread([&] { EXPECT_EQ(holds(), none); });
        std::shared_lock nested(mutex);
        // A read nested under a write hold does not hide that the thread is writing.
        EXPECT_EQ(holds(), writing);
        nested.unlock();
        EXPECT_EQ(holds(), writing);
    }
    EXPECT_EQ(holds(), none);
    std::shared_lock outer(mutex);
    std::shared_lock inner(mutex);
    // The holds are counted and not matched to their guards: the outer one goes first, and the
    // thread still reads under the inner one.
    outer.unlock();
    EXPECT_EQ(holds(), reading);
    std::jthread([&] { EXPECT_EQ(holds(), none); });
    inner.unlock();
    EXPECT_EQ(holds(), none);
}

// The clock stands at 9 s, 10 s, 69 s, 70 s and 670 s after the steps. With a delay of 10 s and a
// period of 60 s the task fires at 10 s and 70 s, and the last step passes ten periods but adds a
// single firing. Each firing throws, which must not stop the later ones.
TEST(TimerTask, FiresOncePerPeriodWithoutMakingUpForMissedOnes) {
    test::ManualClock clock;
    std::atomic<int> fired = 0;
    TimerTask task;
    task.start(10s, 60s, [&] {
        ++fired;
        throw std::runtime_error("does not end the timer");
    });
    for (const auto& [step, expected] : {std::pair{9s, 0}, {1s, 1}, {59s, 1}, {1s, 2}, {600s, 3}}) {
        clock.advance(step);
        // Waits until the timer sleeps again, so that a firing caused by the step is over before
        // it is counted.
        clock.waitForSleepers(1);
        EXPECT_EQ(fired, expected);
    }
}

}  // namespace
}  // namespace Oxelkiv
