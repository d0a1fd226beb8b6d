/*
 * Measures from construction to destruction on the steady clock and traces the result from the
 * destructor.
 */
#include "platform/db/KivTimeCounter.h"

#include "platform/trace/Trace.h"

namespace Oxelkiv {

KivTimeCounter::KivTimeCounter(std::string label, int module, bool onlyWhenSlow, int slowSeconds)
    : m_label(std::move(label)), m_module(module), m_onlyWhenSlow(onlyWhenSlow), m_slow(slowSeconds) {}

KivTimeCounter::~KivTimeCounter() {
    const auto taken =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    // With slowSeconds 2, a scope of 1999 ms stays silent and one of 2000 ms warns.
    if (m_onlyWhenSlow && taken < m_slow) return;
    KIV_TRACE(m_onlyWhenSlow ? kTraceWarning : kTraceDebug, m_module, "%s>>took %ld ms.", m_label, taken.count());
}

}  // namespace Oxelkiv
