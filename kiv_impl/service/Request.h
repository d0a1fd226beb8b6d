#pragma once

// The frames around the operations of the interface facades. `operation` is the "Class::method" of their traces.

#include <string_view>

#include "kiv_impl/cache/CacheLoading.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

/// Runs `body()` and gives its result, with the error lines that it traces written when it ends (`RequestTrace`). Any
/// exception is traced and becomes `rc::kException`. When an earlier commit's outcome was unknown, the caches are first
/// read again, under both locks as any change of them; while they cannot be, the result is `rc::kDatabase`. An
/// extension's query, whose caller holds the locks, and a request that its own thread serves under them leave that to
/// the next request. A `change` is refused with `rc::kDatabase`, before all that, unless the service still holds the
/// database's lock (`holdsDatabase`).
template <class Body>
int serveFramed(std::string_view operation, bool change, Body&& body) {
    const RequestTrace requestTrace;
    try {
        if (change && !holdsDatabase()) {
            KIV_ERROR("%s>> refused: the lock that keeps another kivd off the database is lost", operation);
            return rc::kDatabase;
        }
        if (cachesInDoubt() && !ExtensionCallScope::isActive() && !g_intfMutex.isHeld() && !g_dataMutex.isHeld()) {
            const std::unique_lock changeLock(g_intfMutex);
            const std::unique_lock dataLock(g_dataMutex);
            if (const int result = reloadCachesInDoubt()) {
                KIV_ERROR("%s>>the caches cannot be read again, retcode=%ld", operation, result);
                return result;
            }
        }
        return body();
    } catch (const std::exception& exception) {
        KIV_ERROR("%s>> !!!Unexpected exception!!! %s", operation, exception.what());
    } catch (...) {
        KIV_ERROR("%s>> !!!Unexpected exception!!!", operation);
    }
    return rc::kException;
}

/// `serveFramed` for a request that changes nothing.
template <class Body>
int serveRequest(std::string_view operation, Body&& body) {
    return serveFramed(operation, false, body);
}

/// `serveRequest` with `mutex`, one of the service locks of a change, held for the whole request. An extension that
/// calls back would wait for the very request that waits for it, so it gets `rc::kException` at once.
template <class Mutex, class Body>
int serveHolding(Mutex& mutex, std::string_view operation, Body&& body) {
    if (ExtensionCallScope::isActive()) {
        KIV_ERROR("%s>> refused: an extension may not change objects while it is being called", operation);
        return rc::kException;
    }
    return serveFramed(operation, true, [&] {
        const std::unique_lock lock(mutex);
        return body();
    });
}

/// A modifying request: `g_intfMutex` is held for writing from its start to its return.
template <class Body>
int serveChange(std::string_view operation, Body&& body) {
    return serveHolding(g_intfMutex, operation, body);
}

/// The same for a request with an out list, which starts empty.
template <class Sequence, class Body>
int serveChange(std::string_view operation, Sequence& out, Body&& body) {
    out.length(0);
    return serveChange(operation, body);
}

/// The same for a query with an out list.
template <class Sequence, class Body>
int serveRequest(std::string_view operation, Sequence& out, Body&& body) {
    out.length(0);
    return serveRequest(operation, body);
}

}  // namespace Oxelkiv
