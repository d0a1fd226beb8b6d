#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DatabaseServer.h"

// The one description of the service's tables. The DDL of both databases, the field lengths and
// the column names that filters and modifications may use all follow from it.

namespace Oxelkiv {

class SAConnection;

/// What the installer writes into `tbl_schemaversion(version)` once an installation is complete.
inline constexpr int32_t kSchemaVersion = 1;

enum class ColumnType { kText, kInt16, kInt32, kBlob };

struct ColumnSchema {
    std::string_view name;
    ColumnType type;
    /// For a text, the most bytes that `fitsField` lets pass.
    size_t length = 0;

    bool isNumeric() const { return type == ColumnType::kInt16 || type == ColumnType::kInt32; }
    /// Whether a numeric column can hold `number`.
    bool holds(int64_t number) const;
};

/// No column is ever NULL: one that an insert leaves out is "", 0 or no bytes.
struct TableSchema {
    std::string_view name;
    std::vector<ColumnSchema> columns;
    /// The column that identifies a row. A table without one remembers the order of insertion
    /// instead: "order by rowid" gives it on both databases.
    std::string_view primaryKey = {};
    /// Each entry is the column list of one index.
    std::vector<std::string_view> uniqueIndexes = {};
    std::vector<std::string_view> indexes = {};

    /// Finds a column by its name in any case; null when there is none.
    const ColumnSchema* findColumn(std::string_view columnName) const;
};

/// The name of the index of `table` on `columns`, one entry of its index lists.
std::string indexName(const TableSchema& table, std::string_view columns);

std::span<const TableSchema> allTables();
/// Finds a table by its name in any case; null when there is none.
const TableSchema* findTable(std::string_view name);

/// Whether `value` fits the column that `key` names as "<table>_<column>" in any case
/// ("tbl_ne_label"). A key that names no text column passes.
bool fitsField(std::string_view key, std::string_view value);

/// Creates the tables and indexes that are missing, all or none; existing ones keep their rows.
/// Throws `SAException` on failure.
void createSchema(SAConnection& conn);

/// The statement that creates a temporary table of a connection, unless it exists.
std::string temporaryTableDdl(std::string_view name, std::span<const ColumnSchema> columns, SAClient_t client);

}  // namespace Oxelkiv
