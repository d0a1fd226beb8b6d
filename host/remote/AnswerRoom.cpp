/*
 * Counts bytes per holder and in total, both changed together; a request that does not fit queues
 * in `ask` until `grant` reaches it.
 */
#include "host/remote/AnswerRoom.h"

#include <algorithm>

namespace Oxelkiv {

void AnswerRoom::hold(Holder holder, size_t bytes) {
    const auto held = m_held.find(holder);
    if (held != m_held.end()) {
        m_used -= held->second;
        m_held.erase(held);
    }
    take(holder, bytes);
}

bool AnswerRoom::ask(Holder holder, size_t wanted) {
    hold(holder, 0);
    // Capped, so that even the largest request fits once nothing is held; otherwise it would block
    // the line for good.
    wanted = std::min(wanted, m_room);
    if (!fits(wanted)) {
        m_waiting.push_back({holder, wanted});
        return false;
    }
    take(holder, wanted);
    return true;
}

bool AnswerRoom::release(Holder holder) {
    const bool held = m_held.contains(holder);
    hold(holder, 0);
    // Leaving the line can help too: with 60 of 100 used, a front that wants 50 blocks one behind
    // it that wants 30.
    const bool waited = std::erase_if(m_waiting, [&](const Waiting& waiting) { return waiting.holder == holder; }) > 0;
    return (held || waited) && !m_waiting.empty();
}

std::vector<AnswerRoom::Holder> AnswerRoom::grant() {
    std::vector<Holder> granted;
    while (!m_waiting.empty() && m_used + m_waiting.front().wanted <= m_room) {
        take(m_waiting.front().holder, m_waiting.front().wanted);
        granted.push_back(m_waiting.front().holder);
        m_waiting.pop_front();
    }
    return granted;
}

size_t AnswerRoom::held(Holder holder) const {
    const auto held = m_held.find(holder);
    return held == m_held.end() ? 0 : held->second;
}

void AnswerRoom::take(Holder holder, size_t bytes) {
    if (bytes == 0) return;
    m_held[holder] += bytes;
    m_used += bytes;
}

}  // namespace Oxelkiv
