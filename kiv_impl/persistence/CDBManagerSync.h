#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/persistence/CDBManager.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The temporary table in which the bulk changes stage their journal rows.
inline constexpr char kSyncStagingTable[] = "tbl_tmpsync";

/// What happened to one object: created, deleted, or the `CFieldAndBit` mask of its changed attributes.
struct SyncRecord {
    static constexpr int32_t kCreated = -1;
    static constexpr int32_t kDeleted = 0;

    std::string dn;
    int32_t columninfo = kDeleted;
};

/// The attribute changes of each object, by DN.
using ChangesByDN = std::map<std::string, std::vector<ModifyAttr_C>>;

/// The change journal, tbl_sync: one row per object of each change, stamped with the change timer. Creating the manager
/// sets the change timer from the journal; when that cannot be read there is no manager.
///
/// The writers run inside the transaction of the change, under `g_dataMutex` for writing; a row written without that
/// hold ends the process. `kind` is one of `objtype`;
/// `timer` receives the value on the rows and stays as it is when there is nothing to write.
class CDBManagerSync : public CDBManager, public Singleton<CDBManagerSync> {
public:
    bool InitDB() const;

    int recordCreationSyncMessage(const DNVec& dns, int kind, uint32_t& timer, SAPooledConnection& conn) const;
    int recordDeletionSyncMessage(const DNVec& dns, int kind, uint32_t& timer, SAPooledConnection& conn) const;
    int recordSyncMessage(const DNVec& dns, int kind, bool created, uint32_t& timer, SAPooledConnection& conn) const;
    int recordSyncMessage(const std::vector<SyncRecord>& records, int kind, uint32_t& timer,
                          SAPooledConnection& conn) const;
    /// An object none of whose changes names an attribute of the kind, in its listed spelling, gets no row.
    int recordSyncMessageForModification(const ChangesByDN& changes, int kind, uint32_t& timer,
                                         SAPooledConnection& conn) const;

    /// The staged way: these leave a temporary table holding exactly the rows, also when there are none, and
    /// `RecordSyncInfo` copies them into the journal. Inside a transaction they travel with the next statement that is
    /// read, or with the commit.
    int recordSyncMessageForModification(const ChangesByDN& changes, int kind, uint32_t& timer,
                                         SAPooledConnection& conn, const std::string& stagingTable) const;
    int BulkInsertSyncInfo(const std::vector<SyncRecord>& records, int kind, uint32_t& timer, SAPooledConnection& conn,
                           const std::string& stagingTable) const;
    int RecordSyncInfo(SAPooledConnection& conn, const std::string& stagingTable) const;

    /// Replaces `rows` with those after `timer`, in the order in which they were written, and raises `timer` to the
    /// last finished change among them: more rows may yet join the change in progress, so its rows come again next
    /// time. `rc::kFailed`, with `timer` untouched, when the journal does not go on right after it.
    int querySyncMessageAfterTimer(SyncDBResult& rows, int32_t& timer, SAPooledConnection& conn) const;

    /// What the rows after `timer` span: the lowest and the highest timer among them, none when there are none, and
    /// how many rows each kind of object has.
    struct Span {
        std::optional<int32_t> oldest;
        int32_t newest = 0;
        std::map<int32_t, size_t> rowsByKind;
    };
    int querySyncSpan(int32_t timer, Span& span, SAPooledConnection& conn) const;

    /// Replaces `records` by up to `count` rows of a kind after `timer` and up to `newest`, of the DNs after `afterDN`
    /// (of all for none), by DN and then in the order in which they were written.
    int querySyncRecordsByDN(int32_t kind, int32_t timer, int32_t newest, const std::optional<std::string>& afterDN,
                             size_t count, std::vector<SyncRecord>& records, SAPooledConnection& conn) const;

    // These take a connection of their own.

    /// Sets the change timer and the journal's lower edge from the stored rows.
    int getMaxTimer() const;
    /// The exclusive upper bound of a trim from the oldest row: the lowest stored timer value at or above `target`,
    /// unless the rows below that are more than `rowCap`; then the lowest value above the one that holds the row after
    /// the first `rowCap` in timer order. None when no value at or above `target` is stored. Reads about `rowCap` index
    /// entries at most: the journal's length does not matter.
    int getTrimBound(uint32_t target, uint32_t rowCap, std::optional<uint32_t>& bound) const;
    /// Deletes the rows with `from` <= timer < `to`, all or none.
    int clearSyncData(int32_t from, int32_t to) const;

private:
    friend Singleton;
    CDBManagerSync() = default;

    int init() const { return getMaxTimer(); }
};

}  // namespace Oxelkiv
