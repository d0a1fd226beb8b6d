/*
 * Books each request's bytes as a claim against one of two rooms. `take` books at once or marks
 * the claim as waiting, and `admit` books waiting claims later; both go through `hold`, which with
 * `give` keeps each room's total equal to the sum of its claims.
 */
#include "host/remote/BodyRoom.h"

#include <algorithm>
#include <utility>

namespace Oxelkiv {

bool BodyRoom::take(Id id, Kind kind, size_t bytes, TimePoint began) {
    Claim& claim = m_claims[id];
    claim.began = began;
    if (fits(claim, kind, bytes)) {
        hold(claim, kind, bytes);
        return true;
    }
    claim.waits = true;
    claim.wantedKind = kind;
    claim.wanted = bytes;
    // One that holds room and waits for more may wait for another such one.
    if (claim.held > 0) m_changed = true;
    return false;
}

void BodyRoom::give(Id id) {
    const auto found = m_claims.find(id);
    if (found == m_claims.end()) return;
    const Claim& claim = found->second;
    if (claim.held > 0) {
        m_used[size_t(claim.kind)] -= claim.held;
        m_changed = true;
    }
    m_claims.erase(found);
}

std::vector<BodyRoom::Id> BodyRoom::admit() {
    // Cleared first, since a claim that `hold` moves to the other room below frees space and must
    // call for another pass.
    m_changed = false;
    std::vector<std::pair<Id, Claim*>> waiting;
    for (auto& [id, claim] : m_claims) {
        if (claim.waits) waiting.emplace_back(id, &claim);
    }
    // False sorts before true, so claims that hold room lead.
    std::ranges::sort(waiting, {},
                      [](const auto& each) { return std::pair(each.second->held == 0, each.second->began); });
    std::vector<Id> admitted;
    bool full[2] = {};
    for (const auto& [id, claim] : waiting) {
        bool& roomFull = full[size_t(claim->wantedKind)];
        if (roomFull) continue;
        if (!fits(*claim, claim->wantedKind, claim->wanted)) {
            // None that waits behind it overtakes it.
            roomFull = true;
            continue;
        }
        hold(*claim, claim->wantedKind, claim->wanted);
        admitted.push_back(id);
    }
    return admitted;
}

std::optional<BodyRoom::Id> BodyRoom::deadlocked() const {
    std::optional<std::pair<Id, TimePoint>> newest;
    for (const auto& [id, claim] : m_claims) {
        if (claim.kind != Kind::kLarge || claim.held == 0) continue;
        // One that holds large room without waiting can still give it back, so there is no
        // deadlock.
        if (!claim.waits) return std::nullopt;
        if (!newest || claim.began > newest->second) newest = std::pair(id, claim.began);
    }
    if (!newest) return std::nullopt;
    return newest->first;
}

bool BodyRoom::fits(const Claim& claim, Kind kind, size_t bytes) const {
    // Its own bytes in that room are replaced, not added to: with 90 of 100 used, 40 of them its
    // own, it may grow to 50.
    const size_t used = m_used[size_t(kind)] - (claim.kind == kind ? claim.held : 0);
    return used + bytes <= m_rooms[size_t(kind)];
}

void BodyRoom::hold(Claim& claim, Kind kind, size_t bytes) {
    // What it held in the other room, or beyond what it now holds, goes to those that wait.
    if (claim.kind != kind ? claim.held > 0 : claim.held > bytes) m_changed = true;
    // Subtracted under the old kind, so this must come before the kind is overwritten.
    m_used[size_t(claim.kind)] -= claim.held;
    m_used[size_t(kind)] += bytes;
    claim.kind = kind;
    claim.held = bytes;
    claim.waits = false;
}

}  // namespace Oxelkiv
