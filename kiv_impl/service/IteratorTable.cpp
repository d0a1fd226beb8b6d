#include "kiv_impl/service/IteratorTable.h"

#include <atomic>
#include <limits>

#include "kiv_impl/core/Locks.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxUnsweptQueries = 50;
constexpr std::chrono::seconds kAbandonedAfter{3600};

IteratorHandle nextHandle() {
    static std::atomic<uint64_t> issued = 0;
    return static_cast<IteratorHandle>(issued++ % std::numeric_limits<IteratorHandle>::max()) + 1;
}

}  // namespace

void IteratorProxy::addObjIDs(std::vector<int32_t> objIDs) {
    m_objIDs = std::move(objIDs);
    m_delivered = 0;
}

void IteratorProxy::getNextObjIDs(uint32_t count, std::vector<int32_t>& objIDs) {
    const int32_t* first = m_objIDs.data() + m_delivered;
    objIDs.assign(first, first + std::min<size_t>(count, m_objIDs.size() - m_delivered));
    m_delivered += objIDs.size();
}

IteratorHandle IteratorTable::addDataToIterator(std::vector<int32_t> objIDs, AttrNames attrs) {
    requireDataRead();
    if (objIDs.empty()) {
        KIV_WARN("%s::addDataToIterator>> the objIDVec size = 0, no need Iterator", m_facade);
        return kNoIterator;
    }
    Entry entry{IteratorProxy(std::move(attrs)), Clock::current().now()};
    entry.proxy.addObjIDs(std::move(objIDs));

    const std::lock_guard lock(m_mutex);
    IteratorHandle handle = nextHandle();
    while (m_entries.contains(handle)) handle = nextHandle();
    m_entries.emplace(handle, std::move(entry));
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
    IteratorProxy& proxy = entry->second.proxy;
    proxy.getNextObjIDs(count, objIDs);
    attrs = proxy.getAttrs();
    if (m_pageSizeTrace == PageSizeTrace::kOn)
        KIV_DETAIL("%s::getDataFromIterator >> the objIDVec size = %ld", m_facade, objIDs.size());
    if (proxy.isEmpty()) {
        m_entries.erase(entry);
        handle = kNoIterator;
    }
    return rc::kOk;
}

void IteratorTable::dropAbandonedQueries() {
    const Clock::TimePoint now = Clock::current().now();
    std::erase_if(m_entries, [&](const auto& entry) {
        if (now - entry.second.created <= kAbandonedAfter) return false;
        KIV_WARN("%s::addDataToIterator>> the iterator proxy erased, the address is %x", m_facade, entry.first);
        return true;
    });
}

}  // namespace Oxelkiv
