/*
 * Builds SQL text from the schema's table definitions and the client type of the running engine;
 * nothing is executed here.
 */
#include "platform/db/DBDiffer.h"

#include "platform/db/CDBMgrEngine.h"
#include "platform/db/Schema.h"

namespace Oxelkiv {

std::string DBDiffer::createLinkStagingTable(std::string_view name) const {
    std::vector<ColumnSchema> columns;
    for (const std::string_view column : {"label", "parent_lk", "paras", "memo", "direction", "obj_id"}) {
        // Column types are copied from the schema, so each name listed must exist in tbl_link;
        // bitinfo is added separately with its own type.
        columns.push_back(*findTable("tbl_link")->findColumn(column));
    }
    columns.push_back({"bitinfo", ColumnType::kInt32});
    return temporaryTableDdl(name, columns, CDBMgrEngine::Instance()->getDBClientType());
}

std::string DBDiffer::createSyncStagingTable(std::string_view name) const {
    return temporaryTableDdl(name, findTable("tbl_sync")->columns, CDBMgrEngine::Instance()->getDBClientType());
}

std::string DBDiffer::lengthOf(std::string_view column) const {
    return "length(" + std::string(column) + ")";
}

}  // namespace Oxelkiv
