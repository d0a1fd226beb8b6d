#pragma once

#include <string>

namespace Oxelkiv {

/// The kind of database behind a connection. The numbers are the platform's.
enum class SAClient_t { kPostgreSql = 3, kSqlite = 11 };

/// Where the database is and how to log in.
struct DatabaseServer {
    SAClient_t clientType = SAClient_t::kSqlite;
    /// The path of the SQLite file, or a libpq connection string.
    std::string address;
    /// For PostgreSQL; when empty, whatever the connection string says.
    std::string user;
    std::string password;
};

}  // namespace Oxelkiv
