#pragma once

// What the business facades share. Each of their operations holds `g_dataMutex` for its own duration: for writing
// around a rule object, for reading around a query.

#include <shared_mutex>
#include <span>
#include <utility>

#include "kiv_impl/cache/CacheLoading.h"
#include "kiv_impl/cache/ObjectCache.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/rules/RuleFrame.h"
#include "kiv_impl/service/IteratorTable.h"

namespace Oxelkiv {

/// Runs `rule()` under the lock, on caches that agree with the database: a change that waited behind one whose outcome
/// became unknown reads them again first, when it holds `g_intfMutex` as every change of the caches does. A failure is
/// traced with `failureFormat` and its code.
template <class Rule>
int changeData(std::string_view failureFormat, Rule&& rule) {
    const std::unique_lock lock(g_dataMutex);
    if (g_intfMutex.isHeldForWriting()) KIV_STEP(reloadCachesInDoubt(), failureFormat);
    KIV_STEP(rule(), failureFormat);
    return rc::kOk;
}

/// Appends the DNs that the cache does not hold, in their order. Takes the lock.
template <class Cache>
void findMissing(const Cache& cache, const DNVec& dns, DNVec& missing) {
    const std::shared_lock lock(g_dataMutex);
    for (const std::string& dn : dns) {
        if (!cache.dnIsExist(dn)) missing.push_back(dn);
    }
}

/// Appends the client's DNs that the cache does not hold (all of them for an unknown type), and the DNs of that type
/// which the client lacks. Takes the lock.
template <class Cache>
void compareWithClient(const Cache& cache, const DNVec& clientDNs, int32_t type, DNVec& clientOnly,
                       DNVec& serviceOnly) {
    const std::shared_lock lock(g_dataMutex);
    if (!cache.typeIsExist(type)) {
        clientOnly.insert(clientOnly.end(), clientDNs.begin(), clientDNs.end());
        return;
    }
    findMissing(cache, clientDNs, clientOnly);
    cache.getDiffData({clientDNs.begin(), clientDNs.end()}, type, serviceOnly);
}

/// How a query traces DNs of which none is cached (when set, before the DNs) and a failed read of the IDs.
struct SelectionTraces {
    std::string_view noneCached;
    std::string_view readFailed = "Fail to queryObjID, errorCode: %ld";
};

/// The objects that a query selects: those of `dns` (all for none) that meet the client's filter and the service's
/// `ownFilter`. DNs without any filter are answered from the cache, in their order. The caller holds the lock.
template <class Cache>
int findObjIDs(std::string_view operation, const Cache& cache, std::string_view table, const DNVec& dns,
               const std::string& filter, std::vector<int32_t>& objIDs, std::string_view ownFilter = {},
               const SelectionTraces& traces = {}) {
    cache.queryObjIDByDN(dns, objIDs);
    if (!dns.empty() && objIDs.empty()) {
        if (!traces.noneCached.empty()) KIV_WARN(traces.noneCached);
        KIV_WARN("%s>>input DNlist is %s", operation,
                 join(std::span(dns).first(std::min<size_t>(dns.size(), 10)), ", "));
    }
    if (!dns.empty() && (objIDs.empty() || (filter.empty() && ownFilter.empty()))) return rc::kOk;
    return withConnection(operation, [&, among = std::exchange(objIDs, {})](SAPooledConnection& conn) {
        const int code = CDBManager().queryObjID(among, filter, table, objIDs, conn, ownFilter);
        if (code != rc::kOk) KIV_ERROR(traces.readFailed, code);
        return code;
    });
}

/// `findObjIDs` for a paged query. One without DNs and without a filter delivers every object of the cache, which it
/// takes from the cache page by page, as the cache held them when the query was opened, instead of reading the IDs
/// of the whole table.
template <class Cache>
int selectObjects(std::string_view operation, const Cache& cache, std::string_view table, const DNVec& dns,
                  const std::string& filter, QuerySelection& selection, const SelectionTraces& traces = {}) {
    if (dns.empty() && isBlank(filter)) {
        selection = QuerySelection([moment = cache.openMoment()](int32_t after, size_t count, auto& objIDs) {
            objIDs.clear();
            if (const Cache* current = Cache::existing()) current->objIDsAt(moment, after, count, objIDs);
        });
        return rc::kOk;
    }
    std::vector<int32_t> objIDs;
    const int code = findObjIDs(operation, cache, table, dns, filter, objIDs, {}, traces);
    selection = QuerySelection(std::move(objIDs));
    return code;
}

/// Runs `read(idTable)` with the name of a temporary table that holds the IDs if they are too many for a statement.
/// A failed read is traced with `readFailed`, the operation and the code.
template <class Read>
int withIDTable(std::string_view operation, const char* baseName, const std::vector<int32_t>& objIDs,
                SAPooledConnection& conn, Read&& read,
                std::string_view readFailed = "%s>>query by ID from DB failed, return error code %ld") {
    ScopedIDTable table(baseName, conn);
    if (const int code = table.fill(objIDs)) {
        return refusal(code, " %s>>BulkInsertIntToTbl failed! ErrorCode is %ld.", operation, code);
    }
    const int code = read(table.name());
    return code == rc::kOk ? code : refusal(code, readFailed, operation, code);
}

/// Takes the next page of a query and runs `read(objIDs, idTable, attrs, conn)` through `withIDTable`, which traces a
/// failed read with `readFailed` where that is given. The caller holds the lock.
template <class Read>
int readNextPage(std::string_view operation, const char* baseName, IteratorTable& iterators, uint32_t count,
                 IteratorHandle& handle, Read&& read, std::string_view readFailed = {}) {
    std::vector<int32_t> objIDs;
    AttrNames attrs;
    if (const int code = iterators.getDataFromIterator(handle, objIDs, count, attrs)) {
        return refusal(code, "%s>>getDataFromIterator failed, return error code %ld", operation, code);
    }
    return withConnection(operation, [&](SAPooledConnection& conn) {
        const auto readPage = [&](const std::string& idTable) { return read(objIDs, idTable, attrs, conn); };
        if (readFailed.empty()) return withIDTable(operation, baseName, objIDs, conn, readPage);
        return withIDTable(operation, baseName, objIDs, conn, readPage, readFailed);
    });
}

/// Replaces `nes` by the stored records, through `withIDTable`.
int readNEs(std::string_view operation, const char* baseName, const std::vector<int32_t>& objIDs,
            const AttrNames& attrs, std::vector<NE_C>& nes, SAPooledConnection& conn);

/// The stored definitions of the types in a type table; all of them for no IDs. Takes the lock. A failed read is
/// traced with `failureFormat`, the operation and the code.
int readTypes(std::string_view operation, std::string_view table, const std::vector<int32_t>& typeIDs,
              std::vector<TypeInfo_C>& types,
              std::string_view failureFormat = " %s>>query types failed! errorCode is %ld");

}  // namespace Oxelkiv
