/*
 * Writes, reads and trims the change journal tbl_sync, in which each row says what a change did to
 * one DN. Creations, deletions and modifications all become SyncRecords, and insertRows stamps a
 * whole batch with the current change timer. A batch goes straight into the journal or first into
 * a staging table, which RecordSyncInfo then copies over. Readers ask for the rows after a
 * client's timer, as a list, a summary or pages by DN. getMaxTimer seeds the shared timers in
 * KIVUtils from the stored rows, and the writers and querySyncMessageAfterTimer rely on that
 * timer.
 */
#include "kiv_impl/persistence/CDBManagerSync.h"

#include <algorithm>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/db/DBDiffer.h"
#include "platform/os/Clock.h"

namespace Oxelkiv {
namespace {

// The order matters twice: the five values of AddRow in insertRows follow it, and RecordSyncInfo
// uses it for both the target and the source of its copy.
constexpr char kColumns[] = "dn, objtype, columninfo, timer, operatetime";

// All rows of a call share one timer and one wall time, so readers see them as one change. The
// timer is read here but not advanced, so later calls add to the same change until it is moved on
// elsewhere. Callers turn away empty batches first, which is what leaves `timer` as it was when
// nothing is written.
void insertRows(const std::string& table, const std::vector<SyncRecord>& records, int kind, uint32_t& timer,
                SAPooledConnection& conn) {
    requireDataWrite();
    const auto now = static_cast<int32_t>(Clock::current().wallTime());
    timer = KIVUtils::getSyncTimer();
    SACommand insert(conn, "insert into " + table + "(" + kColumns + ") values(:1, :2, :3, :4, :5)");
    for (const SyncRecord& record : records) {
        insert.AddRow(record.dn, kind, record.columninfo, static_cast<int32_t>(timer), now);
    }
    insert.SendBatch();
}

// Gives at most one record per DN, in DN order, since the input is a map. An attribute changed
// several times counts once, because the names pass through a set.
std::vector<SyncRecord> modificationRecords(const ChangesByDN& changes, int kind) {
    std::vector<SyncRecord> records;
    records.reserve(changes.size());
    for (const auto& [dn, attrs] : changes) {
        std::set<std::string> names;
        for (const ModifyAttr_C& attr : attrs) names.insert(attr.name);
        // A mask of 0 must not be stored: it equals SyncRecord::kDeleted, so a reader would take
        // the modification for a deletion.
        if (const int32_t mask = CFieldAndBit::getBitMask(names, kind); mask != 0) {
            records.push_back({dn, mask});
        } else {
            KIV_WARN(" CDBManagerSync::recordSyncMessageForModification>>columnInfo is 0");
        }
    }
    return records;
}

}  // namespace

bool CDBManagerSync::InitDB() const {
    return getMaxTimer() == rc::kOk;
}

int CDBManagerSync::recordCreationSyncMessage(const DNVec& dns, int kind, uint32_t& timer,
                                              SAPooledConnection& conn) const {
    return recordSyncMessage(dns, kind, true, timer, conn);
}

int CDBManagerSync::recordDeletionSyncMessage(const DNVec& dns, int kind, uint32_t& timer,
                                              SAPooledConnection& conn) const {
    return recordSyncMessage(dns, kind, false, timer, conn);
}

int CDBManagerSync::recordSyncMessage(const DNVec& dns, int kind, bool created, uint32_t& timer,
                                      SAPooledConnection& conn) const {
    if (dns.empty()) {
        KIV_WARN("CDBManagerSync::recordSyncMessage>>No record!");
        return rc::kOk;
    }
    std::vector<SyncRecord> records;
    records.reserve(dns.size());
    // A DN listed twice gets two rows with the same timer.
    for (const std::string& dn : dns) records.push_back({dn, created ? SyncRecord::kCreated : SyncRecord::kDeleted});
    return recordSyncMessage(records, kind, timer, conn);
}

int CDBManagerSync::recordSyncMessage(const std::vector<SyncRecord>& records, int kind, uint32_t& timer,
                                      SAPooledConnection& conn) const {
    // Also reached with changes that were not empty, when none of them gave a mask other than 0.
    if (records.empty()) {
        KIV_WARN("CDBManagerSync::recordSyncMessage>>no record need to insert.type:%ld", kind);
        return rc::kOk;
    }
    return guardDatabase("CDBManagerSync::recordSyncMessage",
                         [&] { insertRows("tbl_sync", records, kind, timer, conn); });
}

int CDBManagerSync::recordSyncMessageForModification(const ChangesByDN& changes, int kind, uint32_t& timer,
                                                     SAPooledConnection& conn) const {
    if (changes.empty()) {
        KIV_WARN("CDBManagerSync::recordSyncMessageForModification>>No record!");
        return rc::kOk;
    }
    return recordSyncMessage(modificationRecords(changes, kind), kind, timer, conn);
}

// Has no early return for empty changes, unlike the overload without a staging table: the table
// must be made anew even then, or RecordSyncInfo would find none or copy the rows of an earlier
// use.
int CDBManagerSync::recordSyncMessageForModification(const ChangesByDN& changes, int kind, uint32_t& timer,
                                                     SAPooledConnection& conn, const std::string& stagingTable) const {
    return BulkInsertSyncInfo(modificationRecords(changes, kind), kind, timer, conn, stagingTable);
}

int CDBManagerSync::BulkInsertSyncInfo(const std::vector<SyncRecord>& records, int kind, uint32_t& timer,
                                       SAPooledConnection& conn, const std::string& stagingTable) const {
    if (stagingTable.empty()) {
        KIV_ERROR("CDBManagerSync::BulkInsertSyncInfo>>table name invalid, tblName is %s.", stagingTable);
        return rc::kDatabase;
    }
    constexpr char kOperation[] = "CDBManagerSync::BulkInsertSyncInfo";
    if (executeStatement(kOperation, conn, Sql("drop table if exists " + stagingTable)) != rc::kOk) {
        KIV_ERROR("CDBManagerSync::BulkInsertSyncInfo>>drop table fail, table name is %s.", stagingTable);
        return rc::kDatabase;
    }
    if (executeStatement(kOperation, conn, Sql(DBDiffer::Instance()->createSyncStagingTable(stagingTable))) !=
        rc::kOk) {
        KIV_ERROR("CDBManagerSync::BulkInsertSyncInfo>>createSyncTable table fail, table name is %s.", stagingTable);
        return rc::kDatabase;
    }
    // Checked only after the table was recreated, so that success always leaves a table holding
    // exactly these rows, here none.
    if (records.empty()) {
        KIV_WARN("CDBManagerSync::BulkInsertSyncInfo>>no record need to insert.");
        return rc::kOk;
    }
    return guardDatabase(kOperation, [&] { insertRows(stagingTable, records, kind, timer, conn); });
}

// The rows keep the timer and time they were staged with, so staging and copying belong to the
// same change.
int CDBManagerSync::RecordSyncInfo(SAPooledConnection& conn, const std::string& stagingTable) const {
    requireDataWrite();
    return guardDatabase("CDBManagerSync::RecordSyncInfo", [&] {
        SACommand(conn, formatText("insert into tbl_sync(%s) select %s from %s", kColumns, kColumns, stagingTable))
            .Send();
    });
}

int CDBManagerSync::querySyncMessageAfterTimer(SyncDBResult& rows, int32_t& timer, SAPooledConnection& conn) const {
    // Read before the journal, so that every row up to it is certain to be in the answer.
    const int32_t lastFinished = static_cast<int32_t>(KIVUtils::getSyncTimer()) - 1;
    return guardDatabase("CDBManagerSync::querySyncMessageAfterTimer", [&] {
        SACommand query(conn,
                        "select dn,objtype,columninfo,timer from tbl_sync where timer > :1 order by timer, rowid");
        query.Execute(timer);
        KIV_INFO("CDBManagerSync::querySyncMessageAfterTimer>>SQL:%s.", query.sql());
        rows = {};
        // Starting from the client's timer makes an answer without rows leave `timer` unchanged at
        // the end.
        int32_t newest = timer;
        while (query.FetchNext()) {
            newest = query.integer(3);
            // Only the first row is tested, as it has the lowest timer. With timer 10, a first row
            // at 11 goes on directly, while one at 13 means that the rows between are gone and the
            // client cannot catch up from here.
            if (rows.dns.empty() && static_cast<uint32_t>(timer) + 1 < static_cast<uint32_t>(newest)) {
                KIV_WARN(
                    "CDBManagerSync::querySyncMessageAfterTimer>>tbl_sync discontinuous:input timer(%d)+1 < "
                    "iMinTimer(%d),fail(%d).",
                    timer, newest, rc::kFailed);
                return rc::kFailed;
            }
            query.read(rows.dns.emplace_back(), rows.objTypes.emplace_back(), rows.opTypes.emplace_back());
            KIV_INFO("CDBManagerSync::querySyncMessageAfterTimer>>timer=%ld,objType=%ld,opType=%ld.", newest,
                     rows.objTypes.back(), rows.opTypes.back());
        }
        // With timer 10, rows up to 12 and a current change timer of 12, lastFinished is 11 and
        // the client gets 11, so the rows at 12 are sent again. The outer max keeps the timer from
        // going back.
        timer = std::max(timer, std::min(newest, lastFinished));
        return rc::kOk;
    });
}

int CDBManagerSync::querySyncSpan(int32_t timer, Span& span, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerSync::querySyncSpan", [&] {
        SACommand query(
            conn, "select objtype,count(*),min(timer),max(timer) from tbl_sync where timer > :1 group by objtype");
        query.Execute(timer);
        span = {};
        span.newest = timer;
        while (query.FetchNext()) {
            int32_t kind = 0;
            int32_t oldest = 0;
            int32_t newest = 0;
            size_t rows = 0;
            query.read(kind, rows, oldest, newest);
            span.rowsByKind[kind] = rows;
            // The first group sets the value and later ones can only lower it: groups spanning 11
            // to 14 and 12 to 20 give oldest 11 and newest 20.
            span.oldest = std::min(span.oldest.value_or(oldest), oldest);
            span.newest = std::max(span.newest, newest);
        }
    });
}

// Pages go on by DN, not by row, so `afterDN` must be a DN whose rows were all taken already: any
// left over at the end of a page are skipped by the next.
int CDBManagerSync::querySyncRecordsByDN(int32_t kind, int32_t timer, int32_t newest,
                                         const std::optional<std::string>& afterDN, size_t count,
                                         std::vector<SyncRecord>& records, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerSync::querySyncRecordsByDN", [&] {
        constexpr char kRows[] = "select dn,columninfo from tbl_sync where objtype = :1 and timer > :2 and timer <= :3";
        // The limit is parameter 5 with a start DN and 4 without, so the two Execute calls below
        // must keep matching these two texts.
        SACommand query(conn, afterDN ? formatText("%s and dn > :4 order by dn, timer, rowid limit :5", kRows)
                                      : formatText("%s order by dn, timer, rowid limit :4", kRows));
        const auto limit = static_cast<int64_t>(count);
        afterDN ? query.Execute(kind, timer, newest, *afterDN, limit) : query.Execute(kind, timer, newest, limit);
        records.clear();
        while (query.FetchNext()) {
            SyncRecord& record = records.emplace_back();
            query.read(record.dn, record.columninfo);
        }
    });
}

int CDBManagerSync::getMaxTimer() const {
    return withConnection("CDBManagerSync::getMaxTimer", [](SAPooledConnection& conn) {
        SACommand query(conn, "select max(timer),min(timer) from tbl_sync");
        query.Execute();
        uint32_t newest = 0;
        uint32_t oldest = 0;
        if (query.FetchNext()) query.read(newest, oldest);
        // The next change must not share a timer with a stored one: with 41 as the highest, it
        // gets 42.
        KIVUtils::setSyncTimer(newest + 1);
        KIVUtils::setMinSyncTimer(oldest);
        KIV_INFO("CDBManagerSync::getMaxTimer>>get max timer: %d,min timer: %d", newest + 1, oldest);
    });
}

int CDBManagerSync::getTrimBound(uint32_t target, uint32_t rowCap, std::optional<uint32_t>& bound) const {
    return withConnection("CDBManagerSync::getTrimBound", [&](SAPooledConnection& conn) {
        SACommand atTarget(conn, "select timer from tbl_sync where timer >= :1 order by timer limit 1");
        atTarget.Execute(static_cast<int32_t>(target));
        // `bound` stays as the caller passed it. Otherwise it becomes a stored timer, and being
        // exclusive it leaves at least that row, from which getMaxTimer can still derive the
        // timer.
        if (!atTarget.FetchNext()) return;
        bound = atTarget.get<uint32_t>(0);
        // The value after the one that holds the row past the cap, when that comes before the target.
        SACommand pastCap(conn,
                          "select timer from tbl_sync where timer < :1 and timer > "
                          "(select timer from tbl_sync order by timer limit 1 offset :2) order by timer limit 1");
        // For timers 1, 2, 2, 3, 4, 5 with target 5 and cap 2, the row at offset 2 has timer 2, so
        // the bound is 3. Three rows fall below it, one over the cap, because a change is not
        // split. With no row at that offset the comparison matches nothing and the target's bound
        // stands.
        pastCap.Execute(static_cast<int32_t>(target), static_cast<int32_t>(rowCap));
        if (pastCap.FetchNext()) bound = pastCap.get<uint32_t>(0);
        KIV_INFO("CDBManagerSync::getTrimBound>>trim below timer %u", *bound);
    });
}

// The upper end is exclusive, as getTrimBound gives it: from 1 to 3 deletes timers 1 and 2. The
// lower edge held in KIVUtils is not moved here.
int CDBManagerSync::clearSyncData(int32_t from, int32_t to) const {
    return withTransaction("CDBManagerSync::clearSyncData", [&](SAPooledConnection& conn) {
        KIV_INFO("CDBManagerSync::clearSyncData>> SQL: delete from tbl_sync where timer >= %d and timer < %d.", from,
                 to);
        SACommand(conn, "delete from tbl_sync where timer >= :1 and timer < :2").Execute(from, to);
    });
}

}  // namespace Oxelkiv
