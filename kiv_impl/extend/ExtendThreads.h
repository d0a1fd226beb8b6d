#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace Oxelkiv {

/// One asynchronous call of an extension. It owns everything that the call reads.
struct ExtendTask {
    struct Texts {
        const char* returned;  ///< operation code, DN, result, library
        const char* threw;     ///< library, operation code
    };

    Texts texts;
    int32_t code;
    std::string dn;
    std::string dllName;
    std::function<int32_t()> call;
};

/// Runs each task at once on a thread of its own and only traces how it ends. The destructor waits for all of them.
/// For one thread's use.
class ExtendThreads {
public:
    /// False when the system has no thread to give.
    bool spawn(ExtendTask task);

private:
    static constexpr size_t kFewThreads = 64;

    std::vector<std::future<void>> m_threads;
    size_t m_nextSweep = kFewThreads;
};

}  // namespace Oxelkiv
