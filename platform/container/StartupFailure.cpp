/*
 * Keeps one startup failure reason for the whole process under a mutex: the first non-empty report
 * wins until it is taken.
 */
#include "platform/container/StartupFailure.h"

#include <mutex>
#include <utility>

namespace Oxelkiv {
namespace {

std::mutex g_mutex;
std::string g_reason;

}  // namespace

void StartupFailure::report(const std::string& reason) {
    const std::lock_guard lock(g_mutex);
    if (g_reason.empty()) g_reason = reason;
}

std::string StartupFailure::take() {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_reason, {});
}

}  // namespace Oxelkiv
