#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <forward_list>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/db/CommitWatch.h"
#include "platform/db/DatabaseHook.h"
#include "platform/db/DbDriver.h"
#include "platform/db/PostgreSqlText.h"
#include "platform/db/SAException.h"
#include "platform/os/Clock.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

/// The statements are short and their rows mostly in memory: favour indexes, and compile nothing.
constexpr char kSessionSettings[] =
    "set random_page_cost = 1.1; set jit = off; set client_min_messages = error; set bytea_output = hex; "
    "select to_regclass('tbl_commitstamp') is not null";
constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;
constexpr char kCommitted[] = "COMMIT";
constexpr char kRolledBack[] = "the transaction was rolled back";
/// How long to wait before asking again about a transaction whose old session has not ended yet, and the slices in
/// which a wait for the server looks at the clock.
constexpr std::chrono::milliseconds kOutcomePoll(50);
/// The statements queued in a pipeline between two flushes of what libpq holds.
constexpr size_t kQueuedPerFlush = 64;
/// How long any answer of the server is awaited; one that does not come then is taken as a lost connection.
constexpr std::chrono::seconds kAnswerWait(30);
/// How long a connection of the service's own takes at most to be made, as its "connect_timeout" says.
constexpr std::chrono::seconds kConnectWait(10);

using Reply = std::unique_ptr<PGresult, decltype([](PGresult* reply) { PQclear(reply); })>;

/// The server's own message without its details, which quote the values of rows; else libpq's.
std::string errorText(PGconn* connection, const PGresult* reply = nullptr) {
    const char* primary = PQresultErrorField(reply, PG_DIAG_MESSAGE_PRIMARY);
    const std::string_view message = primary ? primary : PQerrorMessage(connection);
    return std::string(message.substr(0, message.find('\n')));
}

bool succeeded(const Reply& reply) {
    const ExecStatusType status = PQresultStatus(reply.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

Reply checked(PGconn* connection, PGresult* result) {
    Reply reply(result);
    if (!succeeded(reply)) throw SAException(errorText(connection, result));
    return reply;
}

int64_t matchedRowsOf(const Reply& reply) {
    return PQresultStatus(reply.get()) == PGRES_COMMAND_OK ? toInt64(PQcmdTuples(reply.get())) : 0;
}

/// The commit that this thread waits for the answer to, while it does: its watcher hears once that the answer is slow,
/// and then that the commit has ended.
class WatchedCommit {
public:
    explicit WatchedCommit(const CommitMark& mark)
        : m_mark(mark), m_watch(commitWatch()), m_slowAt(Clock::current().now() + kSlowCommit) {
        t_current = this;
    }
    ~WatchedCommit() {
        t_current = nullptr;
        if (m_told) m_watch->ended();
    }
    WatchedCommit(const WatchedCommit&) = delete;
    WatchedCommit& operator=(const WatchedCommit&) = delete;

    /// Tells the watcher that the thread waits for the answer, before it first sleeps for it.
    static void tellWaiting() {
        WatchedCommit* const watched = t_current;
        if (!watched || watched->m_waiting || !watched->m_watch) return;
        watched->m_waiting = true;
        watched->m_watch->waits();
    }

    /// Tells the watcher that the answer is slow, if it has become so, or `now` whatever the time.
    static void tellIfSlow(bool now = false) {
        WatchedCommit* const watched = t_current;
        if (!watched || watched->m_told || !watched->m_watch) return;
        if (!now && Clock::current().now() < watched->m_slowAt) return;
        watched->m_told = true;
        watched->m_watch->slow(watched->m_mark);
    }

private:
    static inline thread_local WatchedCommit* t_current = nullptr;

    const CommitMark m_mark;
    CommitWatch* const m_watch;
    const Clock::TimePoint m_slowAt;
    bool m_waiting = false;
    bool m_told = false;
};

/// What a wait for the server waits for: that libpq has sent all that it holds, and also, unless `kSent`, that it can
/// give the next reply without blocking.
enum class Awaiting { kSent, kReply };

/// Sends what libpq holds and waits for `awaiting`, until `deadline` on the service's clock or else for `kAnswerWait`;
/// false when that passed or the connection failed. When it passes, the connection is shut, so that libpq reports it
/// as lost, and the server, once it notices, rolls back what it has not committed. The connection is in non-blocking
/// mode, so that libpq itself never waits for the server.
bool awaitServer(PGconn* connection, Awaiting awaiting, std::optional<Clock::TimePoint> until = std::nullopt) {
    Clock& clock = Clock::current();
    const Clock::TimePoint deadline = until.value_or(clock.now() + kAnswerWait);
    for (;;) {
        const int unsent = PQflush(connection);
        if (unsent < 0) return false;
        if (unsent == 0 && (awaiting == Awaiting::kSent || !PQisBusy(connection))) return true;
        if (clock.now() >= deadline) {
            ::shutdown(PQsocket(connection), SHUT_RDWR);
            // What the socket still held is read, and then its end.
            while (PQconsumeInput(connection) && PQisBusy(connection)) {
            }
            return false;
        }
        if (!unsent) WatchedCommit::tellWaiting();
        pollfd socket{PQsocket(connection), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
        if (::poll(&socket, 1, static_cast<int>(kOutcomePoll.count())) > 0 && (socket.revents & ~POLLOUT) &&
            !PQconsumeInput(connection)) {
            return false;
        }
        WatchedCommit::tellIfSlow();
    }
}

/// The next reply of the server, or null after the last one of a command; `until` as for `awaitServer`.
Reply nextReply(PGconn* connection, std::optional<Clock::TimePoint> until = std::nullopt) {
    // A failed wait leaves libpq to report what became of the connection.
    awaitServer(connection, Awaiting::kReply, until);
    return Reply(PQgetResult(connection));
}

/// Runs commands given as text and gives the reply to the last; each reply is awaited as `nextReply` says.
Reply exchange(PGconn* connection, const char* sql, std::optional<Clock::TimePoint> until = std::nullopt) {
    if (!PQsendQuery(connection, sql)) return Reply(nullptr);
    Reply last;
    while (Reply reply = nextReply(connection, until)) last = std::move(reply);
    return last;
}

/// The values of one execution in the arrays that libpq takes. They point into the `SqlValues`.
struct Parameters {
    std::vector<const char*> data;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::forward_list<std::string> converted;

    int count() const { return static_cast<int>(data.size()); }

    void assign(const SqlValues& values) {
        data.clear();
        converted.clear();
        lengths.assign(values.size(), 0);
        formats.assign(values.size(), kTextFormat);
        for (const SqlValue& value : values) {
            if (const std::string* text = value.text()) {
                data.push_back((needsEscaping(*text) ? converted.emplace_front(escapeText(*text)) : *text).c_str());
            } else if (const Blob* bytes = value.blob()) {
                lengths[data.size()] = static_cast<int>(bytes->size());
                formats[data.size()] = kBinaryFormat;
                data.push_back(bytes->empty() ? "" : reinterpret_cast<const char*>(bytes->data()));
            } else {
                data.push_back(converted.emplace_front(std::to_string(*value.integer())).c_str());
            }
        }
    }
};

/// Reads the replies to one statement that has been sent: a single one with all rows, or one per row.
class PostgreSqlResult final : public DbResult {
public:
    explicit PostgreSqlResult(PGconn* connection) : m_connection(connection) { receive(); }
    /// The whole answer, read already.
    explicit PostgreSqlResult(Reply reply) : m_reply(std::move(reply)) {}
    ~PostgreSqlResult() override { drain(); }

    int64_t matchedRows() const override { return matchedRowsOf(m_reply); }

    bool next() override {
        m_unescaped.clear();
        if (++m_row < PQntuples(m_reply.get())) return true;
        if (!m_streaming) return false;
        receive();
        m_row = 0;
        return m_streaming;
    }

    int columnCount() const override { return PQnfields(m_reply.get()); }
    std::string_view columnName(int column) const override { return PQfname(m_reply.get(), column); }
    int64_t integer(int column) const override { return toInt64(stored(column)); }

    std::string_view text(int column) const override {
        const std::string_view value = stored(column);
        return holdsEscapes(value) ? m_unescaped.emplace_front(unescapeText(value)) : value;
    }

    Blob blob(int column) const override {
        const std::string_view value = stored(column);
        const std::string bytes = value.starts_with("\\x") ? fromHex(value.substr(2)).value_or("") : "";
        return {bytes.begin(), bytes.end()};
    }

private:
    std::string_view stored(int column) const {
        return {PQgetvalue(m_reply.get(), m_row, column),
                static_cast<size_t>(PQgetlength(m_reply.get(), m_row, column))};
    }

    void receive() {
        m_reply = nextReply(m_connection);
        m_streaming = true;
        if (PQresultStatus(m_reply.get()) != PGRES_SINGLE_TUPLE) drain();
        if (!succeeded(m_reply)) throw SAException(errorText(m_connection, m_reply.get()));
    }

    /// Leaves the connection ready for its next statement.
    void drain() {
        while (m_streaming) m_streaming = nextReply(m_connection) != nullptr;
    }

    PGconn* m_connection = nullptr;
    Reply m_reply;
    int m_row = -1;
    bool m_streaming = false;
    mutable std::forward_list<std::string> m_unescaped;
};

/// The answer to a query that waits in the pipeline; the pipeline is read when its rows are first wanted, unless a
/// later statement or the commit has read it already.
class PendingResult final : public DbResult {
public:
    PendingResult(std::shared_ptr<Reply> reply, std::function<void()> awaitPipeline)
        : m_reply(std::move(reply)), m_awaitPipeline(std::move(awaitPipeline)) {}

    int64_t matchedRows() const override { return answer().matchedRows(); }
    bool next() override { return answer().next(); }
    int columnCount() const override { return answer().columnCount(); }
    std::string_view columnName(int column) const override { return answer().columnName(column); }
    std::string_view text(int column) const override { return answer().text(column); }
    int64_t integer(int column) const override { return answer().integer(column); }
    Blob blob(int column) const override { return answer().blob(column); }

private:
    PostgreSqlResult& answer() const {
        if (!m_answer) {
            if (!*m_reply) m_awaitPipeline();
            // The transaction ended without reading the pipeline, after a failure before the query.
            if (!*m_reply) throw SAException("the query was not answered");
            m_answer.emplace(std::move(*m_reply));
        }
        return *m_answer;
    }

    const std::shared_ptr<Reply> m_reply;
    const std::function<void()> m_awaitPipeline;
    mutable std::optional<PostgreSqlResult> m_answer;
};

/// libpq's complaint about a connection string quotes it, password and all, so it is never shown.
void checkConnectionString(const std::string& address) {
    PQconninfoOption* options = PQconninfoParse(address.c_str(), nullptr);
    if (!options) throw SAException("the PostgreSQL connection string is malformed");
    PQconninfoFree(options);
}

using Connection = std::unique_ptr<PGconn, decltype([](PGconn* connection) { PQfinish(connection); })>;

/// A new session with the settings of `connection`, which may have lost its own, made by `until` on the service's
/// clock and within `kConnectWait`; null when the server cannot be reached by then.
Connection connectLike(PGconn* connection, Clock::TimePoint until) {
    const std::unique_ptr<PQconninfoOption, decltype([](PQconninfoOption* options) { PQconninfoFree(options); })>
        options(PQconninfo(connection));
    if (!options) return nullptr;
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (!option->val) continue;
        keys.push_back(option->keyword);
        values.push_back(option->val);
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Made step by step, so that the service's clock bounds it; libpq's own "connect_timeout" bounds only a connection
    // that it makes at once.
    Connection fresh(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!fresh || PQstatus(fresh.get()) == CONNECTION_BAD) return nullptr;
    Clock& clock = Clock::current();
    const Clock::TimePoint deadline = std::min(until, clock.now() + kConnectWait);
    for (PostgresPollingStatusType step = PGRES_POLLING_WRITING; step != PGRES_POLLING_OK;) {
        if (step == PGRES_POLLING_FAILED || clock.now() >= deadline) return nullptr;
        pollfd socket{PQsocket(fresh.get()), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&socket, 1, static_cast<int>(kOutcomePoll.count())) > 0) step = PQconnectPoll(fresh.get());
    }
    return fresh;
}

/// The rows of `tbl_commitstamp`, one for each connection of this process at a time, as the lowest number that none
/// holds. A slot whose last commit stayed in doubt is never taken again: its old session may yet end that transaction.
class StampSlot {
public:
    StampSlot() {
        const std::lock_guard lock(s_mutex);
        if (s_free.empty()) {
            m_number = ++s_taken;
        } else {
            m_number = *s_free.begin();
            s_free.erase(s_free.begin());
        }
    }
    ~StampSlot() {
        if (m_retired) return;
        const std::lock_guard lock(s_mutex);
        s_free.insert(m_number);
    }
    StampSlot(const StampSlot&) = delete;
    StampSlot& operator=(const StampSlot&) = delete;

    int32_t number() const { return m_number; }
    void retire() { m_retired = true; }

private:
    static inline std::mutex s_mutex;
    static inline std::set<int32_t> s_free;
    static inline int32_t s_taken = 0;

    int32_t m_number = 0;
    bool m_retired = false;
};

constexpr char kStampCommit[] =
    "insert into tbl_commitstamp(slot, stamp) values(:1, :2) on conflict (slot) do update set stamp = excluded.stamp";

/// The stamp that a commit writes after `stamp`: any other number would do, so it starts again after the largest.
int32_t following(int32_t stamp) {
    return stamp == std::numeric_limits<int32_t>::max() ? 1 : stamp + 1;
}

/// Whether a statement only reads: one that does not start with "select" is taken to write.
bool onlyReads(std::string_view sql) {
    sql.remove_prefix(std::min(sql.size(), sql.find_first_not_of(" \t\n(")));
    return lowerCase(sql.substr(0, 7)) == "select ";
}

/// The stamp of `slot` as its last committed transaction left it; nothing when that cannot be learnt by `until`,
/// because the server cannot be reached or the transaction that stamped it last has not ended. The server's writing of
/// the row waits for that transaction, for a moment, and then tells what it left.
std::optional<int32_t> storedStamp(PGconn* like, int32_t slot, Clock::TimePoint until) {
    countRoundTrip();
    const Connection connection = connectLike(like, until);
    if (!connection || PQsetnonblocking(connection.get(), 1) != 0) return std::nullopt;
    const std::string sql = formatText(
        "set lock_timeout = %d; insert into tbl_commitstamp(slot, stamp) values(%d, 0) on conflict (slot) do update "
        "set stamp = tbl_commitstamp.stamp returning stamp",
        kOutcomePoll.count(), slot);
    const Reply reply = exchange(connection.get(), sql.c_str(), until);
    if (PQresultStatus(reply.get()) != PGRES_TUPLES_OK || PQntuples(reply.get()) != 1) return std::nullopt;
    return toInt32(PQgetvalue(reply.get(), 0, 0));
}

/// Statements inside a transaction travel in libpq's pipeline, after the transaction's `begin`: the answers to those
/// that are sent for their effect alone, and to queries whose rows are not wanted yet, are read with that of the next
/// statement that is read, or with the commit, so that all take one round trip.
///
/// A transaction that writes also stamps the row of the connection's slot in `tbl_commitstamp` with a new number, in
/// the commit's round trip: when the answer to the commit is lost, the row tells whether that very transaction
/// committed, whatever became of the server meanwhile.
class PostgreSqlDriver final : public DbDriver {
public:
    PostgreSqlDriver(const DatabaseServer& server, Clock::Duration outcomeWait) : m_outcomeWait(outcomeWait) {
        checkConnectionString(server.address);
        // The connection string, given as "dbname", overrides the entries before it but not those after it. On TCP
        // the keep-alives find a server that vanished without a word.
        const std::array<const char*, 11> keys = {"connect_timeout",
                                                  "keepalives",
                                                  "keepalives_idle",
                                                  "keepalives_interval",
                                                  "keepalives_count",
                                                  "application_name",
                                                  "dbname",
                                                  "user",
                                                  "password",
                                                  "client_encoding",
                                                  nullptr};
        const std::array<const char*, 11> values = {"10",
                                                    "1",
                                                    "10",
                                                    "5",
                                                    "3",
                                                    "kivd",
                                                    server.address.c_str(),
                                                    server.user.c_str(),
                                                    server.password.c_str(),
                                                    "UTF8",
                                                    nullptr};
        m_connection.reset(PQconnectdbParams(keys.data(), values.data(), 1));
        if (PQstatus(handle()) != CONNECTION_OK) throw SAException(errorText(handle()));
        // libpq would print the server's notices, such as its farewell, on stderr.
        PQsetNoticeProcessor(
            handle(), [](void*, const char*) {}, nullptr);
        if (PQsetnonblocking(handle(), 1) != 0) throw SAException(errorText(handle()));
        const Reply settings = run(kSessionSettings);
        if (std::string_view(PQgetvalue(settings.get(), 0, 0)) == "t") readStamp();
    }

    bool isConnected() override {
        // An idle connection has nothing to read, unless the server has said its last words and hung up.
        pollfd socket{PQsocket(handle()), POLLIN, 0};
        while (PQstatus(handle()) == CONNECTION_OK && ::poll(&socket, 1, 0) > 0) {
            if (!PQconsumeInput(handle())) return false;
        }
        return PQstatus(handle()) == CONNECTION_OK && !m_broken;
    }

    std::unique_ptr<DbResult> execute(const std::string& sql, const SqlValues& values, bool streamed) override {
        if (m_transaction == Transaction::kNone || streamed) {
            if (m_transaction != Transaction::kNone) {
                sendBegin();
                awaitAll();
                m_writes |= !onlyReads(sql);
            }
            if (!send(prepare(sql), values)) throw SAException(errorText(handle()));
            if (streamed) PQsetSingleRowMode(handle());
            countRoundTrip();
            return std::make_unique<PostgreSqlResult>(handle());
        }
        const auto reply = std::make_shared<Reply>();
        queue(sql, values, Awaited::kKept, reply);
        awaitAll();
        return std::make_unique<PostgreSqlResult>(std::move(*reply));
    }

    std::unique_ptr<DbResult> query(const std::string& sql, const SqlValues& values) override {
        if (m_transaction == Transaction::kNone) return execute(sql, values, false);
        const auto reply = std::make_shared<Reply>();
        queue(sql, values, Awaited::kKept, reply);
        return std::make_unique<PendingResult>(reply, [this] { awaitAll(); });
    }

    int64_t executeBatch(const std::string& sql, std::span<const SqlValues> rows) override {
        for (const SqlValues& values : rows) queue(sql, values, Awaited::kCounted);
        return awaitAll().matched;
    }

    void send(const std::string& sql, std::span<const SqlValues> rows) override {
        for (const SqlValues& values : rows) queue(sql, values, Awaited::kNothing);
        if (m_transaction == Transaction::kNone) awaitAll();
    }

    /// Nothing is sent until the first statement, which then carries the `begin`.
    void begin(bool takeWriteLock) override {
        m_transaction = Transaction::kUnsent;
        m_writes = false;
        m_stamps = takeWriteLock;
    }

    /// The commit travels with the answers still awaited, and with the stamp of a transaction that wrote.
    void commit() override {
        if (m_transaction == Transaction::kUnsent) {
            m_transaction = Transaction::kNone;
            return;
        }
        const std::optional<int32_t> stamp = sendStamp();
        m_transaction = Transaction::kNone;
        std::optional<WatchedCommit> watched;
        if (stamp) watched.emplace(CommitMark{m_slot.number(), *stamp});
        enterPipeline();
        if (!PQsendQueryParams(handle(), "commit", 0, nullptr, nullptr, nullptr, nullptr, kTextFormat)) {
            m_broken = true;
            return settleLostCommit(errorText(handle()), stamp);
        }
        m_awaited.push_back({Awaited::kCommit, {}});
        const Answers answers = readPipeline();
        if (answers.commandStatus == kCommitted) {
            if (stamp) m_stamp = stamp;
            return;
        }
        // A statement that the server refused made it skip the commit.
        if (answers.lost && !answers.refused) return settleLostCommit(*answers.failure, stamp);
        throw SAException(answers.failure.value_or(kRolledBack));
    }

    /// The stamp is read by the transaction's first statement, which takes the snapshot that all its statements see.
    bool beginSnapshot(const CommitMark& mark) override {
        m_transaction = Transaction::kOpen;
        m_writes = false;
        m_stamps = false;
        enterPipeline();
        sendText("begin isolation level repeatable read", Awaited::kNothing);
        const auto stored = std::make_shared<Reply>();
        queue("select stamp from tbl_commitstamp where slot = :1", {mark.slot}, Awaited::kKept, stored);
        awaitAll();
        return PQntuples(stored->get()) == 1 && toInt32(PQgetvalue(stored->get(), 0, 0)) == mark.stamp;
    }

    void rollback() noexcept override {
        if (std::exchange(m_transaction, Transaction::kNone) == Transaction::kUnsent) return;
        try {
            awaitAll();
        } catch (const SAException&) {
            // The first failure has been reported where it struck; the transaction ends here either way.
        }
        countRoundTrip();
        m_broken |= !succeeded(exchange(handle(), "rollback"));
    }

private:
    /// Whether a transaction has been begun, and whether its `begin` has gone to the server yet.
    enum class Transaction { kNone, kUnsent, kOpen };

    PGconn* handle() const { return m_connection.get(); }

    void readStamp() {
        const Reply stored =
            run(formatText("select stamp from tbl_commitstamp where slot = %d", m_slot.number()).c_str());
        m_stamp = PQntuples(stored.get()) == 1 ? toInt32(PQgetvalue(stored.get(), 0, 0)) : 0;
    }

    /// Puts the stamp of a transaction that wrote into the pipeline, and gives it; nothing when the transaction only
    /// read or worked on temporary tables, or the database has no table of stamps yet. A connection opened before the
    /// tables were made looks for it again.
    std::optional<int32_t> sendStamp() {
        if (!m_writes || !m_stamps) return std::nullopt;
        if (!m_stamp) {
            const auto exists = std::make_shared<Reply>();
            queue("select to_regclass('tbl_commitstamp') is not null", {}, Awaited::kKept, exists);
            const auto stored = std::make_shared<Reply>();
            awaitAll();
            if (std::string_view(PQgetvalue(exists->get(), 0, 0)) != "t") return std::nullopt;
            queue("select stamp from tbl_commitstamp where slot = :1", {m_slot.number()}, Awaited::kKept, stored);
            awaitAll();
            m_stamp = PQntuples(stored->get()) == 1 ? toInt32(PQgetvalue(stored->get(), 0, 0)) : 0;
        }
        const int32_t stamp = following(*m_stamp);
        queue(kStampCommit, {m_slot.number(), stamp}, Awaited::kNothing);
        return stamp;
    }

    /// Returns when the server committed the transaction although its answer did not arrive, and throws
    /// `SAException` with `failure` when it did not. The connection is shut first, so that the server ends the old
    /// session; as that may take a moment, it asks again until the server can tell or `m_outcomeWait` has passed; then
    /// it throws `SACommitInDoubt`. Without a stamp, a transaction that wrote no table of the service has lost nothing
    /// that outlives its session, and one that did cannot be settled.
    void settleLostCommit(const std::string& failure, std::optional<int32_t> stamp) {
        m_broken = true;
        ::shutdown(PQsocket(handle()), SHUT_RDWR);
        WatchedCommit::tellIfSlow(true);
        const std::string inDoubt = "the outcome of a commit is unknown, as the server was unreachable: " + failure;
        if (!stamp) {
            if (m_writes && m_stamps) throw SACommitInDoubt(inDoubt);
            throw SAException(failure);
        }
        Clock& clock = Clock::current();
        const Clock::TimePoint deadline = clock.now() + m_outcomeWait;
        // The asking ends with the wait, connections and answers included; a wait too short to connect in still asks
        // once.
        const Clock::TimePoint askedBy = std::max(deadline, clock.now() + kConnectWait);
        for (;;) {
            if (const std::optional<int32_t> stored = storedStamp(handle(), m_slot.number(), askedBy)) {
                if (*stored == *stamp) return;
                throw SAException(failure);
            }
            if (clock.now() >= deadline) {
                m_slot.retire();
                throw SACommitInDoubt(inDoubt);
            }
            clock.sleepFor(kOutcomePoll);
        }
    }

    Reply run(const char* sql) {
        countRoundTrip();
        return checked(handle(), exchange(handle(), sql).release());
    }

    /// The name under which the server knows the statement. In a pipeline the statement is prepared with the replies
    /// that are still awaited, and forgotten again when that fails.
    const std::string& prepare(const std::string& sql) {
        if (const auto found = m_prepared.find(sql); found != m_prepared.end()) return found->second;
        const bool pipelined = PQpipelineStatus(handle()) != PQ_PIPELINE_OFF;
        if (m_prepared.size() >= kMaxPrepared) {
            if (pipelined) {
                sendText("deallocate all", Awaited::kNothing);
            } else {
                run("deallocate all");
            }
            m_prepared.clear();
        }
        // Names are never used twice, so that a `deallocate all` that failed cannot clash with a later one.
        const std::string name = "s" + std::to_string(m_lastName++);
        const std::string text = rewriteParameters(sql, '$');
        if (!pipelined) {
            countRoundTrip();
            if (!PQsendPrepare(handle(), name.c_str(), text.c_str(), 0, nullptr))
                throw SAException(errorText(handle()));
            Reply last;
            while (Reply reply = nextReply(handle())) last = std::move(reply);
            checked(handle(), last.release());
        } else if (PQsendPrepare(handle(), name.c_str(), text.c_str(), 0, nullptr)) {
            m_awaited.push_back({Awaited::kPrepared, sql});
        } else {
            throw lostPipeline();
        }
        return m_prepared[sql] = name;
    }

    /// What to do with the replies to one command of the pipeline.
    struct Awaited {
        enum Kind { kNothing, kPrepared, kCounted, kKept, kCommit };
        Kind kind;
        /// For `kPrepared`, the statement's text.
        std::string statement;
        /// For `kKept`, where its reply goes.
        std::shared_ptr<Reply> kept;
    };

    /// What the replies of the pipeline gave.
    struct Answers {
        int64_t matched = 0;
        /// That of the commit.
        std::string commandStatus;
        /// The first failure, the server's own when `refused`.
        std::optional<std::string> failure;
        bool refused = false;
        /// The session ended before every reply had come.
        bool lost = false;
    };

    /// Sends one execution into the pipeline, after the `begin` of a transaction that has not been sent yet.
    void queue(const std::string& sql, const SqlValues& values, Awaited::Kind kind,
               std::shared_ptr<Reply> kept = nullptr) {
        sendBegin();
        enterPipeline();
        m_writes |= !onlyReads(sql);
        const std::string& name = prepare(sql);
        if (!send(name, values)) throw lostPipeline();
        m_awaited.push_back({kind, {}, std::move(kept)});
        if (m_awaited.size() % kQueuedPerFlush == 0) flushPipeline();
    }

    /// In non-blocking mode libpq would hold all that a long batch queues until its answers are awaited: every so many
    /// statements what it holds is sent, reading the server's answers meanwhile, so that neither waits for the other.
    void flushPipeline() {
        if (!awaitServer(handle(), Awaiting::kSent)) throw lostPipeline();
    }

    void enterPipeline() {
        if (PQpipelineStatus(handle()) == PQ_PIPELINE_OFF && !PQenterPipelineMode(handle())) throw lostPipeline();
    }

    /// Puts the `begin` of a transaction that has not been sent yet into the pipeline.
    void sendBegin() {
        if (m_transaction != Transaction::kUnsent) return;
        enterPipeline();
        m_transaction = Transaction::kOpen;
        sendText("begin", Awaited::kNothing);
    }

    void sendText(const char* sql, Awaited::Kind kind) {
        if (!PQsendQueryParams(handle(), sql, 0, nullptr, nullptr, nullptr, nullptr, kTextFormat)) throw lostPipeline();
        m_awaited.push_back({kind, {}});
    }

    /// Reads the replies to everything in the pipeline and leaves it. Throws the first failure among them; the
    /// server has skipped the commands after it.
    Answers awaitAll() {
        Answers answers = readPipeline();
        if (answers.failure) throw SAException(*answers.failure);
        return answers;
    }

    /// `awaitAll` that gives its failure instead of throwing it.
    Answers readPipeline() {
        Answers answers;
        if (PQpipelineStatus(handle()) == PQ_PIPELINE_OFF) return answers;
        const auto lose = [&](const PGresult* reply) {
            m_broken = answers.lost = true;
            answers.failure = answers.failure.value_or(errorText(handle(), reply));
            return std::move(answers);
        };
        countRoundTrip();
        if (!PQpipelineSync(handle())) return lose(nullptr);
        for (Awaited& awaited : std::exchange(m_awaited, {})) {
            bool done = true;
            while (Reply reply = nextReply(handle())) {
                if (PQstatus(handle()) != CONNECTION_OK) return lose(reply.get());
                if (!succeeded(reply)) {
                    done = false;
                    if (!answers.failure) answers.failure = errorText(handle(), reply.get());
                    answers.refused = true;
                } else if (awaited.kind == Awaited::kCounted) {
                    answers.matched += matchedRowsOf(reply);
                } else if (awaited.kind == Awaited::kCommit) {
                    answers.commandStatus = PQcmdStatus(reply.get());
                } else if (awaited.kind == Awaited::kKept) {
                    *awaited.kept = std::move(reply);
                }
            }
            if (!done && awaited.kind == Awaited::kPrepared) m_prepared.erase(awaited.statement);
        }
        const Reply end = nextReply(handle());
        if (PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(handle())) return lose(end.get());
        m_broken = false;
        return answers;
    }

    /// The session cannot go on from the middle of a pipeline.
    SAException lostPipeline() {
        m_broken = true;
        return SAException(errorText(handle()));
    }

    bool send(const std::string& name, const SqlValues& values) {
        m_parameters.assign(values);
        return PQsendQueryPrepared(handle(), name.c_str(), m_parameters.count(), m_parameters.data.data(),
                                   m_parameters.lengths.data(), m_parameters.formats.data(), kTextFormat) != 0;
    }

    const Clock::Duration m_outcomeWait;
    StampSlot m_slot;
    Connection m_connection;
    /// The stamp of the slot as the connection's last commit left it; unknown while the table of stamps is missing.
    std::optional<int32_t> m_stamp;
    std::unordered_map<std::string, std::string> m_prepared;
    size_t m_lastName = 0;
    Parameters m_parameters;
    /// The commands in the pipeline whose replies are still to be read, in order.
    std::vector<Awaited> m_awaited;
    Transaction m_transaction = Transaction::kNone;
    /// Whether the transaction in progress has sent a statement that writes, and whether it may write the service's
    /// tables, unlike work on temporary tables alone.
    bool m_writes = false;
    bool m_stamps = false;
    /// The session is in a state from which it cannot go on, such as a pipeline that broke off.
    bool m_broken = false;
};

}  // namespace

std::unique_ptr<DbDriver> connectPostgreSql(const DatabaseServer& server, Clock::Duration outcomeWait) {
    return std::make_unique<PostgreSqlDriver>(server, outcomeWait);
}

}  // namespace Oxelkiv
