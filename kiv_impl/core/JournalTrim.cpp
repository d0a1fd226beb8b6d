// The advance of the change timer, with the trims that keep the journal short. Reaches up into persistence.

#include <algorithm>
#include <mutex>
#include <optional>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

/// The newest timer values, which no trim touches.
constexpr int32_t kKeptTimers = 10000;

/// The trim after an advance waits for this many advances, and then takes at most this many timer values. It runs on a
/// request's thread, hence the small cap.
constexpr int32_t kAdvancesPerTrim = 2000;
constexpr uint32_t kAdvanceRowCap = 4000;

/// One step of the scheduled trim.
constexpr int32_t kSliceTimers = 10000;
constexpr uint32_t kSliceRowCap = 10000;

/// Never creates the journal manager: its creation takes m_mtxTimer, which the caller holds.
bool deleteRows(uint32_t from, uint32_t bound) {
    CDBManagerSync* journal = CDBManagerSync::existing();
    return journal != nullptr &&
           journal->clearSyncData(static_cast<int32_t>(from), static_cast<int32_t>(bound)) == rc::kOk;
}

}  // namespace

void KIVUtils::setMinSyncTimer(uint32_t timer) {
    const std::unique_lock lock(m_mtxTimer);
    m_MinSyncTimer = timer;
    m_iTimerIncCounter = 0;
}

int32_t KIVUtils::getMinSyncTimer() {
    const std::shared_lock lock(m_mtxTimer);
    return static_cast<int32_t>(m_MinSyncTimer);
}

void KIVUtils::increaseTimer() {
    ++m_SyncTimer;
    clearSync();
}

void KIVUtils::clearSync() {
    const std::unique_lock lock(m_mtxTimer);
    const auto spread = static_cast<int32_t>(m_SyncTimer - m_MinSyncTimer);
    if (++m_iTimerIncCounter < kAdvancesPerTrim || spread <= kKeptTimers) {
        return;
    }
    const uint32_t target = m_MinSyncTimer + static_cast<uint32_t>(std::min(spread - kKeptTimers, kAdvancesPerTrim));
    const uint32_t bound = getDelTimerByCnt(target, kAdvanceRowCap);
    if (deleteRows(m_MinSyncTimer, bound)) {
        m_iTimerIncCounter = bound == target ? 0 : m_iTimerIncCounter - static_cast<int32_t>(bound - m_MinSyncTimer);
        m_MinSyncTimer = bound;
    }
}

/// The exclusive upper bound of the next delete: whole timer values up to the target, and no further than the one that
/// takes the row count past the cap. When the journal cannot tell, the oldest value alone. The caller holds m_mtxTimer.
uint32_t KIVUtils::getDelTimerByCnt(uint32_t target, uint32_t rowCap) {
    std::optional<uint32_t> bound;
    CDBManagerSync* journal = CDBManagerSync::existing();
    if (journal != nullptr && journal->getTrimBound(target, rowCap, bound) == rc::kOk && bound) return *bound;
    return m_MinSyncTimer + 1;
}

void KIVUtils::clearBulkSyncData() {
    // Signed: in a young journal the limit is negative and nothing is due.
    const int32_t limit = static_cast<int32_t>(getSyncTimer()) - kKeptTimers;
    if (const int32_t backlog = limit - kSliceTimers - getMinSyncTimer(); backlog > kSliceTimers) {
        KIV_INFO("KIVUtils::clearBulkSyncData>>Timer count to be cleared : %d.", backlog);
    }
    for (;;) {
        // The lower edge is read anew for each slice: a request may have trimmed in between.
        const std::unique_lock lock(m_mtxTimer);
        const auto from = static_cast<int32_t>(m_MinSyncTimer);
        if (from >= limit) {
            return;
        }
        const auto target = static_cast<uint32_t>(std::min(limit, from + kSliceTimers));
        const uint32_t bound = getDelTimerByCnt(target, kSliceRowCap);
        if (bound <= m_MinSyncTimer || !deleteRows(m_MinSyncTimer, bound)) {
            return;
        }
        m_MinSyncTimer = bound;
        m_iTimerIncCounter = 0;
    }
}

}  // namespace Oxelkiv
