#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManagerSync.h"

namespace Oxelkiv {

/// What the journal rows of one DN make of it, taken from the newest to the oldest, so that what happened last to it
/// decides: it was created, deleted or changed since the client's timer, or none of these.
class SyncFold {
public:
    enum class Outcome { kNone, kCreated, kDeleted, kChanged };

    /// A modification counts only when it touched one of the columns of `wanted`. Each step is traced unless it is
    /// not `traced`, for a row that was traced before.
    void take(const std::string& dn, int32_t columninfo, int32_t wanted, bool traced = true);
    Outcome outcome() const;

private:
    bool m_created = false;
    bool m_deleted = false;
    bool m_changed = false;
};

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

    /// The columns of `kind` that a modification must touch to count.
    int32_t wantedOf(int kind) const;

private:
    void filterSyncData(SyncDBResult rows, SyncResult_C& result) const;
    void getSyncData(const std::vector<SyncRecord>& records, int kind, SyncInfo_C& info) const;

    const uint32_t m_clientTimer;
    int32_t m_timerReached = 0;
    const std::set<std::string> m_attrNames;
};

/// The same answer read a part at a time, so that a long journal never stands in memory whole: each part reads the
/// rows of some DNs of one kind, by DN, up to the newest row that the journal held when the answer began. The lists
/// are those of `SyncResult_C` in its order, the NEs', the subnets' and the links' created, deleted and changed DNs,
/// then the relations'. What is journalled later comes with the client's next timer, which stays below it. Each part
/// is read by a caller that holds `g_dataMutex` for reading, none across them.
class SyncInParts {
public:
    static constexpr size_t kLists = 10;

    SyncInParts(std::set<std::string> attrNames, uint32_t clientTimer)
        : m_synchronizer(std::move(attrNames), clientTimer), m_clientTimer(clientTimer) {}

    /// What `CSynchronizer::synchronize` gives, without its lists.
    int start();
    uint32_t timerReached() const { return static_cast<uint32_t>(m_timerReached); }

    /// Replaces `dns` by up to `count` more DNs of the list `list`, which it names; false once every list is done.
    /// Throws when a read fails, or when the journal was trimmed past the client's timer since the answer began.
    bool next(size_t count, size_t& list, std::vector<std::string>& dns);

private:
    const CSynchronizer m_synchronizer;
    const uint32_t m_clientTimer;
    int32_t m_timerReached = 0;
    int32_t m_newest = 0;  ///< The newest row that the answer reads.
    bool m_empty = true;   ///< No row follows the client's timer.
    size_t m_list = 0;
    std::optional<std::string> m_after;  ///< The last DN that the list looked at.
    /// Whether the first list of a kind found DNs for each of the other two, which are not read when it found none.
    std::array<bool, kLists> m_found{};
};

}  // namespace Oxelkiv
