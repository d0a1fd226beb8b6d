/*
 * Keeps paged queries open between the calls that read them. `addDataToIterator` stores a
 * selection under a fresh handle, `getDataFromIterator` moves it on page by page, and the entry
 * goes with its last page. A process-wide list of tables lets `PageHold`, which knows only a
 * handle, mark the entry as held in whichever table has it. Locks nest in one order:
 * `g_dataMutex`, the list of tables, then a table's own mutex.
 */
#include "kiv_impl/service/IteratorTable.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "kiv_impl/core/Locks.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxUnsweptQueries = 50;
constexpr std::chrono::seconds kAbandonedAfter{3600};

/// Every facade's table, so that a handle, which is unique in the process, finds its own.
struct AllTables {
    std::mutex mutex;  ///< Before the lock of each table.
    std::vector<IteratorTable*> tables;
};

AllTables& allTables() {
    // The first table's constructor finishes building this, so it outlives even tables of static
    // duration, whose destructors still use it.
    static AllTables all;
    return all;
}

/// The handle whose `PageHold` the calls of this thread run for.
thread_local IteratorHandle t_heldHere = kNoIterator;

// The remainder runs from 0 to max - 1, so handles run from 1 to max and never equal
// `kNoIterator`: the first is 0 % max + 1 = 1.
IteratorHandle nextHandle() {
    static std::atomic<uint64_t> issued = 0;
    return static_cast<IteratorHandle>(issued++ % std::numeric_limits<IteratorHandle>::max()) + 1;
}

}  // namespace

void QuerySelection::takeNext(uint32_t count, std::vector<int32_t>& objIDs) {
    if (!m_take) {
        const int32_t* first = m_objIDs.data() + m_delivered;
        objIDs.assign(first, first + std::min<size_t>(count, m_objIDs.size() - m_delivered));
        m_delivered += objIDs.size();
        return;
    }
    // One more tells whether any are left.
    m_take(m_after, size_t(count) + 1, objIDs);
    m_started = true;
    m_takenAll = objIDs.size() <= count;
    if (!m_takenAll) objIDs.pop_back();
    if (!objIDs.empty()) m_after = objIDs.back();
}

// Looks ahead without moving the position: for a `take` selection it fetches a page into a local
// vector and throws it away.
bool QuerySelection::outlasts(uint32_t count) const {
    if (!m_take) return m_objIDs.size() - m_delivered > count;
    if (m_takenAll) return false;
    std::vector<int32_t> next;
    m_take(m_after, size_t(count) + 1, next);
    return next.size() > count;
}

bool QuerySelection::isEmpty() const {
    if (!m_take) return m_delivered == m_objIDs.size();
    if (m_takenAll) return true;
    if (m_started) return false;  // the last page saw one more
    std::vector<int32_t> next;
    m_take(m_after, 1, next);
    return next.empty();
}

IteratorTable::IteratorTable(const char* facade, PageSizeTrace pageSizeTrace)
    : m_facade(facade), m_pageSizeTrace(pageSizeTrace) {
    const std::lock_guard lock(allTables().mutex);
    allTables().tables.push_back(this);
}

IteratorTable::~IteratorTable() {
    const std::lock_guard lock(allTables().mutex);
    std::erase(allTables().tables, this);
}

// Both locks last while `use` runs, so the table and the entry cannot go away under it. `use` must
// not call back into a table, as neither mutex is recursive.
template <class Use>
bool IteratorTable::withEntry(IteratorHandle handle, Use&& use) {
    const std::lock_guard tablesLock(allTables().mutex);
    for (IteratorTable* table : allTables().tables) {
        const std::lock_guard lock(table->m_mutex);
        if (const auto entry = table->m_entries.find(handle); entry != table->m_entries.end()) {
            use(entry->second);
            return true;
        }
    }
    return false;
}

std::optional<bool> PageHold::take(IteratorHandle handle, uint32_t count) {
    // Needed because `outlasts` may call the selection's `Take`, which reads under this lock.
    const std::shared_lock dataLock(g_dataMutex);
    std::optional<bool> outlasts;
    IteratorTable::withEntry(handle, [&](IteratorTable::Entry& entry) {
        // An entry that is already held stays so, and `m_handle` stays unset, so this object's
        // destructor will not release another's hold.
        if (std::exchange(entry.held, true)) return;
        outlasts = entry.proxy.outlasts(count);
        m_handle = handle;
    });
    return outlasts;
}

PageHold::~PageHold() {
    // If the last page has already closed the query, no table knows the handle and nothing
    // happens.
    if (holds()) IteratorTable::withEntry(m_handle, [](IteratorTable::Entry& entry) { entry.held = false; });
}

// The mark belongs to the thread: pages that `call` has another thread read are refused. Keeping
// the outer value lets uses nest.
PageHold::Scope::Scope(IteratorHandle handle) : m_outer(std::exchange(t_heldHere, handle)) {}

PageHold::Scope::~Scope() {
    t_heldHere = m_outer;
}

IteratorHandle IteratorTable::addDataToIterator(QuerySelection objects, AttrNames attrs) {
    requireDataRead();
    if (objects.isEmpty()) {
        KIV_WARN("%s::addDataToIterator>> the objIDVec size = 0, no need Iterator", m_facade);
        return kNoIterator;
    }
    Entry entry{IteratorProxy(std::move(attrs), std::move(objects)), Clock::current().now()};

    const std::lock_guard lock(m_mutex);
    IteratorHandle handle = nextHandle();
    while (m_entries.contains(handle)) handle = nextHandle();
    m_byAge.emplace(entry.created, handle);
    m_entries.emplace(handle, std::move(entry));
    // Starts with the 51st open query. The new one has just been stamped, so it is not swept
    // itself.
    if (m_entries.size() > kMaxUnsweptQueries) dropAbandonedQueries();
    return handle;
}

int IteratorTable::getDataFromIterator(IteratorHandle& handle, std::vector<int32_t>& objIDs, uint32_t count,
                                       AttrNames& attrs) {
    requireDataRead();
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(handle);
    if (entry == m_entries.end()) {
        KIV_ERROR("%s::getDataFromIterator>>not found the proxy, the address is %x", m_facade, handle);
        return rc::kFailed;
    }
    if (entry->second.held && t_heldHere != handle) {
        KIV_ERROR("%s::getDataFromIterator>>the proxy %x is read by another answer", m_facade, handle);
        return rc::kFailed;
    }
    IteratorProxy& proxy = entry->second.proxy;
    proxy.getNextObjIDs(count, objIDs);
    attrs = proxy.getAttrs();
    if (m_pageSizeTrace == PageSizeTrace::kOn)
        KIV_DETAIL("%s::getDataFromIterator >> the objIDVec size = %ld", m_facade, objIDs.size());
    // Checked right after the page, so four IDs read by twos close on the second page, with no
    // empty third. The age key needs `created`, so it goes before the entry does.
    if (proxy.isEmpty()) {
        m_byAge.erase({entry->second.created, handle});
        m_entries.erase(entry);
        handle = kNoIterator;
    }
    return rc::kOk;
}

// Runs under `m_mutex`, held by its caller. `m_byAge` has the oldest first, so the loop stops at
// the first query young enough. Age counts from opening; reading a page does not renew it.
void IteratorTable::dropAbandonedQueries() {
    const Clock::TimePoint now = Clock::current().now();
    while (!m_byAge.empty() && now - m_byAge.begin()->first > kAbandonedAfter) {
        const IteratorHandle handle = m_byAge.begin()->second;
        KIV_WARN("%s::addDataToIterator>> the iterator proxy erased, the address is %x", m_facade, handle);
        m_entries.erase(handle);
        m_byAge.erase(m_byAge.begin());
    }
}

}  // namespace Oxelkiv
