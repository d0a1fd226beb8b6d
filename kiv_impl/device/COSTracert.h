#pragma once

#include <list>
#include <string>

#include "kiv_impl/device/PingProgram.h"

namespace Oxelkiv {

/// One run of traceroute.
class COSTracert : public PingProgram {
public:
    /// Starts the program and returns at once, with 0 or rc::kFailed.
    int Start(const std::string& address, int hops);

    /// Waits for the next line and appends it, trimmed, unless it is empty. Returns 0, also at the end of the
    /// output; rc::kFailed when no program was started.
    int ReadLines(std::list<std::string>& lines);

    /// True once a read has met the end of the output, and without a program.
    bool IsEof() const { return !m_child || m_atEnd; }

private:
    bool m_atEnd = false;
};

}  // namespace Oxelkiv
