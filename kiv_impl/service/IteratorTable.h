#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/os/Clock.h"

namespace Oxelkiv {

/// The attribute names that a query asks for; none means all.
using AttrNames = std::set<std::string>;

/// Names an open paged query; `kNoIterator` when nothing matched or the last page has been delivered. It is as wide as
/// the client's handle, so that no value that a client sends names a query that it was not given.
using IteratorHandle = int64_t;
inline constexpr IteratorHandle kNoIterator = 0;

/// The objects that a paged query delivers, in their order: those of a list of IDs, or those that `take` gives page by
/// page, in ascending ID, as a query over every object of a cache does.
class QuerySelection {
public:
    /// Replaces `objIDs` by up to `count` IDs above `after`, in ascending order. Its caller holds `g_dataMutex` for
    /// reading.
    using Take = std::function<void(int32_t after, size_t count, std::vector<int32_t>& objIDs)>;

    QuerySelection(std::vector<int32_t> objIDs = {}) : m_objIDs(std::move(objIDs)) {}
    explicit QuerySelection(Take take) : m_take(std::move(take)) {}

    /// The number of IDs of a list; none for the objects of a cache.
    std::optional<size_t> listed() const { return m_take ? std::nullopt : std::optional(m_objIDs.size()); }
    /// Replaces `objIDs` by the next `count` IDs, or as many as are left.
    void takeNext(uint32_t count, std::vector<int32_t>& objIDs);
    bool isEmpty() const;
    /// Some are left after the next `count`.
    bool outlasts(uint32_t count) const;

private:
    std::vector<int32_t> m_objIDs;
    size_t m_delivered = 0;
    Take m_take;
    int32_t m_after = std::numeric_limits<int32_t>::min();  ///< the last ID that `m_take` gave
    bool m_started = false;
    bool m_takenAll = false;
};

/// The state of one paged query: what it asks for, and the objects that it has yet to deliver. Once it is in an
/// `IteratorTable`, only that touches it, under its own lock.
class IteratorProxy {
public:
    IteratorProxy(AttrNames attrs, QuerySelection objects) : m_attrs(std::move(attrs)), m_objects(std::move(objects)) {}

    /// Replaces `objIDs` by the next `count` IDs, or as many as are left.
    void getNextObjIDs(uint32_t count, std::vector<int32_t>& objIDs) { m_objects.takeNext(count, objIDs); }
    const AttrNames& getAttrs() const { return m_attrs; }
    bool isEmpty() const { return m_objects.isEmpty(); }
    bool outlasts(uint32_t count) const { return m_objects.outlasts(count); }

private:
    AttrNames m_attrs;
    QuerySelection m_objects;
};

/// The open paged queries of one business facade. Handles are unique in the process, so one facade never takes
/// another's for its own. A query that its client abandons goes when it is over an hour old and more than 50 are open.
/// Its callers hold `g_dataMutex`, for reading at least, so that the IDs and the caches that the pages are built from
/// agree; a call without that hold ends the process. Its own lock comes after `g_dataMutex`.
class IteratorTable {
public:
    /// Whether each page's size is traced at the detail level; the NE, maintenance and SNMP facades trace it.
    enum class PageSizeTrace : bool { kOff, kOn };

    /// `facade` is the class name that heads the traces.
    IteratorTable(const char* facade, PageSizeTrace pageSizeTrace);
    ~IteratorTable();
    IteratorTable(const IteratorTable&) = delete;
    IteratorTable& operator=(const IteratorTable&) = delete;

    /// Opens a query over the objects, in their order; `kNoIterator` when there are none.
    IteratorHandle addDataToIterator(QuerySelection objects, AttrNames attrs);

    /// Takes the next page of IDs; with the last one `handle` becomes `kNoIterator`. An unknown handle, and one that a
    /// `PageHold` holds for calls other than this one, give `rc::kFailed` and leave the outputs alone.
    int getDataFromIterator(IteratorHandle& handle, std::vector<int32_t>& objIDs, uint32_t count, AttrNames& attrs);

    /// Opens a query and, unless `count` is 0, takes its first page through `nextPage()`, which works on `handle`.
    /// When that fails, its code is the result and the client gets no handle.
    template <class NextPage>
    int openQuery(QuerySelection objects, AttrNames attrs, uint32_t count, IteratorHandle& handle,
                  NextPage&& nextPage) {
        handle = addDataToIterator(std::move(objects), std::move(attrs));
        const int result = count > 0 && handle != kNoIterator ? nextPage() : rc::kOk;
        if (result != rc::kOk) handle = kNoIterator;
        return result;
    }

private:
    friend class PageHold;

    struct Entry {
        IteratorProxy proxy;
        Clock::TimePoint created;
        bool held = false;  ///< by a `PageHold`
    };

    /// Runs `use(entry)` on the open query of `handle` in the table of any facade, under that table's lock; false when
    /// no table knows the handle.
    template <class Use>
    static bool withEntry(IteratorHandle handle, Use&& use);

    void dropAbandonedQueries();

    const char* m_facade;
    PageSizeTrace m_pageSizeTrace;
    std::mutex m_mutex;
    std::map<IteratorHandle, Entry> m_entries;
    /// The open queries by the time they were opened, so that dropping the abandoned ones looks at those alone
    /// rather than at every open query each time one opens.
    std::set<std::pair<Clock::TimePoint, IteratorHandle>> m_byAge;
};

/// The hold of an answer that reads the pages of one open query in several calls, each under the data lock of its own:
/// while it lasts, only the calls that run inside its `use` take pages of that query, and every other call on the
/// handle gets `rc::kFailed` whole, so that two answers never share out the rows of one query between them and cut
/// each other short. It lets go when it ends.
class PageHold {
public:
    PageHold() = default;
    ~PageHold();
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;

    /// Holds the open query of `handle` and gives whether it has objects left after its next `count`, so that a page of
    /// that size leaves the client its handle; none, holding nothing, for a handle that no table knows or that another
    /// hold has. Takes `g_dataMutex` for reading.
    std::optional<bool> take(IteratorHandle handle, uint32_t count);
    bool holds() const { return m_handle != kNoIterator; }

    /// Runs `call()` as the holder's on this thread.
    template <class Call>
    void use(Call&& call) const {
        const Scope scope(m_handle);
        call();
    }

private:
    class Scope {
    public:
        explicit Scope(IteratorHandle handle);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        IteratorHandle m_outer;
    };

    IteratorHandle m_handle = kNoIterator;
};

}  // namespace Oxelkiv
