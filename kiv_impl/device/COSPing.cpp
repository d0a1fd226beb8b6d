#include "kiv_impl/device/COSPing.h"

#include <algorithm>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxLineLength = 1023;
/// How many lines a one-shot run may print besides one per echo.
constexpr int kExtraLines = 20;
constexpr size_t kMaxFailureText = 255;

bool isSummary(const std::string& line) {
    return line.find("min/avg/max") != std::string::npos || line.find("100% packet loss") != std::string::npos;
}

}  // namespace

int COSPing::Init(const std::string& address, Mode mode, int count, std::chrono::seconds timeout) {
    if (count > 0) {
        m_echoCount = count;
    }
    std::vector<std::string> command{KIVUtils::m_Disc_PingPath, "-n"};
    if (mode == Mode::kContinuous) {
        // Without -O, a host that does not answer gives no output at all.
        command.emplace_back("-O");
    } else {
        command.insert(command.end(), {"-c", std::to_string(m_echoCount), "-W", std::to_string(timeout.count())});
    }

    const std::scoped_lock lock(g_spawnMutex);
    const int code = start("COSPing::Init", kTraceError, std::move(command), address);
    if (code == rc::kOk && mode == Mode::kOneShot) {
        m_child->waitForExit();
    }
    return code;
}

void COSPing::PingOnce() {
    if (!m_child) {
        KIV_INFO("COSPing::PingOnce>>PingOnce NULL == m_pFile!");
        return;
    }
    m_lines.clear();
    for (int budget = m_echoCount + kExtraLines; budget > 0; --budget) {
        const std::optional<std::string> line = m_child->readLine(kMaxLineLength);
        if (!line) {
            return;
        }
        KIV_INFO("COSPing::PingOnce>>PingOnce chBuffer is:%s.", trimmed(*line));
        collect(m_lines, *line);
        if (isSummary(*line)) {
            return;
        }
    }
}

int COSPing::ReadLines(int count) {
    m_lines.clear();
    for (int i = 0; m_child && i < count; ++i) {
        const std::optional<std::string> line = m_child->readLine(kMaxLineLength);
        if (!line) {
            return rc::kDiscPingEnded;
        }
        collect(m_lines, *line);
    }
    return rc::kOk;
}

void COSPing::GetResultMsg(std::list<std::string>& lines) const {
    lines.insert(lines.end(), m_lines.begin(), m_lines.end());
    KIV_INFO("COSPing::GetResultMsg>>GetResultMsg:%s.", join(m_lines, ""));
}

int COSPing::PingWithResult(const std::string& address, std::list<std::string>& lines, int count,
                            std::chrono::seconds timeout) {
    COSPing ping;
    const int code = ping.Init(address, Mode::kOneShot, count, timeout);
    if (code == rc::kOk) {
        ping.PingOnce();
        ping.GetResultMsg(lines);
    }
    return code;
}

int COSPing::PingRemoteHost(const std::string& address, unsigned tries, std::chrono::seconds timeout,
                            const std::function<bool()>& stopped) {
    const auto showsAnswer = [](const std::string& line) {
        return line.find(KIVUtils::m_Disc_PingKey) != std::string::npos;
    };
    std::list<std::string> lines;
    for (unsigned i = 0; i < tries; ++i) {
        lines.clear();
        const std::scoped_lock turn(g_spawnMutex);
        if (stopped && stopped()) return rc::kDiscInterrupted;
        PingWithResult(address, lines, 1, timeout);
        if (std::ranges::any_of(lines, showsAnswer)) {
            return rc::kOk;
        }
    }
    const std::string failure =
        formatText("PingRemoteHost(%s) try(%d) fail result:%s", address, tries, join(lines, ""));
    KIV_ERROR("COSPing::PingRemoteHost>>%s.", failure.substr(0, kMaxFailureText));
    return rc::kFailed;
}

}  // namespace Oxelkiv
