#pragma once

// What the four rule objects share. A rule object serves one request under its caller's hold on `g_dataMutex` for
// writing: it checks each item against the caches, writes the survivors with their journal rows in one transaction,
// and changes the caches only after the commit. It sends no events and calls no plug-ins. Each entry point of a rule
// object ends the process when that hold is missing, and each query that it answers when `g_dataMutex` is not held.

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
#include "kiv_impl/persistence/Database.h"

/// One step of several: when it fails, its code is traced with `failureFormat` and returned.
#define KIV_STEP(step, failureFormat)                               \
    do {                                                            \
        if (const int stepResult = (step); stepResult != rc::kOk) { \
            KIV_ERROR(failureFormat, stepResult);                   \
            return stepResult;                                      \
        }                                                           \
    } while (false)

namespace Oxelkiv {

/// The refused items of a request, in the order of the checks.
using Refusals = std::vector<ResultDesc_C>;

using DNSet = std::set<std::string>;

/// Traces why a check failed and gives its code.
template <class... Args>
int refusal(int code, std::string_view format, const Args&... args) {
    KIV_ERROR(format, args...);
    return code;
}

inline bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

/// The DN of an item, which is a record or just a DN.
template <class Item>
const std::string& dnOf(const Item& item) {
    if constexpr (std::same_as<Item, std::string>) {
        return item;
    } else {
        return item.dn;
    }
}

template <class Records>
DNVec dnsOf(const Records& records) {
    DNVec dns;
    dns.reserve(records.size());
    for (const auto& record : records) dns.push_back(record.dn);
    return dns;
}

/// Reports every record with one code, and empties the list.
template <class Record>
void refuseAll(std::vector<Record>& records, int code, Refusals& refused) {
    for (const Record& record : records) refused.push_back({dnOf(record), code});
    records.clear();
}

// ---- Creation

/// "/<type name>=<tag>_<object ID>/", for an object that came without a DN.
std::string defaultDN(const std::string& typeName, const char* tag, int32_t objID);

/// The DNs that the earlier items of a creation have taken. Its caller holds `g_dataMutex` for writing, as `check`
/// reads the caches.
class BatchDNs {
public:
    /// `CKIVCommon::CheckDN` against the caches and this batch, in which a CRC can be taken only once too.
    int check(const std::string& dn, const std::string& parentDN) const;

    /// Checks a new object's DN, then gives it its object ID and, where it has no DN, the default one, which must be
    /// free like any other. `cache` knows the name of its type.
    template <class Record, class Cache>
    int identify(Record& object, const std::string& parentDN, int32_t objID, const Cache& cache,
                 const char* tag) const {
        if (const int code = check(object.dn, parentDN)) return code;
        object.obj_id = objID;
        if (!isBlank(object.dn)) return rc::kOk;
        std::string typeName;
        cache.getTypeName(object.type, typeName);
        object.dn = defaultDN(typeName, tag, objID);
        return check(object.dn, "");
    }

    void add(const std::string& dn);
    bool contains(const std::string& dn) const { return m_dns.contains(dn); }

private:
    DNSet m_dns;
    std::unordered_set<int32_t> m_crcs;
};

/// Reserves one object ID per item, refused ones included. `master` is the class name for the traces.
bool reserveObjIDs(const char* master, size_t count, std::vector<int32_t>& objIDs);

/// The code of each object of a write that failed: `rc::kDatabase` when its commit's outcome is unknown, so that the
/// objects may be stored after all, and `notStored` when they are known not to be.
inline int failedWriteCode(int notStored) {
    return cachesInDoubt() ? rc::kDatabase : notStored;
}

/// After a failed write of `items` that reports nothing of them when they are known not to be stored: when its
/// commit's outcome is unknown, reports each with `rc::kDatabase` and empties the list.
template <class Item>
void refuseIfInDoubt(std::vector<Item>& items, Refusals& refused) {
    if (cachesInDoubt()) refuseAll(items, rc::kDatabase, refused);
}

/// Runs the three steps of a `creation`: `checkValid()` fills `created`, `createToDB()` stores it, `createToCache()`
/// follows the commit. `rc::kInvalid` when nothing passed; after a database failure nothing counts as created.
template <class Creation, class Record>
int runCreation(const char* operation, Creation&& creation, std::vector<Record>& created, Refusals& refused) {
    if (!creation.checkValid()) return refusal(rc::kInvalid, "%s>>check invalid fail!", operation);
    if (const int result = creation.createToDB(); result != rc::kOk) {
        refuseAll(created, failedWriteCode(rc::kStoreFailed), refused);
        return refusal(result, "%s>>createToDB fail,retcode=%ld", operation, result);
    }
    creation.createToCache();
    return rc::kOk;
}

// ---- The journal. Every row carries the timer of the change in progress; `objType` is one of `objtype`.

int journalCreation(const DNVec& dns, int objType, SAPooledConnection& conn);
int journalDeletion(const DNVec& dns, int objType, SAPooledConnection& conn);
int journalModification(const ChangesByDN& changes, int objType, SAPooledConnection& conn);

/// One "childNE" row for each of these groups, whose members changed.
int journalMembership(const DNSet& groups, SAPooledConnection& conn);

/// The same changes under the DNs of their objects. One that is not cached is traced and left out.
template <class Cache>
ChangesByDN changesByDN(const Cache& cache, const ChangesByObjID& changes) {
    ChangesByDN byDN;
    for (const auto& [objID, attrs] : changes) {
        if (const auto* object = cache.findByID(objID)) {
            byDN.emplace(object->dn, attrs);
        } else {
            KIV_WARN(" changesByDN>>not found the dn for objid %ld", objID);
        }
    }
    return byDN;
}

}  // namespace Oxelkiv
