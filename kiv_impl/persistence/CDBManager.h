#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "platform/db/SAConnection.h"

namespace Oxelkiv {

inline constexpr char kNETable[] = "tbl_ne";
inline constexpr char kSubnetTable[] = "tbl_sn";
inline constexpr char kLinkTable[] = "tbl_link";
inline constexpr char kGroupTable[] = "tbl_negroup";
inline constexpr char kNETypeTable[] = "tbl_netype";
inline constexpr char kSubnetTypeTable[] = "tbl_sntype";
inline constexpr char kLinkTypeTable[] = "tbl_linktype";
inline constexpr char kGroupTypeTable[] = "tbl_negrouptype";

/// How a writer of rows learns that each update hit its rows.
enum class RowCheck {
    /// It counts the rows that the updates matched.
    kCount,
    /// The count decides nothing, as the caller has read every row in the same transaction or does not ask for it: the
    /// updates are sent for their effect alone, and travel with the next statement that is read, or with the commit
    /// (`SACommand::SendBatch`).
    kSent,
};

/// The attribute changes of each object, by object ID.
using ChangesByObjID = std::map<int32_t, std::vector<ModifyAttr_C>>;

/// The base of the database managers: the four type tables, and what every object table needs.
///
/// Managers hold no state and take no lock. An operation that is given a connection works inside
/// its caller's transaction and never ends it. It returns `rc::kDatabase` after a database error,
/// leaving what it has written for the caller to roll back and what it has read in the outputs.
///
/// An operation that takes object IDs with the name of an ID table reads that table instead of the
/// IDs when there are 120 or more; the caller fills it first, with `BulkInsertIntToTbl`.
class CDBManager {
public:
    virtual ~CDBManager() = default;

    /// Whether the manager is ready for use; most have nothing to prepare.
    bool InitDB() const { return true; }

    /// Inserts one row per feature, so a type without features is not stored.
    int createObjectType(const std::vector<TypeInfo_C>& types, std::string_view table, SAPooledConnection& conn) const;
    int createObjectType(const TypeInfo_C& type, std::string_view table, SAPooledConnection& conn) const;
    int deleteObjectType(const std::vector<TypeInfo_C>& types, std::string_view table, SAPooledConnection& conn) const;
    /// Replaces `types` with the types of these IDs (all for none), by ascending ID, their features
    /// in the order in which they were stored.
    int queryObjectType(const std::vector<int32_t>& typeIDs, std::string_view table, SAPooledConnection& conn,
                        std::vector<TypeInfo_C>& types) const;
    int queryObjectType(std::string_view table, SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const;

    /// Replaces `matches` with the ascending IDs of the rows that meet a client's `filter` (see
    /// `parseFilter`) and, when `objIDs` are given, are among them. `ownFilter` is a condition of
    /// the service that must hold as well. IDs without any filter are handed back unchecked.
    /// A filter that is not accepted gives `rc::kInvalid` before any statement runs.
    int queryObjID(const std::vector<int32_t>& objIDs, std::string_view filter, std::string_view table,
                   std::vector<int32_t>& matches, SAPooledConnection& conn, std::string_view ownFilter = {}) const;

    int clearTableData(SAPooledConnection& conn, std::string_view table) const;
    int deleteNode(SAPooledConnection& conn, std::string_view table, const std::vector<int32_t>& objIDs,
                   std::string_view idTable) const;

    /// Leaves the connection's temporary table `idTable` holding exactly `objIDs`. With
    /// `onlyWhenMany` it does nothing for a list short enough to go into a statement.
    int BulkInsertIntToTbl(const std::vector<int32_t>& objIDs, SAPooledConnection& conn, std::string_view idTable,
                           bool onlyWhenMany) const;

protected:
    /// Empties the tables in order, up to the first that fails.
    int clearTables(std::string_view operation, SAPooledConnection& conn,
                    std::initializer_list<std::string_view> tables) const;
    /// `createObjectType`, after emptying the table when asked to.
    int storeTypes(std::string_view operation, const std::vector<TypeInfo_C>& types, std::string_view table,
                   SAPooledConnection& conn, bool clearFirst) const;

    static std::vector<int32_t> typeIDsOf(const std::vector<TypeInfo_C>& types);
    /// Appends `count` new object IDs; `rc::kDatabase` when the allocator has none to give.
    static int takeObjIDs(std::string_view operation, int count, std::vector<int32_t>& objIDs);
};

/// The ID table of one read: named after `baseName` for this connection alone, filled only when the
/// IDs are too many for a statement, and dropped again when this object ends.
class ScopedIDTable {
public:
    ScopedIDTable(const std::string& baseName, SAPooledConnection& conn);
    ~ScopedIDTable();

    ScopedIDTable(const ScopedIDTable&) = delete;
    ScopedIDTable& operator=(const ScopedIDTable&) = delete;

    /// The result of `CDBManager::BulkInsertIntToTbl`.
    int fill(const std::vector<int32_t>& objIDs);
    const std::string& name() const { return m_name; }

private:
    SAPooledConnection& m_conn;
    const std::string m_name;
    bool m_exists = false;
};

}  // namespace Oxelkiv
