#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/remote/RequestReader.h"
#include "platform/os/Clock.h"
#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

/// A request of the remote interface that has arrived whole.
struct HttpRequest {
    std::string method;  ///< As the client wrote it, such as "POST".
    std::string path;    ///< The target without its query.
    std::string body;
};

/// What a request thread answers.
struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string_view type = "application/json";
    /// Set for a stream: it takes the socket with the head of the answer already written to it, or still to write
    /// before anything else, and writes the rest itself. The connection then ends without closing the socket.
    std::function<void(FileDescriptor socket, std::string head)> stream;
};

/// `{"error": reason}` with its status.
HttpAnswer refusal(int status, std::string_view reason);

/// The room that the bodies of all requests have together. A request whose body does not fit waits, without a thread,
/// until another one gives its room back. Guarded by the lock of `Connections`.
class BodyBudget {
public:
    explicit BodyBudget(size_t room) : m_room(room) {}

    bool fits(size_t bytes) const { return m_used + bytes <= m_room; }
    void take(size_t bytes) { m_used += bytes; }
    void give(size_t bytes) { m_used -= bytes; }

private:
    const size_t m_room;
    size_t m_used = 0;
};

/// The HTTP/1.1 connections of the remote interface, on a listening socket of their own. One thread accepts them and
/// reads every request without blocking, within its bounds of time and size; only a request that has arrived whole goes
/// to one of a fixed set of request threads, which answers it with one write. An idle or slow connection thus costs a
/// socket and never a thread, and the reading thread also writes the rest of an answer that did not go out at once and
/// the refusals that it makes itself (400, 408, 413, 503). Thread-safe.
class Connections {
public:
    using Clock = Oxelkiv::Clock;

    /// At most this many threads serve requests.
    static constexpr size_t kRequestThreads = 16;
    /// How long a connection may wait for its next request before it is closed.
    static constexpr std::chrono::seconds kIdleTimeout{2};
    /// A request's line and headers must have arrived this long after its first byte...
    static constexpr std::chrono::seconds kHeaderTimeout{10};
    /// ... and its body this long after its headers, plus a second for each `kLeastBodyRate` bytes that it declares.
    static constexpr std::chrono::seconds kBodyTimeout{10};
    static constexpr size_t kLeastBodyRate = 1 << 20;
    /// An answer or a refusal that the client takes nothing of for this long is given up, and its connection closed.
    static constexpr std::chrono::seconds kWriteTimeout{10};
    /// How long a large body waits for room before it is refused with 503.
    static constexpr std::chrono::seconds kBodyPatience{30};
    /// The most that a body may hold; more gives 413.
    static constexpr size_t kMaxBodyBytes = RequestReader::kMaxBodyBytes;

    struct Limits {
        /// Open at once; a new one beyond closes the one that is furthest from being served.
        size_t connections;
        /// The room that the bodies of all requests have together, in the units of `reservation`.
        size_t bodyRoom;
        /// A body that declares less is not counted. A chunked body counts from its first byte, since nothing else
        /// bounds how many of them are being read at once.
        size_t uncountedBody;
        /// The room that a body of this many bytes takes. A chunked body takes the room of what has come of it.
        std::function<size_t(size_t length)> reservation;
    };

    using Serve = std::function<HttpAnswer(HttpRequest& request)>;

    /// Serves the connections that `listening` accepts from now on.
    Connections(FileDescriptor listening, const Limits& limits, Serve serve);

    /// Stops accepting, closes the connections whose requests have not arrived whole, serves those that have, lets
    /// the running ones finish and writes their answers, within `kWriteTimeout`.
    ~Connections();

private:
    using Id = uint64_t;
    using TimePoint = Clock::TimePoint;
    struct Connection;
    struct IdleThread;

    enum class State {
        kIdle,      ///< Between two requests.
        kReading,   ///< A request has begun to arrive.
        kParked,    ///< Its headers, and perhaps a part of its chunked body, have come; the rest waits for room.
        kServing,   ///< Handed to a request thread, which alone touches it.
        kWriting,   ///< The rest of an answer waits for room in the socket.
        kDraining,  ///< Refused; what the client still sends is read and dropped, so that it sees the refusal.
    };

    void run();
    void onEvents(std::span<const epoll_event> events);
    void accept();
    void onReady(Connection& connection, uint32_t events);
    void read(Connection& connection);
    void parse(Connection& connection);
    bool admit(Connection& connection);
    bool takeRoom(Connection& connection);
    void park(Connection& connection);
    void resume(Connection& connection);
    void refuse(Connection& connection, const HttpAnswer& answer);
    void sweep();
    void unpark();
    void breakDeadlock();
    void closeUnserved();
    void stop();

    void serveRequests();
    void handOver(Connection& connection);
    void answer(Connection& connection);

    void startWriting(Connection& connection, std::string head, std::string body, bool close);
    void write(Connection& connection);
    void finishAnswer(Connection& connection, TimePoint sent);
    void beginRequest(Connection& connection);
    void enter(Connection& connection, State state, TimePoint deadline);
    void watch(Connection& connection, uint32_t events);
    void close(Connection& connection);
    bool connectionWaits() const;
    bool evictOne();
    void wakeUp();

    const Limits m_limits;
    const Serve m_serve;
    const FileDescriptor m_listening;
    const FileDescriptor m_poll;
    const FileDescriptor m_wakeUp;

    std::mutex m_mutex;  ///< Guards what follows, and every connection that no request thread serves.
    bool m_stopping = false;
    bool m_readerClosed = false;  ///< Stopping, the reading thread has ended.
    bool m_acceptPaused = false;
    Id m_lastId = 0;
    std::unordered_map<Id, std::unique_ptr<Connection>> m_open;
    std::deque<Connection*> m_arrived;        ///< Whole requests that wait for a request thread.
    std::vector<IdleThread*> m_idleThreads;   ///< The one that became idle last at the back.
    std::vector<IdleThread*> m_wokenThreads;  ///< Handed a request by the reading thread, which wakes them.
    BodyBudget m_budget;
    bool m_roomFreed = false;  ///< Or a body that holds room waits for more: the parked bodies are looked at again.

    std::vector<std::thread> m_requestThreads;
    std::thread m_reader;
};

}  // namespace Oxelkiv
