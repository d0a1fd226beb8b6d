#pragma once

#include <string>
#include <string_view>

#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// Pieces of SQL in the dialect of the database that `CDBMgrEngine` runs on. Stateless; safe to use from any thread.
class DBDiffer : public Singleton<DBDiffer> {
public:
    /// Creates a temporary table with the columns label, parent_lk, paras, memo, direction, obj_id
    /// and bitinfo, in which link changes are staged.
    std::string createLinkStagingTable(std::string_view name) const;
    /// Creates a temporary table with the five columns of the journal.
    std::string createSyncStagingTable(std::string_view name) const;
    /// The number of characters in a text column.
    std::string lengthOf(std::string_view column) const;

private:
    friend Singleton;
    DBDiffer() = default;
};

}  // namespace Oxelkiv
