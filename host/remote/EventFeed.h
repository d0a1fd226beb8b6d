#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event/EventChannel.h"
#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

/// The event streams of the remote interface. Each event is turned into its chunk of JSON once, and one thread of the
/// feed writes the chunks to every subscriber's socket, so that subscribers take no request threads and a slow one
/// holds up nobody. The subscribers that keep up get a new chunk by reference to one copy of it in a pipe, so that the
/// system does not copy it for each. A push only queues the event, and with no subscriber the feed does not listen at
/// all. Thread-safe.
class EventFeed {
public:
    /// A subscriber with more events than this waiting has fallen too far behind: its stream ends.
    static constexpr size_t kMaxBacklog = 10000;
    /// A subscriber that takes nothing for this long while events wait for it is gone: its stream ends.
    static constexpr std::chrono::seconds kStallTimeout{5};

    /// At most this many streams are open at once, unless the descriptors allow fewer.
    static constexpr size_t kMaxSubscribers = 1024;

    using SubscriberId = uint64_t;

    explicit EventFeed(size_t maxSubscribers = kMaxSubscribers);

    /// Ends every stream, as `close` does, and waits until the last one has ended.
    ~EventFeed();

    /// A stream that holds every event pushed from now on; none when `maxSubscribers` streams are open.
    std::optional<SubscriberId> subscribe();

    /// From now on the feed writes the subscriber's stream to the socket: the head first, then the events as chunks.
    void attach(SubscriberId subscriber, FileDescriptor socket, std::string head = {});

    /// Ends every stream, with the last chunk, once the events that wait for it are written.
    void close();

    /// An event as its JSON line.
    static std::string lineOf(const KIVEvent& event);

private:
    using Chunk = std::shared_ptr<const std::string>;
    class Splicer;

    struct Stream {
        uint64_t from = 0;  ///< The number of the first event that it gets.
        FileDescriptor socket;
        std::deque<Chunk> chunks;
        size_t written = 0;  ///< Of the first chunk.
        std::chrono::steady_clock::time_point
            progress;  ///< The last write that took bytes, or when events began to wait.
        bool gone = false;
    };

    struct Attached {
        SubscriberId id;
        FileDescriptor socket;
        std::string head;
    };

    /// What the pushes and the request threads have handed over since the sending thread last looked.
    struct Arrivals {
        std::vector<KIVEvent> events;
        uint64_t first = 0;  ///< The number of the first of them.
        bool overrun = false;
        std::vector<std::pair<SubscriberId, uint64_t>> joined;
        std::vector<Attached> attached;
        bool closing = false;
    };

    void queue(const KIVEvent& event);
    void send();
    void wakeUp();
    void take(Arrivals& arrivals);
    void spliceToStreams(Splicer& splicer, const Chunk& chunk);
    bool writeTo(Stream& stream, bool closing);
    void forget(size_t streams);

    const size_t m_maxSubscribers;
    const FileDescriptor m_poll;
    const FileDescriptor m_wakeUp;

    std::mutex m_subscriptionMutex;  ///< Taken before `m_mutex`, never inside a push.
    std::optional<EventSubscription> m_subscription;

    std::mutex m_mutex;  ///< Guards what follows, up to the sending thread's own.
    std::vector<KIVEvent> m_pending;
    uint64_t m_pushed = 0;
    bool m_overrun = false;
    size_t m_listeners = 0;
    SubscriberId m_lastId = 0;
    std::vector<std::pair<SubscriberId, uint64_t>> m_joined;
    std::vector<Attached> m_attached;
    bool m_closing = false;

    std::map<SubscriberId, Stream> m_streams;  ///< The sending thread's own.
    std::thread m_sender;
};

}  // namespace Oxelkiv
