#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DatabaseServer.h"

namespace Oxelkiv::bench {

/// A connection to SQLite or PostgreSQL through the client library alone, with nothing of the service's database
/// layer between: what the floors are made of. On SQLite it keeps the service's durability (WAL, full
/// synchronisation); PostgreSQL keeps the server's. Parameters are written "$1", "$2", ... in order of their first
/// use, and values travel as texts. Used by one thread; every failure throws `std::runtime_error`.
class BareConnection {
public:
    /// One execution of a prepared statement.
    struct Execution {
        size_t statement;
        std::vector<std::string> values;
    };

    explicit BareConnection(const DatabaseServer& server);
    ~BareConnection();

    /// Prepares a statement and gives the number by which executions name it. The parameters that `numbers` marks
    /// hold integers, which SQLite then takes as such.
    size_t prepare(const std::string& sql, const std::vector<bool>& numbers = {});

    /// Runs the executions in order as one transaction that takes the write lock at once; on PostgreSQL in one
    /// pipeline, so that the whole transaction costs one round trip.
    void transaction(const std::vector<Execution>& executions);

    /// Runs queries in order, outside a transaction, on PostgreSQL in one pipeline, and reads every column of every
    /// row. Gives the number of bytes read.
    size_t read(const std::vector<Execution>& executions);

    /// The rows of one query with its values, each as its columns' texts.
    std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& values = {});

private:
    class Driver;
    class Sqlite;
    class PostgreSql;

    std::unique_ptr<Driver> m_driver;
};

}  // namespace Oxelkiv::bench
