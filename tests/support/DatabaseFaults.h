#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DatabaseHook.h"
#include "platform/db/SAException.h"

namespace Oxelkiv::test {

/// While it lives, records every database call of the process and fails some; see `DatabaseHook`. One at a time.
class DatabaseFaults {
public:
    /// Fails nothing.
    DatabaseFaults() : DatabaseFaults(0) {}
    /// Fails the n-th call from now on, counted from 1.
    explicit DatabaseFaults(size_t n) {
        watch([n](std::string_view, size_t number) { return number == n; });
    }
    /// Fails every call whose text contains `part`.
    explicit DatabaseFaults(std::string part) {
        watch([part](std::string_view call, size_t) { return call.find(part) != std::string_view::npos; });
    }
    ~DatabaseFaults() { setDatabaseHook({}); }

    /// The calls so far, including those that were failed.
    std::vector<std::string> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    /// Whether a call was failed.
    bool struck() const {
        const std::lock_guard lock(m_mutex);
        return m_struck;
    }

private:
    void watch(std::function<bool(std::string_view call, size_t number)> shouldFail) {
        setDatabaseHook([this, shouldFail](std::string_view call) {
            const std::lock_guard lock(m_mutex);
            m_calls.emplace_back(call);
            if (!shouldFail(call, m_calls.size())) return;
            m_struck = true;
            throw SAException("injected fault");
        });
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_struck = false;
};

}  // namespace Oxelkiv::test
