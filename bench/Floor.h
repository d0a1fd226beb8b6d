#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"

namespace Oxelkiv::bench {

/// The least that storing an NE can cost: bare prepared inserts of the rows that the service stored for a model NE
/// (the NE, its location, its SNMP parameters and its journal rows), a transaction per batch, on a database of its own
/// with the service's tables and the same durability.
class Floor {
public:
    /// Copies the rows of `model` from `source`. `target` must be empty; its tables are made here.
    Floor(SAConnection& source, const std::string& model, const DatabaseServer& target);

    /// Inserts NEs until the floor holds `total`, `batch` to a transaction, and gives the seconds per NE.
    double fillTo(size_t total, size_t batch);

    /// The rows that one NE stores, as "table: count" lines.
    std::string describe() const;

private:
    struct Table {
        const TableSchema* schema;
        std::vector<SqlValues> rows;
        std::unique_ptr<SACommand> insert;
    };

    SqlValues rowFor(const Table& table, const SqlValues& model, int64_t number) const;

    SAConnection m_conn;
    std::vector<Table> m_tables;
    size_t m_stored = 0;
};

}  // namespace Oxelkiv::bench
