#include "host/remote/EventStream.h"

#include "host/remote/Json.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

std::string EventStream::lineOf(const KIVEvent& event) {
    std::string line =
        formatText(R"({"class":%d,"action":%d,"timeTag":%d)", event.getClassID(), event.getActID(), event.getTimeTag());
    if (const auto policy = event.getPolicy()) line += formatText(R"(,"policy":%d)", *policy);
    if (const CORBA::Any* payload = event.getData()) writePayload(line += R"(,"data":)", *payload);
    return line += "}\n";
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds patience) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, patience, [this] { return m_closed || !m_backlog.empty(); })) return "";
    if (m_backlog.empty()) return std::nullopt;
    const KIVEvent event = std::move(m_backlog.front());
    m_backlog.pop_front();
    lock.unlock();
    return lineOf(event);
}

void EventStream::close() {
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_one();
}

void EventStream::queue(const KIVEvent& event) {
    const std::lock_guard lock(m_mutex);
    if (m_closed) return;
    if (m_backlog.size() < kMaxBacklog) {
        m_backlog.push_back(event);
    } else {
        KIV_WARN("EventStream::queue>> a subscriber fell too far behind and is disconnected");
        m_backlog.clear();
        m_closed = true;
    }
    m_changed.notify_one();
}

}  // namespace Oxelkiv
