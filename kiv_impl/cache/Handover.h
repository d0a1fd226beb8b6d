#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace Oxelkiv {

/// Passes items in chunks from the threads that give them, each through a `Giver` of its own, to the one that takes
/// them, the items of each giver in their order, and the emptied chunks back for reuse. A giver waits while
/// `kWaitingChunks` chunks are waiting, so that the items in between stay few, and closes, saying whether all of its
/// items came. Should the taking side leave early, it abandons the rest, and what the givers give after is dropped.
/// Thread-safe; each giver is used by one thread.
template <class Item>
class Handover {
public:
    using Chunk = std::vector<Item>;

    /// A giver passes its items on once it has this many, and the rest when it closes.
    static constexpr size_t kChunk = 1024;
    static constexpr size_t kWaitingChunks = 8;

    explicit Handover(int givers = 1) : m_openGivers(givers) {}

    class Giver {
    public:
        explicit Giver(Handover& handover) : m_handover(handover) {}
        Giver(const Giver&) = delete;
        Giver& operator=(const Giver&) = delete;

        void give(Item item) {
            if (m_filling.capacity() == 0) m_filling.reserve(kChunk);
            m_filling.push_back(std::move(item));
            if (m_filling.size() == kChunk) m_handover.pass(m_filling);
        }
        /// Passes the rest on; once, as the giver's last call.
        void close(bool complete) {
            m_handover.pass(m_filling);
            m_handover.closeOne(complete);
        }

    private:
        Handover& m_handover;
        Chunk m_filling;
    };

    /// Waits for the next chunk, in place of the one taken before; false once every giver has closed and every chunk
    /// has been taken.
    bool take(Chunk& chunk) {
        chunk.clear();
        std::unique_lock lock(m_mutex);
        if (chunk.capacity() != 0) m_emptied.push_back(std::move(chunk));
        m_changed.wait(lock, [this] { return !m_chunks.empty() || m_openGivers == 0; });
        if (m_chunks.empty()) return false;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_changed.notify_all();
        return true;
    }
    /// Once `take` gave false: whether every giver gave all of its items.
    bool complete() const {
        const std::lock_guard lock(m_mutex);
        return m_complete;
    }
    /// Drops what waits and all that comes after, so that no giver waits for room any more.
    void abandon() {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_chunks.clear();
        m_changed.notify_all();
    }

private:
    /// Passes a giver's filled chunk on and gives it an emptied one, if there is one.
    void pass(Chunk& filling) {
        if (filling.empty()) return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_chunks.size() < kWaitingChunks || m_abandoned; });
        if (m_abandoned) {
            filling.clear();
            return;
        }
        m_chunks.push_back(std::move(filling));
        m_changed.notify_all();
        filling = {};
        if (!m_emptied.empty()) {
            filling = std::move(m_emptied.back());
            m_emptied.pop_back();
        }
    }
    void closeOne(bool complete) {
        const std::lock_guard lock(m_mutex);
        --m_openGivers;
        m_complete = m_complete && complete;
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
    std::vector<Chunk> m_emptied;
    int m_openGivers;
    bool m_complete = true;
    bool m_abandoned = false;
};

}  // namespace Oxelkiv
