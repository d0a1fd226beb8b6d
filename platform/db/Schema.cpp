#include "platform/db/Schema.h"

#include <algorithm>
#include <unordered_map>

#include "platform/db/CTransGuard.h"
#include "platform/db/SACommand.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

template <typename Items>
auto* findByName(const Items& items, std::string_view name) {
    const auto found = std::ranges::find_if(items, [&](const auto& item) { return equalsIgnoreCase(item.name, name); });
    return found == items.end() ? nullptr : &*found;
}

/// The length of every text column, by its key in lower case.
std::unordered_map<std::string, size_t> collectFieldLengths() {
    std::unordered_map<std::string, size_t> lengths;
    for (const TableSchema& table : allTables()) {
        const std::string prefix = lowerCase(table.name) + "_";
        for (const ColumnSchema& column : table.columns) {
            if (column.type != ColumnType::kText) continue;
            lengths[prefix + lowerCase(column.name)] = column.length;
            // Callers spell the keys of these two columns with an underscore.
            if (column.name == "featurename") lengths[prefix + "feature_name"] = column.length;
            if (column.name == "featurevalue") lengths[prefix + "feature_value"] = column.length;
        }
    }
    return lengths;
}

/// SQLite's integers all have 64 bits, so a check gives them the range that PostgreSQL's types have.
std::string sqliteType(const ColumnSchema& column) {
    if (!column.isNumeric()) return column.type == ColumnType::kText ? "text" : "blob";
    const int64_t highest = column.type == ColumnType::kInt16 ? INT16_MAX : INT32_MAX;
    return formatText("integer check(%s between %d and %d)", column.name, -highest - 1, highest);
}

std::string postgreSqlType(const ColumnSchema& column) {
    if (!column.isNumeric()) return column.type == ColumnType::kText ? "text collate \"C\"" : "bytea";
    return column.type == ColumnType::kInt16 ? "smallint" : "integer";
}

std::string tableDdl(std::string_view kind, std::string_view name, std::span<const ColumnSchema> columns,
                     std::string_view lastItem, SAClient_t client) {
    const bool sqlite = client == SAClient_t::kSqlite;
    std::vector<std::string> items;
    for (const ColumnSchema& column : columns) {
        const char* empty = column.isNumeric() ? "0" : sqlite && column.type == ColumnType::kBlob ? "x''" : "''";
        items.push_back(formatText("%s %s not null default %s", column.name,
                                   sqlite ? sqliteType(column) : postgreSqlType(column), empty));
    }
    if (!lastItem.empty()) items.emplace_back(lastItem);
    return formatText("create %s if not exists %s(%s)%s", kind, name, join(items, ", "), sqlite ? " strict" : "");
}

std::vector<std::string> permanentTableDdl(const TableSchema& table, SAClient_t client) {
    std::string key;
    if (!table.primaryKey.empty()) {
        key = formatText("primary key(%s)", table.primaryKey);
    } else if (client == SAClient_t::kPostgreSql) {
        key = "rowid bigint generated always as identity";
    }
    std::vector<std::string> statements = {tableDdl("table", table.name, table.columns, key, client)};
    const auto addIndexes = [&](std::string_view kind, const std::vector<std::string_view>& columnLists) {
        for (const std::string_view columns : columnLists) {
            statements.push_back(formatText("create %s if not exists %s on %s(%s)", kind, indexName(table, columns),
                                            table.name, columns));
        }
    };
    addIndexes("unique index", table.uniqueIndexes);
    addIndexes("index", table.indexes);
    return statements;
}

}  // namespace

std::string indexName(const TableSchema& table, std::string_view columns) {
    return formatText("%s_by_%s", table.name, columns.substr(0, columns.find(',')));
}

bool ColumnSchema::holds(int64_t number) const {
    return type == ColumnType::kInt16 ? std::in_range<int16_t>(number) : std::in_range<int32_t>(number);
}

const ColumnSchema* TableSchema::findColumn(std::string_view columnName) const {
    return findByName(columns, columnName);
}

const TableSchema* findTable(std::string_view name) {
    return findByName(allTables(), name);
}

bool fitsField(std::string_view key, std::string_view value) {
    static const auto lengths = collectFieldLengths();
    static const size_t shortest =
        std::ranges::min_element(lengths, {}, [](auto& entry) { return entry.second; })->second;
    if (value.size() <= shortest) return true;
    const auto found = lengths.find(lowerCase(key));
    return found == lengths.end() || value.size() <= found->second;
}

void createSchema(SAConnection& conn) {
    CTransGuard transaction(conn);
    transaction.begin_tran();
    for (const TableSchema& table : allTables()) {
        for (const std::string& statement : permanentTableDdl(table, conn.clientType())) {
            SACommand(conn, statement).Execute();
        }
    }
    transaction.commit_tran();
}

std::string temporaryTableDdl(std::string_view name, std::span<const ColumnSchema> columns, SAClient_t client) {
    return tableDdl("temp table", name, columns, "", client);
}

}  // namespace Oxelkiv
