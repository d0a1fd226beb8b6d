#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace Oxelkiv {

/// The room in bytes that the answers being written have together. An answer holds room while it goes out, and one
/// that must wait for room gets it in the order in which it began to wait: none overtakes those that wait before it,
/// whatever it asks for. Not thread-safe: its owner guards it.
class AnswerRoom {
public:
    /// Names what holds room or waits for it, such as a connection.
    using Holder = uint64_t;

    explicit AnswerRoom(size_t room) : m_room(room) {}

    /// Whether `bytes` may be taken now: they are free, and none waits before.
    bool fits(size_t bytes) const { return m_waiting.empty() && m_used + bytes <= m_room; }

    /// What `holder` holds becomes `bytes`, even beyond the room.
    void hold(Holder holder, size_t bytes);

    /// In place of what it holds, `holder` takes `wanted` bytes, or all of the room when it wants more, now when they
    /// fit; otherwise it waits in line, and false.
    bool ask(Holder holder, size_t wanted);

    /// `holder` gives back what it holds and leaves the line. True when that freed some while others wait, who may fit
    /// now.
    bool release(Holder holder);

    /// Those that waited and now hold what they asked for, the one that waited longest first. The first that does not
    /// fit stops the line.
    std::vector<Holder> grant();

    size_t held(Holder holder) const;
    bool waits() const { return !m_waiting.empty(); }

private:
    struct Waiting {
        Holder holder;
        size_t wanted;
    };

    void take(Holder holder, size_t bytes);

    const size_t m_room;
    size_t m_used = 0;
    std::unordered_map<Holder, size_t> m_held;  ///< Only those that hold some.
    std::deque<Waiting> m_waiting;              ///< The one that has waited longest first.
};

}  // namespace Oxelkiv
