/*
 * Keeps a non-owning atomic pointer to the process's commit watcher, null until one is set.
 */
#include "platform/db/CommitWatch.h"

#include <atomic>

namespace Oxelkiv {
namespace {

std::atomic<CommitWatch*> g_watch;

}  // namespace

void watchCommits(CommitWatch* watch) noexcept {
    g_watch = watch;
}

CommitWatch* commitWatch() noexcept {
    return g_watch;
}

}  // namespace Oxelkiv
