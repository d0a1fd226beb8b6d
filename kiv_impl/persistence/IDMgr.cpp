/*
 * Allocates object IDs from memory and stores only an upper bound in the database, so that most
 * small requests need no statement. Loading sets the counter from the object tables and raises the
 * stored bound if it does not lie above it. `getObjID` then counts up to that bound and calls
 * `reserve` to raise it when a request would pass it. The counter stays at or below the bound, and
 * `m_mutex` guards both once the allocator is in use.
 */
#include "kiv_impl/persistence/IDMgr.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/Database.h"

namespace Oxelkiv {
namespace {

/// IDs up to this one are never handed out.
constexpr int32_t kLastSystemID = 100;

/// How many IDs a reservation takes beyond those that are needed.
constexpr int64_t kSpareIDs = 100;

constexpr int64_t kHighestID = std::numeric_limits<int32_t>::max();

// Adds in 64 bits and then clamps, so that near the top the bound becomes 2147483647 instead of
// overflowing.
int32_t boundAbove(int64_t id) {
    return static_cast<int32_t>(std::min(id + kSpareIDs, kHighestID));
}

}  // namespace

int IDMgr::init() {
    const int result = withConnection("IDMgr::init", [this](SAPooledConnection& conn) { return load(conn); });
    if (result != rc::kOk) KIV_ERROR("IDMgr::instance>> IDMgr init fail.");
    return result;
}

// Takes no lock itself: `resumeFromDatabase` calls it with `m_mutex` held, and that mutex cannot
// be locked twice by one thread.
int IDMgr::load(SAPooledConnection& conn) {
    if (const int result = m_database.GetIDResource(m_mapIDInfo, conn); result != rc::kOk) {
        KIV_ERROR("IDMgr::init>> GetIDResource fail.");
        return result;
    }
    const auto found = m_mapIDInfo.find(kIDResourceName);
    if (found == m_mapIDInfo.end()) {
        KIV_ERROR("IDMgr::init>>not find %s from m_mapIDInfo.", kIDResourceName);
        return rc::kFailed;
    }
    if (const int result = resume(found->second, conn); result != rc::kOk) return result;

    const int result = m_database.GetVirNEMaxID(m_lastVirtualNE, conn);
    if (result != rc::kOk) KIV_ERROR("IDMgr::init>>GetVirNEMaxID: get VirtualNE max DevID failed! nRet(%ld).", result);
    return result;
}

/// Sets the counter to the highest ID in use, and sees to it that the reserved bound lies above that.
int IDMgr::resume(IDInfo& info, SAPooledConnection& conn) const {
    // The starting value is the floor for the search, so with no objects stored the first ID
    // handed out is 101.
    int32_t highest = kLastSystemID;
    for (const char* table : {kSubnetTable, kNETable, kLinkTable, kGroupTable}) {
        if (const int result = m_database.checkMaxObjID(conn, table, "obj_id", highest); result != rc::kOk) {
            KIV_ERROR("IDMgr::init>>checkMaxObjID from %s failed(%ld).", table, result);
            return result;
        }
    }
    KIV_INFO("IDMgr::init>>update m_mapIDInfo(%s) m_CurMaxID(%ld)to(%ld).", info.name, info.m_CurMaxID, highest);
    info.m_CurMaxID = highest;

    // With 250 as both the highest ID and the stored bound, the new bound is 350. The copy in
    // memory follows only after the database has taken it.
    if (info.m_nDBMaxID <= highest) {
        const int32_t bound = boundAbove(highest);
        if (const int result = m_database.SetMaxID(info.name, bound, conn); result != rc::kOk) {
            KIV_ERROR("IDMgr::init>>SetMaxObjID fail and rollback,error Code: %d!", result);
            return result;
        }
        KIV_INFO("IDMgr::init>>update m_mapIDInfo(%s) m_nDBMaxID(%ld)to(%ld).", info.name, info.m_nDBMaxID, bound);
        info.m_nDBMaxID = bound;
    }
    KIV_INFO("IDMgr::init>>m_mapIDInfo(%s)m_nDBMaxID(%ld)m_CurMaxID(%ld) finish.", info.name, info.m_nDBMaxID,
             info.m_CurMaxID);
    return rc::kOk;
}

int IDMgr::getObjID(std::vector<int32_t>& ids, int count, const std::string& resource) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_mapIDInfo.find(resource);
    if (found == m_mapIDInfo.end()) {
        KIV_ERROR("IDMgr::getObjID>> no type(%s) in resource.", resource);
        return rc::kFailed;
    }
    IDInfo& info = found->second;
    KIV_INFO("getObjID>>New ObjID(%ld)nCount(%ld) for typeName(%s).", int64_t{info.m_CurMaxID} + 1, count, resource);
    // Widened to 64 bits because the sum may exceed an `int32_t`. With the counter at 340, a bound
    // of 350 and a count of 20, the bound is raised to 350 + 20 + 100 = 470 and the IDs are 341 to
    // 360.
    if (int64_t{info.m_CurMaxID} + count > info.m_nDBMaxID) {
        if (const int result = reserve(info, count); result != rc::kOk) {
            ids.clear();
            return result;
        }
    }
    for (int taken = 0; taken < count; ++taken) ids.push_back(++info.m_CurMaxID);
    return rc::kOk;
}

// Raises the bound but leaves the counter to `getObjID`, so a failure uses up no ID. The first
// check makes sure that even a clamped bound covers the request.
int IDMgr::reserve(IDInfo& info, int count) const {
    if (int64_t{info.m_CurMaxID} + count > kHighestID) {
        KIV_ERROR("IDMgr::getObjID>> the IDs of %s are used up.", info.name);
        return rc::kFailed;
    }
    const int32_t bound = boundAbove(int64_t{info.m_nDBMaxID} + count);
    const int result = withConnection(
        "IDMgr::getObjID", [&](SAPooledConnection& conn) { return m_database.SetMaxID(info.name, bound, conn); });
    if (result != rc::kOk) {
        KIV_ERROR("IDMgr::GetBulkObjID>>SetMaxObjID fail and rollback,error Code: %d!", result);
        return result;
    }
    info.m_nDBMaxID = bound;
    KIV_INFO("IDMgr::getObjID>>Now m_mapIDInfo(%s)m_CurMaxID(%ld)m_nDBMaxID(%ld).", info.name, info.m_CurMaxID + count,
             bound);
    return rc::kOk;
}

int IDMgr::resumeFromDatabase() {
    const std::lock_guard lock(m_mutex);
    // `load` fills the members in place, so the old map is moved aside and the old number copied,
    // to be put back on failure. The lock is held throughout, which keeps `getObjID` from seeing
    // the emptied map.
    std::map<std::string, IDInfo> resources = std::exchange(m_mapIDInfo, {});
    const uint32_t lastVirtualNE = m_lastVirtualNE;
    const int result =
        withConnection("IDMgr::resumeFromDatabase", [this](SAPooledConnection& conn) { return load(conn); });
    if (result != rc::kOk) {
        m_mapIDInfo = std::move(resources);
        m_lastVirtualNE = lastVirtualNE;
    }
    return result;
}

// Counts in memory alone; no bound is stored for these numbers.
int IDMgr::getVNEID(uint32_t& number) {
    const std::lock_guard lock(m_mutex);
    number = ++m_lastVirtualNE;
    return rc::kOk;
}

}  // namespace Oxelkiv
