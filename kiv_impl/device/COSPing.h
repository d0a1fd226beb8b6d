#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <string>

#include "kiv_impl/device/PingProgram.h"

namespace Oxelkiv {

/// One run of the configured ping program. Lines are collected trimmed, and empty ones are dropped.
class COSPing : public PingProgram {
public:
    enum class Mode { kOneShot, kContinuous };

    /// Starts the program; a one-shot run returns only when it has ended. A count below 1 means four echoes, and a
    /// continuous run uses neither the count nor the time-out. Returns 0 or rc::kFailed.
    int Init(const std::string& address, Mode mode, int count, std::chrono::seconds timeout);

    /// Collects the output of a one-shot run up to its summary.
    void PingOnce();

    /// Collects the next `count` lines of a continuous run, waiting for them. Returns 0, or rc::kDiscPingEnded when the
    /// program has ended and all its output was read.
    int ReadLines(int count);

    /// Appends the lines that the last read collected.
    void GetResultMsg(std::list<std::string>& lines) const;

    /// One whole one-shot run. Returns the result of Init; on success the output is appended to `lines`.
    static int PingWithResult(const std::string& address, std::list<std::string>& lines, int count,
                              std::chrono::seconds timeout);

    /// 0 when the host answers one of `tries` single echoes, else rc::kFailed. Once it is a try's turn among the
    /// one-shot pings, `stopped()` is asked first, and true gives rc::kDiscInterrupted without another echo, so that a
    /// run that waited behind another's ping does not ping after it was stopped.
    static int PingRemoteHost(const std::string& address, unsigned tries, std::chrono::seconds timeout,
                              const std::function<bool()>& stopped = {});

private:
    int m_echoCount = 4;
    std::list<std::string> m_lines;
};

}  // namespace Oxelkiv
