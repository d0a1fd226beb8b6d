#include "host/remote/EventFeed.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>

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

constexpr std::string_view kDataKey = R"(,"data":)";
constexpr std::string_view kLineEnd = "}\n";

/// An event's line up to its payload.
std::string fieldsOf(const KIVEvent& event) {
    std::string fields =
        formatText(R"({"class":%d,"action":%d,"timeTag":%d)", event.getClassID(), event.getActID(), event.getTimeTag());
    if (const auto policy = event.getPolicy()) fields += formatText(R"(,"policy":%d)", *policy);
    return fields;
}

/// The chunk of an event's line whose payload is written as `payload`, or which has none.
std::shared_ptr<const std::string> chunkOf(const KIVEvent& event, const std::string* payload) {
    const std::string fields = fieldsOf(event);
    const size_t size = fields.size() + (payload ? kDataKey.size() + payload->size() : 0) + kLineEnd.size();
    std::string chunk = formatText("%zx\r\n", size);
    chunk.reserve(chunk.size() + size + 2);
    chunk.append(fields);
    if (payload) chunk.append(kDataKey).append(*payload);
    chunk.append(kLineEnd).append("\r\n");
    return std::make_shared<const std::string>(std::move(chunk));
}

/// The JSON of the payload that the last event carried, for a later event that repeats the payload, as the final event
/// of a change may. It keeps no payload alive, and no other payload can come in the place of the one that it knows.
class PayloadText {
public:
    /// The text of the event's payload; null for an event without one.
    const std::string* of(const KIVEvent& event) {
        const std::shared_ptr<const CORBA::Any>& payload = event.sharedData();
        if (!payload) return nullptr;
        if (m_payload.lock() != payload) {
            m_text.clear();
            writePayload(m_text, *payload);
            m_payload = payload;
        }
        return &m_text;
    }

    /// Lets go of the text once its payload has gone.
    void trim() {
        if (m_payload.expired()) m_text = std::string();
    }

private:
    std::weak_ptr<const CORBA::Any> m_payload;
    std::string m_text;
};

/// The room that the splicer asks for in each of its pipes; the system may give less.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

/// Hands one chunk to many sockets while the system copies it only once: the chunk is written into a pipe that holds
/// it, and each socket gets the pipe's pages by reference (`tee` into a second pipe, then `splice`), which the system
/// keeps until the reader has taken them. A chunk larger than the pipes is left to `sendmsg`, and so is every chunk
/// once a pipe has failed. The sending thread's own.
class EventFeed::Splicer {
public:
    Splicer() {
        int held[2], handed[2];
        if (::pipe2(held, O_NONBLOCK | O_CLOEXEC) != 0) return;
        m_heldOut = FileDescriptor(held[0]);
        m_heldIn = FileDescriptor(held[1]);
        if (::pipe2(handed, O_NONBLOCK | O_CLOEXEC) != 0) return;
        m_handedOut = FileDescriptor(handed[0]);
        m_handedIn = FileDescriptor(handed[1]);
        m_discard = FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (m_discard.get() < 0) return;
        ::fcntl(m_heldIn.get(), F_SETPIPE_SZ, kPipeBytes);
        ::fcntl(m_handedIn.get(), F_SETPIPE_SZ, kPipeBytes);
        m_room = std::max(0, std::min(::fcntl(m_heldIn.get(), F_GETPIPE_SZ), ::fcntl(m_handedIn.get(), F_GETPIPE_SZ)));
    }

    /// Holds `chunk` for the sends that follow, in place of the one before; false when it does not fit.
    bool load(const Chunk& chunk) {
        if (chunk == m_loaded) return true;
        if (m_loaded && !discard(m_heldOut, m_loaded->size())) return stop();
        m_loaded = nullptr;
        if (chunk->size() > m_room) return false;
        for (size_t put = 0; put < chunk->size();) {
            const ssize_t count = ::write(m_heldIn.get(), chunk->data() + put, chunk->size() - put);
            if (count <= 0) return stop();
            put += static_cast<size_t>(count);
        }
        m_loaded = chunk;
        return true;
    }

    /// Hands what the socket takes now of the chunk held, and gives how much that was. Leaves what failed to `sendmsg`,
    /// which tells a gone reader from a full socket.
    size_t sendTo(int socket) {
        const size_t size = m_loaded->size();
        if (::tee(m_heldOut.get(), m_handedIn.get(), size, SPLICE_F_NONBLOCK) != static_cast<ssize_t>(size)) {
            stop();
            return 0;
        }
        const ssize_t sent = ::splice(m_handedOut.get(), nullptr, socket, nullptr, size, SPLICE_F_NONBLOCK);
        if (sent < 0 && errno != EAGAIN && errno != EPIPE && errno != ECONNRESET) stop();
        const size_t taken = sent > 0 ? static_cast<size_t>(sent) : 0;
        if (!discard(m_handedOut, size - taken)) stop();
        return taken;
    }

private:
    /// Empties that many bytes out of the pipe.
    bool discard(const FileDescriptor& pipe, size_t bytes) const {
        for (ssize_t count = 0; bytes > 0; bytes -= static_cast<size_t>(count)) {
            count = ::splice(pipe.get(), nullptr, m_discard.get(), nullptr, bytes, SPLICE_F_NONBLOCK);
            if (count <= 0) return false;
        }
        return true;
    }

    /// From now on every chunk goes by `sendmsg`.
    bool stop() {
        m_room = 0;
        m_loaded = nullptr;
        return false;
    }

    FileDescriptor m_heldOut, m_heldIn, m_handedOut, m_handedIn, m_discard;
    size_t m_room = 0;
    Chunk m_loaded;  ///< Kept, so that no other chunk can come at its address while the pipe holds it.
};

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
    std::string line = fieldsOf(event);
    if (const CORBA::Any* payload = event.getData()) writePayload(line += kDataKey, *payload);
    line += kLineEnd;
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
    std::swap(arrivals.events, m_pending);
    arrivals.first = m_pushed - arrivals.events.size();
    arrivals.overrun = std::exchange(m_overrun, false);
    arrivals.joined = std::exchange(m_joined, {});
    arrivals.attached = std::exchange(m_attached, {});
    arrivals.closing = m_closing;
}

void EventFeed::send() {
    // A splice into a socket whose reader has gone raises SIGPIPE, as no flag of a splice can say MSG_NOSIGNAL: on
    // this thread it stays blocked.
    sigset_t brokenPipe;
    ::sigemptyset(&brokenPipe);
    ::sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    Splicer splicer;
    PayloadText payloadText;
    epoll_event ready[64];
    Arrivals arrivals;
    std::vector<Chunk> fresh;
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
            const Chunk& chunk = fresh.emplace_back(chunkOf(event, payloadText.of(event)));
            for (auto& [id, stream] : m_streams) {
                if (stream.from > number) continue;
                if (stream.chunks.empty()) stream.progress = now;
                stream.chunks.push_back(chunk);
            }
            ++number;
        }
        // The events hold the last references to their payloads, which go here rather than under the lock that the
        // pushes wait for.
        arrivals.events.clear();
        payloadText.trim();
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
        if (!arrivals.overrun) {
            for (const Chunk& chunk : fresh) spliceToStreams(splicer, chunk);
        }
        fresh.clear();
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

/// Hands the chunk to each stream that has written all before it; the rest of it, and the chunks of the other streams,
/// go by `writeTo`.
void EventFeed::spliceToStreams(Splicer& splicer, const Chunk& chunk) {
    if (!splicer.load(chunk)) return;
    for (auto& [id, stream] : m_streams) {
        if (stream.gone || stream.socket.get() < 0 || stream.written > 0 || stream.chunks.empty() ||
            stream.chunks.front() != chunk) {
            continue;
        }
        const size_t taken = splicer.sendTo(stream.socket.get());
        if (taken == 0) continue;
        stream.progress = std::chrono::steady_clock::now();
        stream.written = taken;
        if (taken == chunk->size()) {
            stream.chunks.pop_front();
            stream.written = 0;
        }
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
