/*
 * Sends SQL straight to sqlite3 or libpq behind one small interface, so that a statement costs
 * what the client library and the database make it cost. The constructor picks one of two drivers
 * by the client type, and the public methods hand their arguments on to it. A caller prepares its
 * statements first and then names them by number in the executions that it passes to a transaction
 * or a read. Such a number is an index into the driver's own list, so it belongs to the connection
 * that gave it. A failure that the database reports becomes an exception with the database's
 * message.
 */
#include "bench/Bare.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <optional>
#include <stdexcept>

namespace Oxelkiv::bench {
namespace {

// How long SQLite keeps retrying a lock that another connection holds before the statement fails
// as busy.
constexpr int kBusyTimeoutMs = 30'000;

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

// What both databases must offer. Numbers from `prepare` start at 0 and count up, which lets a
// caller compare those of two connections.
class BareConnection::Driver {
public:
    virtual ~Driver() = default;
    virtual size_t prepare(const std::string& sql, const std::vector<bool>& numbers) = 0;
    virtual void transaction(const std::vector<Execution>& executions) = 0;
    virtual size_t read(const std::vector<Execution>& executions) = 0;
    virtual Rows rows(const std::string& sql, const std::vector<std::string>& values) = 0;
};

// The SQLite driver. Statements run one by one in this process, so there is no round trip to save.
class BareConnection::Sqlite final : public Driver {
public:
    explicit Sqlite(const std::string& file) {
        sqlite3* database = nullptr;
        // Without SQLite's own mutex on the connection, two threads must not use it at the same
        // time.
        const int status = sqlite3_open_v2(file.c_str(), &database,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The handle is stored before the status is checked: SQLite may give one even when opening
        // fails, it must then still be closed, and `fail` reads the message from it.
        m_database.reset(database);
        if (status != SQLITE_OK || sqlite3_busy_timeout(database, kBusyTimeoutMs) != SQLITE_OK) fail();
        // The service's own session settings: its durability and its memory.
        run("pragma journal_mode = wal; pragma synchronous = full; pragma temp_store = memory; "
            "pragma cache_size = -65536");
    }

    size_t prepare(const std::string& sql, const std::vector<bool>& numbers) override {
        // A statement that does not compile throws before anything is stored, so the numbers given
        // so far stay valid. The flag tells SQLite that the statement will be kept and reused.
        m_statements.push_back({compile(sql, SQLITE_PREPARE_PERSISTENT), numbers});
        return m_statements.size() - 1;
    }

    void transaction(const std::vector<Execution>& executions) override {
        // Taking the write lock here makes the wait for another writer happen before the first
        // change, not in the middle of the transaction. It stands outside the `try` because a
        // failed begin leaves nothing to roll back.
        run("begin immediate");
        try {
            for (const Execution& execution : executions) execute(m_statements.at(execution.statement), execution);
            run("commit");
        } catch (...) {
            // The result is ignored so that the caller gets the error that stopped the
            // transaction, not one from the rollback.
            sqlite3_exec(m_database.get(), "rollback", nullptr, nullptr, nullptr);
            throw;
        }
    }

    size_t read(const std::vector<Execution>& executions) override {
        size_t bytes = 0;
        for (const Execution& execution : executions) {
            execute(m_statements.at(execution.statement), execution, [&](sqlite3_stmt* row) {
                for (int column = 0; column < sqlite3_column_count(row); ++column) {
                    // An integer counts as 8 bytes whatever its value, while other types count by
                    // their length and a null as 0. A row of an integer, the text "abc" and a null
                    // thus adds 11.
                    if (sqlite3_column_type(row, column) == SQLITE_INTEGER) {
                        bytes += sizeof(sqlite3_column_int64(row, column));
                    } else {
                        // Fetching the value first settles its form, so that the length asked for
                        // next is the length of that form.
                        sqlite3_column_blob(row, column);
                        bytes += sqlite3_column_bytes(row, column);
                    }
                }
            });
        }
        return bytes;
    }

    Rows rows(const std::string& sql, const std::vector<std::string>& values) override {
        Rows rows;
        // Compiled for this one call and finalised on return. Without marks in `numbers`, all its
        // values are bound as texts.
        const Prepared statement = {compile(sql, 0)};
        // The statement number 0 is a filler: `execute` takes the statement from its first
        // argument and reads just the values of the execution.
        execute(statement, {0, values}, [&](sqlite3_stmt* row) {
            std::vector<std::string>& columns = rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(row); ++column) {
                const auto* text = static_cast<const char*>(sqlite3_column_blob(row, column));
                // SQLite gives a null pointer for a null and for an empty blob, from which a
                // string must not be built. Both become an empty text, so the caller cannot tell a
                // null from "".
                columns.emplace_back(text ? text : "", sqlite3_column_bytes(row, column));
            }
        });
        return rows;
    }

private:
    using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

    // `numbers` may be shorter than the list of values; those past its end are bound as texts.
    struct Prepared {
        Statement statement;
        std::vector<bool> numbers;
    };

    // Reads the connection's latest error, so no other call on the connection that could replace
    // it may come between the failure and this.
    [[noreturn]] void fail() const { throw std::runtime_error(sqlite3_errmsg(m_database.get())); }

    void run(const char* sql) const {
        if (sqlite3_exec(m_database.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    Statement compile(const std::string& sql, unsigned flags) const {
        sqlite3_stmt* compiled = nullptr;
        if (sqlite3_prepare_v3(m_database.get(), sql.c_str(), -1, flags, &compiled, nullptr) != SQLITE_OK) fail();
        return {compiled, sqlite3_finalize};
    }

    // Binds the values, steps through the rows and leaves the statement ready for its next
    // execution. Without a callback the rows are stepped over, which is what a write needs.
    template <class OnRow = void (*)(sqlite3_stmt*)>
    void execute(
        const Prepared& prepared, const Execution& execution, const OnRow& onRow = [](sqlite3_stmt*) {}) {
        sqlite3_stmt* statement = prepared.statement.get();
        for (size_t at = 0; at < execution.values.size(); ++at) {
            const std::string& value = execution.values[at];
            // SQLite counts parameters from 1 and treats "$2" as a name, numbered by where it
            // first appears. In "a = $2 and b = $1" the first value would therefore go to "$2",
            // hence the rule that parameters appear in order.
            const int position = static_cast<int>(at + 1);
            // A text is bound without a copy, so `execution` must stay alive and unchanged until
            // the stepping below is over.
            const int status = at < prepared.numbers.size() && prepared.numbers[at]
                                   ? sqlite3_bind_int64(statement, position, std::stoll(value))
                                   : sqlite3_bind_text(statement, position, value.data(),
                                                       static_cast<int>(value.size()), SQLITE_STATIC);
            if (status != SQLITE_OK) fail();
        }
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) onRow(statement);
        // The reset comes before the check so that a failed statement, too, lets go of its locks
        // and can run again. It keeps the error of the failed step for `fail` to read.
        sqlite3_reset(statement);
        if (status != SQLITE_DONE) fail();
    }

    // Declared before the statements and so destroyed after them: they are finalised while the
    // connection is still open.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_database{nullptr, sqlite3_close_v2};
    std::vector<Prepared> m_statements;
};

// The PostgreSQL driver. Lists of executions go out in a pipeline, without waiting for one reply
// before sending the next statement.
class BareConnection::PostgreSql final : public Driver {
public:
    explicit PostgreSql(const DatabaseServer& server) {
        // libpq reads both arrays up to the null at their end, so they must stay equally long and
        // in the same order.
        const std::array<const char*, 4> keys = {"dbname", "user", "password", nullptr};
        const std::array<const char*, 4> values = {server.address.c_str(), server.user.c_str(), server.password.c_str(),
                                                   nullptr};
        // The last argument lets "dbname" hold a whole connection string, so the address can carry
        // a host or options. User and password come after it and thus win over the same settings
        // in that string.
        m_connection.reset(PQconnectdbParams(keys.data(), values.data(), 1));
        if (PQstatus(handle()) != CONNECTION_OK) fail();
        // Notices would otherwise be printed to the standard error stream, among the program's own
        // output.
        PQsetNoticeProcessor(
            handle(), [](void*, const char*) {}, nullptr);
        // The service's own session settings.
        checked(PQexec(handle(), "set random_page_cost = 1.1; set jit = off"));
    }

    size_t prepare(const std::string& sql, const std::vector<bool>& /*numbers*/) override {
        m_names.push_back("bare" + std::to_string(m_names.size()));
        // No parameter types are given: the server infers them from the statement, which is why
        // the marks for integers are not needed here.
        checked(PQprepare(handle(), m_names.back().c_str(), sql.c_str(), 0, nullptr));
        return m_names.size() - 1;
    }

    void transaction(const std::vector<Execution>& executions) override {
        enterPipeline();
        sendText("begin");
        for (const Execution& execution : executions) send(execution);
        sendText("commit");
        // The begin and the commit are answered too: 200 executions bring 202 answers.
        collect(executions.size() + 2, nullptr);
    }

    size_t read(const std::vector<Execution>& executions) override {
        size_t bytes = 0;
        enterPipeline();
        for (const Execution& execution : executions) send(execution);
        collect(executions.size(), &bytes);
        return bytes;
    }

    Rows rows(const std::string& sql, const std::vector<std::string>& values) override {
        const std::vector<const char*> data = pointersTo(values);
        // Values go out and come back as texts, so numbers arrive in their decimal form. A null
        // arrives as an empty text, as in the SQLite driver.
        const Reply reply = checked(PQexecParams(handle(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                 data.data(), nullptr, nullptr, 0));
        Rows rows(PQntuples(reply.get()));
        for (int row = 0; row < std::ssize(rows); ++row) {
            for (int column = 0; column < PQnfields(reply.get()); ++column) {
                rows[row].emplace_back(PQgetvalue(reply.get(), row, column), PQgetlength(reply.get(), row, column));
            }
        }
        return rows;
    }

private:
    using Reply = std::unique_ptr<PGresult, decltype([](PGresult* reply) { PQclear(reply); })>;

    PGconn* handle() const { return m_connection.get(); }

    // Prefers the message of the reply and falls back to the connection's when there is no reply
    // or it has no message, as when the connection was lost.
    [[noreturn]] void fail(const PGresult* reply = nullptr) const {
        const char* message = reply ? PQresultErrorMessage(reply) : "";
        throw std::runtime_error(*message ? message : PQerrorMessage(handle()));
    }

    static bool succeeded(const PGresult* reply) {
        const ExecStatusType status = PQresultStatus(reply);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    Reply checked(PGresult* result) const {
        // Ownership is taken before the check, so the result is also freed when `fail` throws. A
        // null result counts as failed.
        Reply reply(result);
        if (!succeeded(result)) fail(result);
        return reply;
    }

    // The pointers reach into `values`, which must outlive their use and must not change
    // meanwhile.
    static std::vector<const char*> pointersTo(const std::vector<std::string>& values) {
        std::vector<const char*> data;
        for (const std::string& value : values) data.push_back(value.c_str());
        return data;
    }

    void enterPipeline() const {
        if (!PQenterPipelineMode(handle())) fail();
    }

    void sendText(const char* sql) const {
        // The variant with parameters is used, though there are none, because it speaks the
        // extended protocol that a pipeline requires.
        if (!PQsendQueryParams(handle(), sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) fail();
    }

    void send(const Execution& execution) const {
        const std::vector<const char*> data = pointersTo(execution.values);
        // libpq copies the values into its output buffer, so `data` may go when this returns.
        if (!PQsendQueryPrepared(handle(), m_names.at(execution.statement).c_str(), static_cast<int>(data.size()),
                                 data.data(), nullptr, nullptr, 0)) {
            fail();
        }
    }

    /// Ends the pipeline and reads the replies of its `count` statements; `bytes` adds up the values of their rows.
    void collect(size_t count, size_t* bytes) const {
        if (!PQpipelineSync(handle())) fail();
        // After a failed statement the server skips those behind it up to the sync and reports
        // them as aborted. The first message is therefore the one that names the cause.
        std::optional<std::string> firstError;
        for (size_t answered = 0; answered < count; ++answered) {
            // A statement's results end with a null, so this inner loop reads one statement to its
            // end. All are read even after an error, since the pipeline cannot be left with
            // results pending.
            while (const Reply reply{PQgetResult(handle())}) {
                if (!succeeded(reply.get()) && !firstError) firstError = PQresultErrorMessage(reply.get());
                for (int row = 0; bytes && row < PQntuples(reply.get()); ++row) {
                    for (int column = 0; column < PQnfields(reply.get()); ++column) {
                        *bytes += PQgetlength(reply.get(), row, column);
                    }
                }
            }
        }
        // The sync has a result of its own behind the last statement's null. Anything else here
        // means that the count and the statements sent do not match, or that the connection broke.
        const Reply end(PQgetResult(handle()));
        if (PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(handle())) fail(end.get());
        if (firstError) throw std::runtime_error(*firstError);
    }

    std::unique_ptr<PGconn, void (*)(PGconn*)> m_connection{nullptr, PQfinish};
    std::vector<std::string> m_names;
};

BareConnection::BareConnection(const DatabaseServer& server) {
    // Any other client type is taken for PostgreSQL.
    if (server.clientType == SAClient_t::kSqlite) {
        m_driver = std::make_unique<Sqlite>(server.address);
    } else {
        m_driver = std::make_unique<PostgreSql>(server);
    }
}

// Defined here, where `Driver` is complete, since the header only declares it and
// `std::unique_ptr` must know the type to delete it.
BareConnection::~BareConnection() = default;

size_t BareConnection::prepare(const std::string& sql, const std::vector<bool>& numbers) {
    return m_driver->prepare(sql, numbers);
}

void BareConnection::transaction(const std::vector<Execution>& executions) {
    m_driver->transaction(executions);
}

size_t BareConnection::read(const std::vector<Execution>& executions) {
    return m_driver->read(executions);
}

std::vector<std::vector<std::string>> BareConnection::rows(const std::string& sql,
                                                           const std::vector<std::string>& values) {
    return m_driver->rows(sql, values);
}

}  // namespace Oxelkiv::bench
