#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/os/Clock.h"

namespace Oxelkiv {

/// The memory that the requests of the remote interface hold while their bodies come and while they are served,
/// counted before it is taken. A request holds room in one of two rooms at a time. The large room counts a large body
/// as it comes, and then the request by its weight, what serving it will hold, as weighed before its records are built.
/// The small room counts the smaller bodies by their length, so that they never wait behind a large request. A request
/// whose room does not fit waits, holding what it held, until another one gives room back. Not thread-safe: its owner
/// guards it.
class BodyRoom {
public:
    using Id = uint64_t;
    using TimePoint = Clock::TimePoint;
    enum class Kind { kLarge, kSmall };

    BodyRoom(size_t large, size_t small) : m_rooms{large, small} {}

    /// Has the request `id`, which began at `began`, hold `bytes` of the room of `kind` in place of what it held, more
    /// or less. False when they do not fit: it then waits for them, holding what it held, until `admit` hands them to
    /// it or it gives its room back.
    bool take(Id id, Kind kind, size_t bytes, TimePoint began);

    /// Gives back all that the request holds, and ends its wait.
    void give(Id id);

    /// Whether room has come free, or a request that holds room began to wait for more, since `admit` last ran.
    bool changed() const { return m_changed; }

    /// Hands each room on to the requests that wait for it, as long as they fit, in turn: those that hold room already
    /// first, since they hold up the others, then the one that began first. Gives those that now hold what they waited
    /// for, in that order.
    std::vector<Id> admit();

    /// When every request that holds large room waits for more, none of them can go on until one gives its room back:
    /// the one of them that began last.
    std::optional<Id> deadlocked() const;

private:
    struct Claim {
        Kind kind = Kind::kLarge;
        size_t held = 0;
        TimePoint began;
        bool waits = false;
        Kind wantedKind = Kind::kLarge;  ///< While it waits: the room that it waits for, and how much of it.
        size_t wanted = 0;
    };

    bool fits(const Claim& claim, Kind kind, size_t bytes) const;
    void hold(Claim& claim, Kind kind, size_t bytes);

    const size_t m_rooms[2];
    size_t m_used[2] = {};
    std::unordered_map<Id, Claim> m_claims;  ///< Of the requests that hold room or wait for it.
    bool m_changed = false;
};

}  // namespace Oxelkiv
