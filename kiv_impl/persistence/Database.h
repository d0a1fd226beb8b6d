#pragma once

#include <string_view>
#include <type_traits>

#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/DataRead.h"
#include "platform/db/CDBMgrEngine.h"
#include "platform/db/CTransGuard.h"
#include "platform/db/SACommand.h"
#include "platform/trace/Trace.h"

// The frames around all database work of the service. `operation` is the "Class::method" under
// which a failure is traced; `work` returns a result code, or nothing for success. A database
// exception never leaves a frame: it is printed and becomes `rc::kDatabase`.

namespace Oxelkiv {

/// Whether a commit may have stored changes that the caches lack, or lacks changes that they hold: its outcome was
/// unknown when its request failed. The frames below set it; clearing it is for whoever has made the caches agree with
/// the database again.
bool cachesInDoubt() noexcept;
void markCachesInDoubt() noexcept;
void clearCachesInDoubt() noexcept;

/// Whether this service still holds the lock that keeps another off the database, before a change. When the lock was
/// lost with its connection and taken again, the caches and the object IDs are read again first, as another service may
/// have changed the tables meanwhile; while another holds it, or the IDs cannot be read, this is false. While the
/// server is away, a change goes on and fails as the server's absence makes it fail.
bool holdsDatabase();

/// Runs `work()`.
template <typename Work>
int guardDatabase(std::string_view operation, Work&& work) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return rc::kOk;
        } else {
            return work();
        }
    } catch (const SACommitInDoubt& exception) {
        markCachesInDoubt();
        CDBMgrEngine::PrintException(operation, exception, kKivModule);
        return rc::kDatabase;
    } catch (const SAException& exception) {
        CDBMgrEngine::PrintException(operation, exception, kKivModule);
        return rc::kDatabase;
    }
}

/// Runs a query and calls `onRow(command)` for each of its rows.
template <typename OnRow>
[[nodiscard]] int queryRows(std::string_view operation, SAPooledConnection& conn, const Sql& sql, OnRow&& onRow) {
    KIV_DETAIL("%s>>SQL: %s", operation, sql.text());
    return guardDatabase(operation, [&] {
        SACommand command(conn, sql);
        command.Execute();
        while (command.FetchNext()) onRow(command);
    });
}

/// Runs a statement, however many rows it matches. Inside a transaction its failure may show only at a later step or
/// at the commit, which fails the transaction all the same; see `SACommand::Send`.
[[nodiscard]] inline int executeStatement(std::string_view operation, SAPooledConnection& conn, const Sql& sql) {
    KIV_DETAIL("%s>>SQL: %s", operation, sql.text());
    return guardDatabase(operation, [&] { SACommand(conn, sql).Send(); });
}

/// The connection of `loan`, or null, traced, when no usable one is to be had.
SAPooledConnection* takeConnection(std::string_view operation, OxelAutoTransaction& loan);

/// Runs `work(conn)` on a pooled connection of its own, outside any transaction, or in that of this thread's
/// `DataRead` beside a slow commit; without a usable connection the result is `rc::kDatabase`.
template <typename Work>
int withConnection(std::string_view operation, Work&& work) {
    if (SAPooledConnection* snapshot = readingSnapshot()) {
        return guardDatabase(operation, [&] { return work(*snapshot); });
    }
    OxelAutoTransaction loan(CDBMgrEngine::Instance()->GetConnPool(kKivModule));
    SAPooledConnection* conn = takeConnection(operation, loan);
    return conn ? guardDatabase(operation, [&] { return work(*conn); }) : rc::kDatabase;
}

/// Runs `work()` in one transaction on `conn`, committed only when `work` succeeds. A result of
/// `rc::kOk` means that the changes are stored, or are part of a transaction already open on `conn`.
template <typename Work>
int inTransaction(std::string_view operation, SAPooledConnection& conn, Work&& work) {
    return guardDatabase(operation, [&] {
        CTransGuard transaction(conn);
        transaction.begin_tran();
        const int result = guardDatabase(operation, work);
        if (result == rc::kOk) {
            transaction.commit_tran();
        }
        return result;
    });
}

/// Runs `work(conn)` in one transaction on a pooled connection of its own.
template <typename Work>
int withTransaction(std::string_view operation, Work&& work) {
    return withConnection(operation, [&](SAPooledConnection& conn) {
        return inTransaction(operation, conn, [&] { return work(conn); });
    });
}

}  // namespace Oxelkiv
