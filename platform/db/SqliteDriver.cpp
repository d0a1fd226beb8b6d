#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "platform/db/CommitWatch.h"
#include "platform/db/DbDriver.h"
#include "platform/db/SAException.h"
#include "platform/os/PrivateFiles.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr int kBusyTimeoutMs = 30'000;
constexpr char kSessionSettings[] =
    "pragma journal_mode = wal; pragma synchronous = full; pragma temp_store = memory; pragma cache_size = -65536";

using Statement = std::shared_ptr<sqlite3_stmt>;

[[noreturn]] void fail(sqlite3* database) {
    throw SAException(sqlite3_errmsg(database));
}

/// True when the statement stands on a row, false when it is done.
bool step(sqlite3_stmt* statement) {
    const int status = sqlite3_step(statement);
    if (status != SQLITE_ROW && status != SQLITE_DONE) fail(sqlite3_db_handle(statement));
    return status == SQLITE_ROW;
}

int bindValue(sqlite3_stmt* statement, int position, const SqlValue& value, sqlite3_destructor_type lifetime) {
    if (const std::string* text = value.text()) {
        return sqlite3_bind_text64(statement, position, text->data(), text->size(), lifetime, SQLITE_UTF8);
    }
    if (const Blob* bytes = value.blob()) {
        return bytes->empty() ? sqlite3_bind_zeroblob(statement, position, 0)
                              : sqlite3_bind_blob64(statement, position, bytes->data(), bytes->size(), lifetime);
    }
    return sqlite3_bind_int64(statement, position, *value.integer());
}

void bindAll(sqlite3_stmt* statement, const SqlValues& values, sqlite3_destructor_type lifetime) {
    if (std::ssize(values) != sqlite3_bind_parameter_count(statement)) {
        throw SAException("the values do not match the statement's parameters");
    }
    int position = 0;
    for (const SqlValue& value : values) {
        if (bindValue(statement, ++position, value, lifetime) != SQLITE_OK) fail(sqlite3_db_handle(statement));
    }
}

/// Releases the statement's locks and values, ready for its next use.
void rewind(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

class SqliteResult final : public DbResult {
public:
    explicit SqliteResult(Statement statement) : m_statement(std::move(statement)) {}
    ~SqliteResult() override { rewind(m_statement.get()); }

    void start(const SqlValues& values) {
        sqlite3* database = sqlite3_db_handle(m_statement.get());
        const int64_t before = sqlite3_total_changes64(database);
        bindAll(m_statement.get(), values, SQLITE_TRANSIENT);
        m_hasRow = step(m_statement.get());
        m_matched = sqlite3_total_changes64(database) - before;
    }

    int64_t matchedRows() const override { return m_matched; }

    bool next() override {
        if (!std::exchange(m_beforeFirst, false) && std::exchange(m_hasRow, false)) m_hasRow = step(m_statement.get());
        return m_hasRow;
    }

    int columnCount() const override { return sqlite3_column_count(m_statement.get()); }
    std::string_view columnName(int column) const override { return sqlite3_column_name(m_statement.get(), column); }
    int64_t integer(int column) const override { return sqlite3_column_int64(m_statement.get(), column); }

    std::string_view text(int column) const override {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement.get(), column));
        return bytes ? std::string_view(bytes, sqlite3_column_bytes(m_statement.get(), column)) : "";
    }

    Blob blob(int column) const override {
        const std::string_view bytes = text(column);
        return {bytes.begin(), bytes.end()};
    }

private:
    Statement m_statement;
    int64_t m_matched = 0;
    bool m_beforeFirst = true;
    bool m_hasRow = false;
};

/// The files beside the database that SQLite opens by their names, and would follow a link at.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

/// Throws when the service may not write the file or folder; a missing one passes.
void requireWritable(const std::string& path) {
    if (beneath::access(path.c_str(), W_OK) == 0 || errno == ENOENT) return;
    throw SAException(path + " cannot be written: " + std::generic_category().message(errno));
}

/// Makes a missing database file, readable by its owner alone; the journal files inherit the mode. Before SQLite opens
/// anything, a file there that another user could have planted, or a symbolic link, is refused, so that no write lands
/// elsewhere; and so is a database that the service could not write, which SQLite would open for reading, making its
/// -wal and -shm files and giving an empty one the database's mode. Then each file that its group or others may read,
/// as a restore may leave it, is made the owner's alone.
void openPrivately(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    const auto eachFile = [&](const auto& work) {
        try {
            work(file);
            for (const char* suffix : kCompanionSuffixes) work(file + suffix);
        } catch (const std::exception& error) {
            throw SAException(error.what());
        }
    };
    eachFile(checkPrivateFile);
    requireWritable(folder);
    eachFile(requireWritable);
    eachFile(tightenPrivateFile);
    // O_EXCL matters: closing a second descriptor of an open database would release SQLite's locks. It also keeps the
    // call from following a link.
    const int descriptor = beneath::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) ::close(descriptor);
}

/// SQLite's own full name of a database follows each symbolic link on the way, which would lead it by the folders'
/// names to wherever a link above the root points by then. The name as written is its full name here: beneath the
/// checked folders no link is followed anyway.
int fullNameAsWritten(sqlite3_vfs* /*system*/, const char* name, int size, char* fullName) noexcept {
    try {
        const std::string path = std::filesystem::absolute(name).lexically_normal().string();
        if (std::ssize(path) >= size) return SQLITE_CANTOPEN;
        path.copy(fullName, path.size());
        fullName[path.size()] = '\0';
        return SQLITE_OK;
    } catch (const std::exception&) {
        return SQLITE_CANTOPEN;
    }
}

constexpr char kVfsName[] = "kiv-beneath";

/// SQLite reaches its files by their names, again for each connection and journal: it is made to reach them beneath
/// the installation's checked folders, as the rest of the service does, so that a folder on the way that is replaced
/// while the service runs steers none of its writes. Gives the name of the file system that does so.
const char* reachFilesBeneathCheckedFolders() {
    static const bool reached = [] {
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        const auto replace = [&](const char* call, auto* replacement) {
            return system->xSetSystemCall(system, call, reinterpret_cast<sqlite3_syscall_ptr>(replacement)) ==
                   SQLITE_OK;
        };
        static sqlite3_vfs asWritten = *system;
        asWritten.zName = kVfsName;
        asWritten.xFullPathname = fullNameAsWritten;
        return replace("open", &beneath::open) && replace("stat", &beneath::stat) &&
               replace("lstat", &beneath::lstat) && replace("access", &beneath::access) &&
               replace("unlink", &beneath::unlink) && sqlite3_vfs_register(&asWritten, 0) == SQLITE_OK;
    }();
    if (!reached) throw SAException("SQLite does not let its files be reached beneath the installation's folders");
    return kVfsName;
}

class SqliteDriver final : public DbDriver {
public:
    explicit SqliteDriver(const std::string& file) {
        const char* files = reachFilesBeneathCheckedFolders();
        openPrivately(file);
        sqlite3* database = nullptr;
        const int status = sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, files);
        m_database.reset(database);
        if (status != SQLITE_OK || sqlite3_busy_timeout(database, kBusyTimeoutMs) != SQLITE_OK ||
            sqlite3_exec(database, kSessionSettings, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw SAException(file + ": " + sqlite3_errmsg(database));
        }
    }

    bool isConnected() override { return !m_broken; }

    std::unique_ptr<DbResult> execute(const std::string& sql, const SqlValues& values, bool /*streamed*/) override {
        auto result = std::make_unique<SqliteResult>(prepare(sql));
        result->start(values);
        return result;
    }

    int64_t executeBatch(const std::string& sql, std::span<const SqlValues> rows) override {
        const Statement statement = prepare(sql);
        const ScopeExit release([&] { rewind(statement.get()); });
        const int64_t before = sqlite3_total_changes64(m_database.get());
        for (const SqlValues& values : rows) {
            bindAll(statement.get(), values, SQLITE_STATIC);
            step(statement.get());
            sqlite3_reset(statement.get());
        }
        return sqlite3_total_changes64(m_database.get()) - before;
    }

    void begin(bool takeWriteLock) override { execute(takeWriteLock ? "begin immediate" : "begin", {}, false); }
    /// A commit that writes waits for the disk; its watcher hears of that, but of nothing else, as no other session can
    /// tell whether it was made.
    void commit() override {
        if (CommitWatch* watch = commitWatch();
            watch && sqlite3_txn_state(m_database.get(), nullptr) == SQLITE_TXN_WRITE)
            watch->waits();
        execute("commit", {}, false);
    }

    void rollback() noexcept override {
        // This fails harmlessly after the errors on which SQLite rolls back by itself.
        sqlite3_exec(m_database.get(), "rollback", nullptr, nullptr, nullptr);
        m_broken = sqlite3_get_autocommit(m_database.get()) == 0;
    }

private:
    Statement prepare(const std::string& sql) {
        // A statement that an open result still holds cannot serve a second one.
        if (const auto found = m_prepared.find(sql); found != m_prepared.end() && found->second.use_count() == 1) {
            return found->second;
        }
        const std::string text = rewriteParameters(sql, '?');
        sqlite3_stmt* compiled = nullptr;
        const char* rest = nullptr;
        if (sqlite3_prepare_v3(m_database.get(), text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &compiled, &rest) !=
            SQLITE_OK) {
            fail(m_database.get());
        }
        Statement statement(compiled, sqlite3_finalize);
        if (!compiled || !trimmed(rest).empty()) throw SAException("a command must hold exactly one statement");
        if (m_prepared.size() >= kMaxPrepared) m_prepared.clear();
        return m_prepared[sql] = statement;
    }

    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_database{nullptr, sqlite3_close_v2};
    std::unordered_map<std::string, Statement> m_prepared;
    bool m_broken = false;
};

}  // namespace

std::unique_ptr<DbDriver> connectSqlite(const DatabaseServer& server) {
    return std::make_unique<SqliteDriver>(server.address);
}

}  // namespace Oxelkiv
