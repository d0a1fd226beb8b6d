/*
 * Finds out which rows a change writes by comparing two snapshots, turns the difference into
 * prepared statements, and replays these for other objects while timing the database. `learn` and
 * `learnQuery` fill a kind's list of statements through `add`, which prepares them on the full
 * copy and, where there is one, on the lean copy. `apply` later builds its executions from that
 * list, so a kind must be learnt before it is applied. Until then a value is kept as a rule (a
 * constant, a name or a count) that gives its text once the object's number is known.
 */
#include "bench/Floor.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/db/SACommand.h"
#include "platform/db/SAConnection.h"
#include "platform/db/Schema.h"
#include "platform/util/Text.h"

namespace Oxelkiv::bench {
namespace {

using Row = std::vector<std::string>;

/// The tables that the measured changes write. A snapshot finds a model's rows in them by their DN.
constexpr const char* kWatchedTables[] = {"tbl_ne",      "tbl_locationinfo", "tbl_devsnmppara", "tbl_link",
                                          "tbl_negroup", "tbl_negroup2ne",   "tbl_sync"};

/// Columns whose values the floor numbers anew for each object, since the service hands them out.
bool counts(std::string_view column) {
    return column == "obj_id" || column == "timer";
}

const TableSchema& schemaOf(const std::string& table) {
    const TableSchema* schema = findTable(table);
    if (!schema) throw std::logic_error("no table " + table);
    return *schema;
}

std::vector<std::string> columnNames(const TableSchema& table) {
    // The names keep the schema's order. `snapshotOf` selects by this list, so position n of a row
    // belongs to `table.columns[n]`, which `learn` relies on.
    std::vector<std::string> names;
    for (const ColumnSchema& column : table.columns) names.emplace_back(column.name);
    return names;
}

/// "$1, $2, ..." for `count` parameters.
std::string parameters(size_t count) {
    std::vector<std::string> list;
    for (size_t at = 1; at <= count; ++at) list.push_back("$" + std::to_string(at));
    return join(list, ", ");
}

int columnAt(const TableSchema& table, std::string_view name) {
    for (int at = 0; at < std::ssize(table.columns); ++at) {
        if (table.columns[at].name == name) return at;
    }
    throw std::logic_error("no column " + std::string(name));
}

/// The columns by which a deletion finds a row: the first index that holds the DN.
std::vector<std::string> keyOf(const TableSchema& table) {
    // The primary key is tried first, then the unique indexes, then the others, so a more
    // selective index wins when several hold the DN.
    std::vector<std::string_view> indexes = {table.primaryKey};
    indexes.insert(indexes.end(), table.uniqueIndexes.begin(), table.uniqueIndexes.end());
    indexes.insert(indexes.end(), table.indexes.begin(), table.indexes.end());
    for (const std::string_view index : indexes) {
        std::vector<std::string> columns;
        for (size_t start = 0; start < index.size();) {
            // Cuts a list such as "class, dn": the first separator is at 5, which gives "class"
            // and the next start 7; no other follows, so the end is the size, 9, which gives "dn"
            // and ends the loop.
            const size_t end = std::min(index.find(", ", start), index.size());
            columns.emplace_back(index.substr(start, end - start));
            start = end + 2;
        }
        if (std::ranges::find(columns, "dn") != columns.end()) return columns;
    }
    // Without an index on the DN, the row is found by all its columns.
    return columnNames(table);
}

bool hasUniqueDN(const TableSchema& table) {
    // Holds just for a unique index on the DN alone. One on the DN and another column allows
    // several rows per DN, which could not be paired one to one.
    return std::ranges::find(table.uniqueIndexes, "dn") != table.uniqueIndexes.end();
}

/// The rows of `from` that `without` does not hold, counting duplicates.
std::vector<Row> difference(std::vector<Row> from, std::vector<Row> without) {
    // `set_difference` needs both lists sorted in the same way. With three equal rows in `from`
    // and one in `without`, two remain. The parameters are copies, so the caller's snapshots keep
    // their order.
    std::ranges::sort(from);
    std::ranges::sort(without);
    std::vector<Row> rows;
    std::ranges::set_difference(from, without, std::back_inserter(rows));
    return rows;
}

/// `database` with the service's tables; when `lean`, the NE, subnet and link tables lack the indexes that only
/// filters use.
DatabaseServer withTables(const DatabaseServer& database, bool lean) {
    // The tables are made through a connection that closes on return. Giving back `database` lets
    // the constructor do this before it opens the bare connection, whose statements need the
    // tables to exist when they are prepared.
    SAConnection conn(database);
    createSchema(conn);
    if (!lean) return database;
    // Just the plain indexes go. Primary keys and unique indexes stay, so `keyOf` finds the same
    // unique keys on both copies.
    for (const char* table : {"tbl_ne", "tbl_sn", "tbl_link"}) {
        for (const std::string_view columns : schemaOf(table).indexes) {
            SACommand(conn, "drop index " + indexName(schemaOf(table), columns)).Execute();
        }
    }
    return database;
}

}  // namespace

// Needs at least one DN, since PostgreSQL accepts no empty list. A table without matching rows
// still gets an entry, which `learn` looks up by name.
Snapshot snapshotOf(BareConnection& service, const std::vector<std::string>& dns) {
    Snapshot snapshot;
    for (const char* table : kWatchedTables) {
        snapshot[table] =
            service.rows(formatText("select %s from %s where dn in (%s)", join(columnNames(schemaOf(table)), ", "),
                                    table, parameters(dns.size())),
                         dns);
    }
    return snapshot;
}

Floor::Floor(const DatabaseServer& target, const std::optional<DatabaseServer>& lean)
    : m_conn(withTables(target, false)) {
    if (lean) m_lean.emplace(withTables(*lean, true));
}

// The order of the checks matters: a counting column counts even if its text equals a name. A name
// must match the whole text, and the first match wins. With a pair that turns "NE=b0" into "NE=f"
// and the number, object 7 gets "NE=f7". Any other text stays the same for all objects.
Floor::Value Floor::valueOf(const ColumnSchema& column, const std::string& text, const Names& names) {
    if (counts(column.name)) return {.counts = true, .number = true};
    for (const auto& [model, name] : names) {
        if (text == model) return {.name = name, .number = column.isNumeric()};
    }
    return {.constant = text, .number = column.isNumeric()};
}

void Floor::add(Kind& kind, const std::string& summary, const std::string& sql, std::vector<Value> values) {
    // Just a name ties a statement to an object. A row whose sole varying values are counts, such
    // as an ID or a timer, is written once per batch.
    const bool perObject = std::ranges::any_of(values, [](const Value& value) { return bool(value.name); });
    std::vector<bool> numbers;
    for (const Value& value : values) numbers.push_back(value.number);
    const size_t prepared = m_conn.prepare(sql, numbers);
    // One number serves both copies in `apply`, so both connections must have prepared the same
    // statements in the same order.
    if (m_lean && m_lean->prepare(sql, numbers) != prepared) throw std::logic_error("the floor's copies differ");
    kind.statements.push_back({prepared, std::move(values), perObject, summary});
}

void Floor::learn(const std::string& name, const Snapshot& before, const Snapshot& after, const Names& names) {
    // Learning the same name again adds to the statements already there.
    Kind& kind = m_kinds[name];
    for (const auto& [table, rows] : after) {
        const TableSchema& schema = schemaOf(table);
        std::vector<Row> added = difference(rows, before.at(table));
        std::vector<Row> removed = difference(before.at(table), rows);
        const std::vector<std::string> columns = columnNames(schema);

        // A row that changed shows up as one removed and one added with the same DN. Pairing them
        // gives an update; what is left afterwards was truly deleted or inserted.
        if (hasUniqueDN(schema)) {
            const int dn = columnAt(schema, "dn");
            for (auto old = removed.begin(); old != removed.end();) {
                const auto now = std::ranges::find_if(added, [&](const Row& row) { return row[dn] == (*old)[dn]; });
                if (now == added.end()) {
                    ++old;
                    continue;
                }
                std::vector<std::string> assignments;
                std::vector<Value> values;
                for (size_t at = 0; at < columns.size(); ++at) {
                    // At least one column differs, since `difference` dropped equal rows, so the
                    // list of assignments is not empty.
                    if ((*now)[at] == (*old)[at]) continue;
                    assignments.push_back(formatText("%s = $%d", columns[at], assignments.size() + 1));
                    values.push_back(valueOf(schema.columns[at], (*now)[at], names));
                }
                // The DN comes last to match its place in the statement: with two changed columns
                // these are $1 and $2, and the DN is $3, which is the size of `values` once it is
                // added.
                values.push_back(valueOf(schema.columns[dn], (*old)[dn], names));
                const std::string sql =
                    formatText("update %s set %s where dn = $%d", table, join(assignments, ", "), values.size());
                add(kind, "update " + table, sql, std::move(values));
                // Both halves of the pair leave their lists, or the loops below would also delete
                // and insert the row. `now` and `*old` are not used after this.
                added.erase(now);
                old = removed.erase(old);
            }
        }
        // Deletions come before insertions, so a new row can take a unique key that a removed one
        // held.
        for (const Row& row : removed) {
            const std::vector<std::string> key = keyOf(schema);
            std::vector<std::string> conditions;
            std::vector<Value> values;
            for (const std::string& column : key) {
                conditions.push_back(formatText("%s = $%d", column, conditions.size() + 1));
                const int at = columnAt(schema, column);
                values.push_back(valueOf(schema.columns[at], row[at], names));
            }
            add(kind, "delete " + table, formatText("delete from %s where %s", table, join(conditions, " and ")),
                std::move(values));
        }
        for (const Row& row : added) {
            std::vector<Value> values;
            for (size_t at = 0; at < columns.size(); ++at) {
                values.push_back(valueOf(schema.columns[at], row[at], names));
            }
            add(kind, "insert " + table,
                formatText("insert into %s(%s) values(%s)", table, join(columns, ", "), parameters(columns.size())),
                std::move(values));
        }
    }
    // A change that wrote nothing would make a floor of no cost, and any ratio to it would be
    // meaningless.
    if (kind.statements.empty()) throw std::runtime_error("the service wrote nothing for " + name);
}

void Floor::learnQuery(const std::string& name, const std::string& sql,
                       const std::function<std::vector<std::string>(int64_t)>& values) {
    Kind& kind = m_kinds[name];
    kind.reads = true;
    std::vector<Value> placeholders;
    // Object 0 is asked just to learn how many values there are. Each placeholder keeps its own
    // copy of `values`, calls it with the object's number and picks its one position from the
    // result.
    for (size_t at = 0; at < values(0).size(); ++at) {
        placeholders.push_back({.name = [values, at](int64_t number) { return values(number)[at]; }});
    }
    add(kind, "select", sql, std::move(placeholders));
}

double Floor::apply(const std::string& name, std::span<const int64_t> numbers, size_t batch, Copy copy) {
    const Kind& kind = m_kinds.at(name);
    // Asking for the lean copy of a floor made without one throws.
    BareConnection& conn = copy == Copy::kLean ? m_lean.value() : m_conn;
    std::chrono::duration<double> spent{};
    // `batch` must be at least 1, or the loop would not advance. With 450 numbers and batches of
    // 200, the parts hold 200, 200 and 50.
    for (size_t first = 0; first < numbers.size(); first += batch) {
        const size_t end = std::min(numbers.size(), first + batch);
        std::vector<BareConnection::Execution> executions;
        for (const Statement& statement : kind.statements) {
            // A statement runs for all objects of the batch before the next one starts. One that
            // names no object runs once, with the batch's first number.
            for (size_t at = first; at < (statement.perObject ? end : first + 1); ++at) {
                BareConnection::Execution& execution = executions.emplace_back(statement.prepared);
                for (const Value& value : statement.values) {
                    // Counting columns start at 1: object 0 gets 1, object 41 gets 42.
                    execution.values.push_back(value.name     ? value.name(numbers[at])
                                               : value.counts ? std::to_string(numbers[at] + 1)
                                                              : value.constant);
                }
            }
        }
        // The clock starts after the executions are built, so making their texts is not charged to
        // the database.
        const auto started = std::chrono::steady_clock::now();
        if (kind.reads) {
            conn.read(executions);
        } else {
            conn.transaction(executions);
        }
        spent += std::chrono::steady_clock::now() - started;
    }
    // Divides by the objects, not by the statements or batches, and avoids dividing by zero when
    // there are none.
    return numbers.empty() ? 0 : spent.count() / numbers.size();
}

std::vector<int64_t> Floor::take(size_t count) {
    std::vector<int64_t> numbers(count);
    // The counter just goes up: after `take(3)` gave 0, 1 and 2, the next call starts at 3. Both
    // copies can be given the same numbers, as they are separate databases.
    for (int64_t& number : numbers) number = m_next++;
    return numbers;
}

std::string Floor::describe() const {
    std::vector<std::string> lines;
    for (const auto& [name, kind] : m_kinds) {
        std::map<std::string, int> counts;
        for (const Statement& statement : kind.statements) {
            // Equal summaries are added up, so two inserts into one table read "2 × insert" and
            // the table's name. Those run once per batch are counted apart.
            ++counts[statement.summary + (statement.perObject ? "" : " (once per batch)")];
        }
        std::vector<std::string> statements;
        for (const auto& [summary, count] : counts) {
            statements.push_back(count == 1 ? summary : formatText("%d × %s", count, summary));
        }
        lines.push_back(formatText("  %s: %s", name, join(statements, ", ")));
    }
    return join(lines, "\n");
}

}  // namespace Oxelkiv::bench
