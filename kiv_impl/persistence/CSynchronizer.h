#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManagerSync.h"

namespace Oxelkiv {

/// Answers one client's question "what has changed since this timer?" from the journal. Lives on the stack of a request
/// that holds `g_dataMutex` for reading.
class CSynchronizer {
public:
    /// A modification counts only when it touched one of `attrNames`, given in their listed spelling; none means any.
    CSynchronizer(std::set<std::string> attrNames, uint32_t clientTimer)
        : m_clientTimer(clientTimer), m_attrNames(std::move(attrNames)) {}

    /// Fills an empty result with sorted lists in which each DN stands at most once per kind. On failure the result is
    /// untouched; `rc::kFailed` means that the journal no longer reaches back to the client's timer.
    int synchronize(SyncResult_C& result);

    /// After success, the timer that the client sends next time.
    uint32_t timerReached() const { return static_cast<uint32_t>(m_timerReached); }

private:
    void filterSyncData(SyncDBResult rows, SyncResult_C& result) const;
    void getSyncData(const std::vector<SyncRecord>& records, int kind, SyncInfo_C& info) const;

    const uint32_t m_clientTimer;
    int32_t m_timerReached = 0;
    const std::set<std::string> m_attrNames;
};

}  // namespace Oxelkiv
