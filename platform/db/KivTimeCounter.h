#pragma once

#include <chrono>
#include <string>

namespace Oxelkiv {

/// Traces how long its scope took. With `onlyWhenSlow` that is a warning, written when the scope
/// took `slowSeconds` or more; without it, a debug line every time.
class KivTimeCounter {
public:
    KivTimeCounter(std::string label, int module, bool onlyWhenSlow = false, int slowSeconds = 0);
    ~KivTimeCounter();

    KivTimeCounter(const KivTimeCounter&) = delete;
    KivTimeCounter& operator=(const KivTimeCounter&) = delete;

private:
    const std::string m_label;
    const int m_module;
    const bool m_onlyWhenSlow;
    const std::chrono::seconds m_slow;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace Oxelkiv
