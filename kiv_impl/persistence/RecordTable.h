#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kiv_impl/persistence/QueryBatch.h"
#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

/// How one column is written from a record and read into one. `field` makes the usual ones.
template <typename Record>
struct Field {
    std::string_view column;
    std::function<SqlValue(const Record&)> get;
    std::function<void(Record&, const SACommand& row, int position)> set;
};

/// A column that holds a member as it is.
template <typename Record, typename T>
Field<Record> field(std::string_view column, T Record::*member) {
    return {column, [=](const Record& record) { return SqlValue(record.*member); },
            [=](Record& record, const SACommand& row, int position) { record.*member = row.get<T>(position); }};
}

/// A column that holds a member of a nested record.
template <typename Record, typename Part, typename T>
Field<Record> field(std::string_view column, Part Record::*part, T Part::*member) {
    return {column, [=](const Record& record) { return SqlValue(record.*part.*member); },
            [=](Record& record, const SACommand& row, int position) { record.*part.*member = row.get<T>(position); }};
}

/// The column "sync" of links and subnets, which reads any value but 1 and 2 as 0.
template <typename Record>
Field<Record> syncField() {
    Field<Record> sync = field("sync", &Record::sync);
    sync.set = [](Record& record, const SACommand& row, int position) {
        const int32_t state = row.integer(position);
        record.sync = state == 1 || state == 2 ? state : 0;
    };
    return sync;
}

/// A table whose rows are records: inserts and reads follow from one list of fields. Immutable once
/// built. Its statements throw `SAException`; run them inside a frame of Database.h.
template <typename Record>
class RecordTable {
public:
    /// The fields that a read fills, in the order of its select list.
    using Selection = std::vector<const Field<Record>*>;

    RecordTable(std::string_view table, std::vector<Field<Record>> fields)
        : m_table(table), m_fields(std::move(fields)) {
        std::string parameters;
        for (Field<Record>& each : m_fields) {
            if (findTable(table)->findColumn(each.column)->type == ColumnType::kInt16) {
                each.get = [get = each.get](const Record& record) {
                    return SqlValue(static_cast<int16_t>(*get(record).integer()));
                };
            }
            m_all.push_back(&each);
            parameters += (parameters.empty() ? ":" : ", :") + std::to_string(m_all.size());
        }
        m_insert = "insert into " + m_table + "(" + columnList(m_all) + ") values(" + parameters + ")";
    }
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    /// Inserts records, or pointers to records, in order. A 16-bit column takes a value's low 16 bits.
    template <typename Records>
    void insert(SAConnection& conn, const Records& records) const {
        SACommand command(conn, m_insert);
        addRows(command, records);
        command.ExecuteBatch();
    }

    /// `insert` for rows that the checks before it have made certain: the inserts travel with the next statement that
    /// is read, or with the commit (`SACommand::SendBatch`), and a failure fails that step. The rows go out
    /// `kRowsPerSend` at a time, so that the values of a large batch never stand all at once.
    template <typename Records>
    void send(SAConnection& conn, const Records& records) const {
        SACommand command(conn, m_insert);
        size_t added = 0;
        for (const auto& record : records) {
            addRow(command, record);
            if (++added % kRowsPerSend == 0) command.SendBatch();
        }
        command.SendBatch();
    }

    const Selection& all() const { return m_all; }

    /// The column `key` and the columns in `names`; every column when there are no names. A name
    /// must be a column exactly as written or one of `others`, which select nothing; any other name
    /// gives no selection.
    std::optional<Selection> select(std::string_view key, const std::set<std::string>& names,
                                    std::initializer_list<std::string_view> others) const {
        Selection selection;
        size_t known = std::ranges::count_if(others, [&](auto other) { return names.contains(std::string(other)); });
        for (const Field<Record>* each : m_all) {
            const bool named = names.contains(std::string(each->column));
            known += named ? 1 : 0;
            if (named || names.empty() || each->column == key) {
                selection.push_back(each);
            }
        }
        return known == names.size() ? std::optional(selection) : std::nullopt;
    }

    /// "a, b, c", each name after `qualifier`.
    static std::string columnList(const Selection& selection, std::string_view qualifier = "") {
        std::string list;
        for (const Field<Record>* each : selection) {
            list.append(list.empty() ? "" : ", ").append(qualifier).append(each->column);
        }
        return list;
    }

    /// "select a, b, c from table", for the caller to continue.
    Sql selectFrom(const Selection& selection) const {
        return Sql("select " + columnList(selection) + " from " + m_table);
    }

    /// Copies the leading columns of `row` into the selected fields; the others keep their values.
    static void fill(Record& record, const Selection& selection, const SACommand& row) {
        int position = 0;
        for (const Field<Record>* each : selection) {
            each->set(record, row, position++);
        }
    }

    /// Appends a record per row of the select that `rest` (" where ... order by ...") completes.
    template <typename Records>
    void read(std::string_view operation, SAConnection& conn, const Selection& selection, const Sql& rest,
              Records& records) const {
        SACommand query(conn, selectFrom(selection).add(rest));
        KIV_DETAIL("%s>>SQL: %s", operation, query.sql());
        query.Execute();
        while (query.FetchNext()) {
            fill(records.emplace_back(), selection, query);
        }
    }

    /// `read` as one of the queries of `batch`; `records` is filled when the batch is read.
    template <typename Records>
    void read(QueryBatch& batch, const Selection& selection, const Sql& rest, Records& records) const {
        batch.add(selectFrom(selection).add(rest),
                  [this, selection, &records](const SACommand& row) { fill(records.emplace_back(), selection, row); });
    }

    /// Deletes the rows that `where` (" where ...") picks, as one of the queries of `batch`, which appends a whole
    /// record per row that went, in no particular order, when it is read.
    template <typename Records>
    void take(QueryBatch& batch, const Sql& where, Records& records) const {
        batch.add(Sql("delete from " + m_table).add(where).add(" returning " + columnList(m_all)),
                  [this, &records](const SACommand& row) { fill(records.emplace_back(), m_all, row); });
    }

private:
    /// The rows that `send` hands on at once.
    static constexpr size_t kRowsPerSend = 1024;

    template <typename Records>
    void addRows(SACommand& command, const Records& records) const {
        for (const auto& record : records) addRow(command, record);
    }

    /// A record, or a pointer to one.
    template <typename Item>
    void addRow(SACommand& command, const Item& record) const {
        if constexpr (std::is_pointer_v<Item>) {
            command.AddRow(valuesOf(*record));
        } else {
            command.AddRow(valuesOf(record));
        }
    }

    SqlValues valuesOf(const Record& record) const {
        SqlValues values;
        values.reserve(m_fields.size());
        for (const Field<Record>& each : m_fields) {
            values.push_back(each.get(record));
        }
        return values;
    }

    std::string m_table;
    std::vector<Field<Record>> m_fields;
    Selection m_all;
    std::string m_insert;
};

}  // namespace Oxelkiv
