#include "host/remote/EventFeed.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include "host/remote/Json.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

/// The sending thread's own wake-up; subscribers count from 1.
constexpr uint64_t kWakeUp = 0;
/// How often the sending thread looks for subscribers that stopped reading.
constexpr int kSweepMilliseconds = 1000;
/// At most this many chunks go out in one write.
constexpr size_t kChunksPerWrite = 64;
constexpr std::string_view kLastChunk = "0\r\n\r\n";

std::shared_ptr<const std::string> chunkOf(const std::string& line) {
    std::string chunk = formatText("%zx\r\n", line.size());
    chunk.reserve(chunk.size() + line.size() + 2);
    chunk.append(line).append("\r\n");
    return std::make_shared<const std::string>(std::move(chunk));
}

}  // namespace

EventFeed::EventFeed(size_t maxSubscribers)
    : m_maxSubscribers(maxSubscribers),
      m_poll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event wakeUp{.events = EPOLLIN, .data = {.u64 = kWakeUp}};
    if (m_poll.get() < 0 || m_wakeUp.get() < 0 || ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_wakeUp.get(), &wakeUp)) {
        throw std::system_error(errno, std::generic_category(), "cannot watch the event subscribers");
    }
    m_sender = std::thread([this] { send(); });
}

EventFeed::~EventFeed() {
    close();
    m_sender.join();
    const std::lock_guard subscribing(m_subscriptionMutex);
    m_subscription.reset();
}

std::string EventFeed::lineOf(const KIVEvent& event) {
    std::string line =
        formatText(R"({"class":%d,"action":%d,"timeTag":%d)", event.getClassID(), event.getActID(), event.getTimeTag());
    if (const auto policy = event.getPolicy()) line += formatText(R"(,"policy":%d)", *policy);
    if (const CORBA::Any* payload = event.getData()) writePayload(line += R"(,"data":)", *payload);
    line += "}\n";
    return line;
}

std::optional<EventFeed::SubscriberId> EventFeed::subscribe() {
    const std::lock_guard subscribing(m_subscriptionMutex);
    {
        const std::lock_guard lock(m_mutex);
        if (m_listeners >= m_maxSubscribers || m_closing) return std::nullopt;
    }
    if (!m_subscription) {
        m_subscription.emplace([this](const KIVEvent& event) {
            queue(event);
            return 0;
        });
    }
    const std::lock_guard lock(m_mutex);
    ++m_listeners;
    m_joined.emplace_back(++m_lastId, m_pushed);
    wakeUp();
    return m_lastId;
}

void EventFeed::attach(SubscriberId subscriber, FileDescriptor socket, std::string head) {
    const std::lock_guard lock(m_mutex);
    m_attached.push_back({subscriber, std::move(socket), std::move(head)});
    wakeUp();
}

void EventFeed::close() {
    const std::lock_guard lock(m_mutex);
    m_closing = true;
    wakeUp();
}

void EventFeed::queue(const KIVEvent& event) {
    const std::lock_guard lock(m_mutex);
    if (m_listeners == 0 || m_closing) return;
    if (m_pending.size() >= kMaxBacklog) {
        m_overrun = true;
        m_pending.clear();
    }
    m_pending.push_back(event);
    ++m_pushed;
    if (m_pending.size() == 1) wakeUp();
}

void EventFeed::wakeUp() {
    const uint64_t one = 1;
    if (::write(m_wakeUp.get(), &one, sizeof one) < 0) KIV_ERROR("EventFeed::wakeUp>> cannot wake the sender");
}

void EventFeed::take(Arrivals& arrivals) {
    const std::lock_guard lock(m_mutex);
    uint64_t wakeUps = 0;
    if (::read(m_wakeUp.get(), &wakeUps, sizeof wakeUps) < 0 && errno != EAGAIN) {
        KIV_ERROR("EventFeed::take>> cannot read the wake-up");
    }
    arrivals.events.clear();
    std::swap(arrivals.events, m_pending);
    arrivals.first = m_pushed - arrivals.events.size();
    arrivals.overrun = std::exchange(m_overrun, false);
    arrivals.joined = std::exchange(m_joined, {});
    arrivals.attached = std::exchange(m_attached, {});
    arrivals.closing = m_closing;
}

void EventFeed::send() {
    epoll_event ready[64];
    Arrivals arrivals;
    for (;;) {
        const int count = ::epoll_wait(m_poll.get(), ready, std::size(ready), kSweepMilliseconds);
        for (int i = 0; i < count; ++i) {
            const auto stream = m_streams.find(ready[i].data.u64);
            if (stream != m_streams.end() && (ready[i].events & (EPOLLHUP | EPOLLERR))) stream->second.gone = true;
        }
        take(arrivals);
        for (const auto& [id, from] : arrivals.joined) m_streams[id].from = from;
        const auto now = std::chrono::steady_clock::now();
        uint64_t number = arrivals.first;
        for (const KIVEvent& event : arrivals.events) {
            const Chunk chunk = chunkOf(lineOf(event));
            for (auto& [id, stream] : m_streams) {
                if (stream.from > number) continue;
                if (stream.chunks.empty()) stream.progress = now;
                stream.chunks.push_back(chunk);
            }
            ++number;
        }
        for (auto& [id, socket, head] : arrivals.attached) {
            Stream& stream = m_streams[id];
            epoll_event watched{.events = EPOLLOUT | EPOLLET, .data = {.u64 = id}};
            if (::fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0 ||
                ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, socket.get(), &watched) != 0) {
                stream.gone = true;
            }
            stream.socket = std::move(socket);
            if (head.empty()) continue;
            if (stream.chunks.empty()) stream.progress = now;
            stream.chunks.push_front(std::make_shared<const std::string>(std::move(head)));
        }
        size_t ended = 0;
        for (auto stream = m_streams.begin(); stream != m_streams.end();) {
            if (arrivals.overrun) KIV_WARN("EventFeed::send>> a subscriber fell too far behind and is disconnected");
            const bool goesOn = !arrivals.overrun && writeTo(stream->second, arrivals.closing);
            stream = goesOn ? std::next(stream) : (++ended, m_streams.erase(stream));
        }
        forget(ended);
        if (arrivals.closing && m_streams.empty()) return;
    }
}

/// False when the stream has ended.
bool EventFeed::writeTo(Stream& stream, bool closing) {
    if (stream.gone) return false;
    if (stream.socket.get() < 0) return !closing;
    while (!stream.chunks.empty()) {
        iovec pieces[kChunksPerWrite];
        size_t count = 0;
        for (const Chunk& chunk : stream.chunks) {
            const size_t skipped = count == 0 ? stream.written : 0;
            pieces[count++] = {const_cast<char*>(chunk->data()) + skipped, chunk->size() - skipped};
            if (count == kChunksPerWrite) break;
        }
        const msghdr message{.msg_iov = pieces, .msg_iovlen = count};
        ssize_t sent = ::sendmsg(stream.socket.get(), &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        stream.progress = std::chrono::steady_clock::now();
        for (size_t piece = 0; sent > 0; ++piece) {
            const auto taken = std::min(static_cast<size_t>(sent), pieces[piece].iov_len);
            sent -= static_cast<ssize_t>(taken);
            stream.written += taken;
            if (taken == pieces[piece].iov_len) {
                stream.chunks.pop_front();
                stream.written = 0;
            }
        }
    }
    if (stream.chunks.size() > kMaxBacklog) {
        KIV_WARN("EventFeed::send>> a subscriber fell too far behind and is disconnected");
        return false;
    }
    if (!stream.chunks.empty() && std::chrono::steady_clock::now() - stream.progress > kStallTimeout) {
        KIV_WARN("EventFeed::send>> a subscriber stopped reading and is disconnected");
        return false;
    }
    if (closing && stream.chunks.empty()) {
        // The stream ends here, whether or not its last chunk still fits into the socket.
        ::send(stream.socket.get(), kLastChunk.data(), kLastChunk.size(), MSG_NOSIGNAL);
        return false;
    }
    return true;
}

/// Stops listening to the channel once the last subscriber has gone.
void EventFeed::forget(size_t streams) {
    if (streams == 0) return;
    const std::lock_guard subscribing(m_subscriptionMutex);
    {
        const std::lock_guard lock(m_mutex);
        if ((m_listeners -= streams) > 0) return;
    }
    m_subscription.reset();
}

}  // namespace Oxelkiv
