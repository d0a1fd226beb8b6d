#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManagerIDMgr.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Hands out object IDs and the numbers of virtual NEs. At start both go on after the highest that is in use, so those
/// of deleted objects may come back after a restart. There is no allocator when the database cannot be read or lacks
/// the resource "KIV". Its lock comes after `g_dataMutex`.
class IDMgr : public Singleton<IDMgr> {
public:
    /// Appends `count` consecutive IDs of a resource (`kIDResourceName`); IDs are never given back.
    ///
    /// Now and then this raises the reserved bound on a connection of its own, so the caller must not have begun its
    /// transaction yet. When that fails, `ids` is emptied and nothing is used up. An unknown resource gives
    /// `rc::kFailed`.
    int getObjID(std::vector<int32_t>& ids, int count, const std::string& resource);

    /// Always succeeds; the caller checks the number against the range of virtual NEs.
    int getVNEID(uint32_t& number);

    /// Goes on after the highest IDs and numbers in use, as at start, since another service may have used the database
    /// meanwhile. On failure it keeps what it had.
    int resumeFromDatabase();

private:
    friend Singleton;
    IDMgr() = default;

    int init();
    int load(SAPooledConnection& conn);
    int resume(IDInfo& info, SAPooledConnection& conn) const;
    int reserve(IDInfo& info, int count) const;

    std::mutex m_mutex;
    std::map<std::string, IDInfo> m_mapIDInfo;
    uint32_t m_lastVirtualNE = 0;
    const CDBManagerIDMgr m_database{};
};

}  // namespace Oxelkiv
