#include "kiv_impl/device/COSTracert.h"

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxLineLength = 4095;

}  // namespace

int COSTracert::Start(const std::string& address, int hops) {
    m_atEnd = false;
    return start("COSTracert::Start", kTraceInfo, {"traceroute", "-n", "-m", std::to_string(hops)}, address);
}

int COSTracert::ReadLines(std::list<std::string>& lines) {
    if (!m_child) {
        return rc::kFailed;
    }
    const std::optional<std::string> line = m_child->readLine(kMaxLineLength);
    m_atEnd = !line;
    if (line) {
        collect(lines, *line);
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
