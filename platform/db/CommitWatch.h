#pragma once

#include <cstdint>

#include "platform/os/Clock.h"

namespace Oxelkiv {

/// What tells another session whether a commit has reached the database: once it has, the row of `slot` in the
/// table of stamps holds `stamp`, and before that it does not.
struct CommitMark {
    int32_t slot;
    int32_t stamp;
};

/// How long the answer to a commit may take before its watcher hears of it.
inline constexpr Clock::Duration kSlowCommit = std::chrono::milliseconds(200);

/// Told of each commit of a transaction that wrote the service's tables, on the thread that commits and while it
/// waits for the server; of one on SQLite only that it waits. No call throws; `ended` may wait for what `slow` let
/// begin.
class CommitWatch {
public:
    virtual ~CommitWatch() = default;
    /// The commit has gone to the database, and the thread begins to wait for it to be made. Once a commit.
    virtual void waits() noexcept = 0;
    /// No answer has come within `kSlowCommit` of the service's clock, or the connection was lost and the server is
    /// being asked what became of the commit: another session may learn by `mark` whether it committed. Once a commit.
    virtual void slow(const CommitMark& mark) noexcept = 0;
    /// The commit has ended, whatever its outcome, after `slow`.
    virtual void ended() noexcept = 0;
};

/// The one watcher of the process, or null for none; set while no commit runs.
void watchCommits(CommitWatch* watch) noexcept;
CommitWatch* commitWatch() noexcept;

}  // namespace Oxelkiv
