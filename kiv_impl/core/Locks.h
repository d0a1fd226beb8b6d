#pragma once

#include <mutex>
#include <source_location>

#include "platform/os/RWMutex.h"

namespace Oxelkiv {

// The service locks, in the order in which they are taken. The locks of single objects come after them.

/// Held for a whole batch import.
extern std::mutex g_importMutex;

/// Held for a whole delete of NEs or subnets; recursive, because the two hand each other what lies below.
extern std::recursive_mutex g_deleteMutex;

/// Held for writing by a modifying request from its start to its return, extensions and events included.
extern RWMutex g_intfMutex;

/// Guards the caches and their tables: the business facades hold it for writing in changes, for reading in queries.
extern RWMutex g_dataMutex;

// Where the caches, the paged queries, the rule objects and the journal writer start. Each ends the process with a
// line on stderr that names the missing hold and `where`, unless this thread holds what it asks for.

/// `g_dataMutex` either way, to read what it guards; for writing, to change it.
void requireDataRead(std::source_location where = std::source_location::current());
void requireDataWrite(std::source_location where = std::source_location::current());
/// A change of the caches holds both locks for writing, so a look-up needs only one of them, either way: a query holds
/// `g_dataMutex`, the access checks and roll-backs of a modifying request hold `g_intfMutex`.
void requireCacheRead(std::source_location where = std::source_location::current());
void requireCacheChange(std::source_location where = std::source_location::current());

/// Marks its thread as running an extension's operation. The request that called the extension holds `g_intfMutex`
/// and waits for it, so the extension may query the service but a change could never get its turn.
class ExtensionCallScope {
public:
    ExtensionCallScope();
    ~ExtensionCallScope();
    ExtensionCallScope(const ExtensionCallScope&) = delete;
    ExtensionCallScope& operator=(const ExtensionCallScope&) = delete;

    static bool isActive();
};

}  // namespace Oxelkiv
