#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace Oxelkiv {

/// Threads that end in their own time. Each one that ends joins the one that ended before it, so they do not pile
/// up however long the group lives. Thread-safe.
class ThreadGroup {
public:
    ~ThreadGroup() { wait(); }

    /// False when no thread can be started. An exception that leaves `work` is traced.
    bool spawn(std::function<void()> work);

    /// Waits until no thread of the group is left. Not for the threads themselves.
    void wait();

private:
    void retire(std::list<std::thread>::iterator self);

    std::mutex m_mutex;
    std::condition_variable m_threadEnded;
    std::list<std::thread> m_running;
    std::thread m_lastEnded;
};

}  // namespace Oxelkiv
