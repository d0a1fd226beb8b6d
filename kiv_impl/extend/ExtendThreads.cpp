#include "kiv_impl/extend/ExtendThreads.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "kiv_impl/core/Locks.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

void ThrdFunc(const ExtendTask& task) {
    const ExtensionCallScope scope;
    try {
        const int32_t result = task.call();
        KIV_INFO(task.texts.returned, task.code, task.dn, result, task.dllName);
    } catch (...) {
        KIV_ERROR(task.texts.threw, task.dllName, task.code);
    }
}

bool hasEnded(const std::future<void>& thread) {
    return thread.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

bool ExtendThreads::spawn(ExtendTask task) {
    // An ended thread keeps its stack until it is joined; a large batch would use up the address space's mappings.
    if (m_threads.size() >= m_nextSweep) {
        std::erase_if(m_threads, hasEnded);
        m_nextSweep = 2 * m_threads.size() + kFewThreads;
    }
    try {
        m_threads.push_back(std::async(std::launch::async, ThrdFunc, std::move(task)));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace Oxelkiv
