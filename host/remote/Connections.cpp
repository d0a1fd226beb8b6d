#include "host/remote/Connections.h"

#include <boost/beast/http/status.hpp>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>

#include "host/remote/Json.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

/// What the poll's events carry besides the connections, which count from kFirstConnection.
constexpr uint64_t kListening = 0;
constexpr uint64_t kWakeUp = 1;
/// How often the reading thread looks for connections past their deadline.
constexpr auto kSweepInterval = 100ms;
constexpr size_t kReadBytes = 65536;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

thread_local bool t_reading = false;  ///< On the reading thread.

enum HttpStatus { kTimeout = 408, kInternalError = 500, kUnavailable = 503 };

/// The status line and headers of an answer. One without a length, such as a stream's, comes in chunks, or, where the
/// client knows none, ends with the connection.
std::string headOf(int status, std::string_view type, std::optional<size_t> length, bool close, bool chunks = true) {
    char digits[24];
    std::string head = "HTTP/1.1 ";
    head.append(digits, std::to_chars(digits, std::end(digits), status).ptr);
    head.append(" ").append(http::obsolete_reason(static_cast<http::status>(status)));
    head.append("\r\nContent-Type: ").append(type);
    if (length) {
        head.append("\r\nContent-Length: ").append(digits, std::to_chars(digits, std::end(digits), *length).ptr);
    } else if (chunks) {
        head.append("\r\nTransfer-Encoding: chunked");
    }
    head.append(close ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n");
    return head;
}

enum class Sent { kAll, kPart, kFailed };

constexpr std::string_view kLastChunk = "0\r\n\r\n";

/// Appends a piece of an answer as a chunk of its body; an empty piece is no chunk, since that would end the body. A
/// client without chunks gets the piece as it is.
void appendPiece(std::string& out, std::string_view piece, bool chunks) {
    if (!chunks) return void(out.append(piece));
    if (piece.empty()) return;
    char digits[16];
    out.append(digits, std::to_chars(digits, std::end(digits), piece.size(), 16).ptr).append("\r\n");
    out.append(piece).append("\r\n");
}

/// The time that taking this many bytes of an answer earns its client.
Clock::Duration earnedBy(size_t bytes) {
    return std::chrono::duration_cast<Clock::Duration>(
        std::chrono::microseconds(bytes * 1'000'000 / Connections::kLeastAnswerRate));
}

}  // namespace

HttpAnswer refusal(int status, std::string_view reason) {
    HttpAnswer answer{.status = status, .body = R"({"error":)"};
    writeJsonText(answer.body, reason);
    answer.body += "}\n";
    return answer;
}

struct Connections::Connection {
    Id id = 0;
    FileDescriptor socket;
    State state = State::kIdle;
    TimePoint since;  ///< When the state began.
    TimePoint deadline;
    uint32_t watched = 0;  ///< The events that the poll watches; none when it does not hold the socket.

    std::string unread;  ///< Read and not yet parsed.
    RequestReader reader;
    RequestReader::Request request;  ///< Taken whole from the reader, for the request thread.
    bool admitted = false;           ///< The body of its request may come.
    bool served = false;             ///< A request of it has come whole: when idle, it waits between two requests.
    TimePoint began;         ///< When its request began to arrive; before its first byte, when the connection opened.
    TimePoint bodyDeadline;  ///< While a body that has begun to come is parked: its deadline, less the wait.
    size_t reserved = 0;     ///< Of the room of its body.
    BodyBudget* room = nullptr;  ///< That `reserved` is of.

    size_t lane = 0;   ///< Of its request.
    std::string head;  ///< Of the answer being written, and its body.
    std::string body;
    size_t written = 0;
    std::function<bool(std::string& piece)> more;  ///< Builds the next piece of an answer in pieces.
    std::function<HttpAnswer()> again;             ///< Serves the request again, once there is room for its answer.
    bool chunks = true;                            ///< The client knows chunks.
    Clock::Duration writeLeft{};  ///< What the client has left to take the answer, while it is not written.
    bool close = false;           ///< After the answer.
    bool drain = false;           ///< Before closing.

    /// Writes what it can of the answer, without waiting, with one call.
    Sent send() {
        iovec pieces[2];
        size_t count = 0;
        if (written < head.size()) pieces[count++] = {head.data() + written, head.size() - written};
        const size_t bodyWritten = written > head.size() ? written - head.size() : 0;
        if (bodyWritten < body.size()) pieces[count++] = {body.data() + bodyWritten, body.size() - bodyWritten};
        if (count == 0) return Sent::kAll;
        const msghdr message{.msg_iov = pieces, .msg_iovlen = count};
        const ssize_t sent = ::sendmsg(socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::kPart : Sent::kFailed;
        written += static_cast<size_t>(sent);
        return written == head.size() + body.size() ? Sent::kAll : Sent::kPart;
    }
};

/// What a request thread waits for while it is idle.
struct Connections::IdleThread {
    std::condition_variable woken;
    Connection* connection = nullptr;
};

Connections::Connections(FileDescriptor listening, const Limits& limits, Serve serve)
    : m_limits(limits),
      m_serve(std::move(serve)),
      m_listening(std::move(listening)),
      m_poll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_lastId(kWakeUp),
      m_lanes(limits.laneThreads.size()),
      m_budget(limits.bodyRoom),
      m_smallBudget(limits.smallBodyRoom),
      m_answerRoom(limits.answerRoom) {
    for (Lane& lane : m_lanes) lane.lastEnded = Clock::current().now();
    for (const size_t lane : limits.lanesWithTurns) m_lanes.at(lane).turns = true;
    epoll_event wakeUp{.events = EPOLLIN, .data = {.u64 = kWakeUp}};
    epoll_event listen{.events = EPOLLIN, .data = {.u64 = kListening}};
    if (m_poll.get() < 0 || m_wakeUp.get() < 0 || ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_wakeUp.get(), &wakeUp) ||
        ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_listening.get(), &listen)) {
        throw std::system_error(errno, std::generic_category(), "cannot watch the connections");
    }
    try {
        for (size_t lane = 0; lane < m_lanes.size(); ++lane) {
            for (size_t thread = 0; thread < limits.laneThreads[lane]; ++thread) {
                m_requestThreads.emplace_back([this, &lane = m_lanes[lane]] { serveRequests(lane); });
            }
        }
        m_reader = std::thread([this] { run(); });
    } catch (...) {
        stop();
        throw;
    }
}

Connections::~Connections() {
    stop();
}

void Connections::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wakeUp();
    if (m_reader.joinable()) m_reader.join();
    {
        // No request arrives any more: the request threads end once those that have arrived are served.
        const std::lock_guard lock(m_mutex);
        m_readerClosed = true;
        for (const Lane& lane : m_lanes) {
            for (IdleThread* thread : lane.idle) thread->woken.notify_one();
        }
    }
    for (std::thread& thread : m_requestThreads) thread.join();
    m_requestThreads.clear();
}

void Connections::wakeUp() {
    const uint64_t one = 1;
    if (::write(m_wakeUp.get(), &one, sizeof one) < 0) KIV_ERROR("Connections::wakeUp>> cannot wake the reader");
}

// ---- The reading thread

void Connections::run() {
    t_reading = true;
    epoll_event events[64];
    auto lastSweep = std::chrono::steady_clock::now();
    for (bool closing = false;;) {
        const int count = ::epoll_wait(m_poll.get(), events, std::size(events), kSweepInterval / 1ms);
        std::vector<IdleThread*> woken;
        bool ended = false;
        bool trim = false;
        {
            const std::lock_guard lock(m_mutex);
            try {
                onEvents(std::span(events, std::max(count, 0)));
                if (m_roomFreed) unpark();
                if (m_answerRoomFreed) unparkAnswers();
                if (m_stopping && !std::exchange(closing, true)) closeUnserved();
                if (const auto now = std::chrono::steady_clock::now(); now - lastSweep >= kSweepInterval) {
                    lastSweep = now;
                    sweep();
                }
            } catch (const std::exception& error) {
                // Such as memory that ran out. No client ends the process: what was not handled comes again.
                KIV_ERROR("Connections::run>> !!!Unexpected exception!!! %s", error.what());
            }
            ended = m_stopping && m_open.empty();
            woken.swap(m_wokenThreads);
            trim = std::exchange(m_answersGivenUp, false);
        }
        // Woken once the lock is free, so that they do not wake only to wait for it.
        for (IdleThread* thread : woken) thread->woken.notify_one();
        // What the pieces of answers that were given up held stays with the heaps of their threads unless it is handed
        // back, as after the last piece.
        if (trim) ::malloc_trim(0);
        if (ended) return;
    }
}

void Connections::onEvents(std::span<const epoll_event> events) {
    for (const epoll_event& event : events) {
        const uint64_t id = event.data.u64;
        if (id == kListening) {
            accept();
        } else if (id == kWakeUp) {
            uint64_t wakeUps = 0;
            if (::read(m_wakeUp.get(), &wakeUps, sizeof wakeUps) < 0 && errno != EAGAIN) {
                KIV_ERROR("Connections::run>> cannot read the wake-up");
            }
        } else if (const auto connection = m_open.find(id); connection != m_open.end()) {
            onReady(*connection->second, event.events);
        }
    }
}

/// At the stop: accepts no more, and closes every connection whose request has not arrived whole.
void Connections::closeUnserved() {
    ::epoll_ctl(m_poll.get(), EPOLL_CTL_DEL, m_listening.get(), nullptr);
    std::vector<Connection*> unserved;
    for (const auto& [id, connection] : m_open) {
        if (connection->state != State::kServing && connection->state != State::kTurnWaits &&
            connection->state != State::kWriting) {
            unserved.push_back(connection.get());
        }
    }
    for (Connection* connection : unserved) close(*connection);
}

void Connections::accept() {
    for (int i = 0; i < 64; ++i) {
        FileDescriptor socket(::accept4(m_listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.get() < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Accepting fails so whether a connection waits or not, and none should be closed for nothing.
                if (!connectionWaits()) return;
                if (evictOne()) continue;
                // Accepting resumes at the next sweep, when a descriptor may have come free.
                KIV_WARN("Connections::accept>> no descriptor is left for a new connection");
                ::epoll_ctl(m_poll.get(), EPOLL_CTL_DEL, m_listening.get(), nullptr);
                m_acceptPaused = true;
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;  // the client went before it was accepted
        }
        if (m_open.size() >= m_limits.connections && !evictOne()) {
            KIV_WARN("Connections::accept>> %d connections are busy: a new one is closed", m_open.size());
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->id = ++m_lastId;
        connection->socket = std::move(socket);
        Connection& added = *m_open.emplace(connection->id, std::move(connection)).first->second;
        enter(added, State::kIdle, Clock::current().now() + kIdleTimeout);
        added.began = added.since;
        watch(added, EPOLLIN | EPOLLRDHUP);
    }
}

bool Connections::connectionWaits() const {
    pollfd listening{.fd = m_listening.get(), .events = POLLIN};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN);
}

/// Closes the connection that is furthest from being served: one that drains first, the one refused longest ago; then
/// one that stalls in a request or has sent nothing yet, the one whose request began longest ago; then one that waits
/// between two requests, the one answered longest ago. False when every connection is being served or answered.
bool Connections::evictOne() {
    enum Rank { kRefused, kStalled, kBetweenRequests };
    const auto rank = [](const Connection& connection) -> std::optional<std::pair<Rank, TimePoint>> {
        switch (connection.state) {
            case State::kDraining: return std::pair(kRefused, connection.since);
            case State::kIdle:
                if (connection.served) return std::pair(kBetweenRequests, connection.since);
                return std::pair(kStalled, connection.began);
            case State::kReading:
            case State::kParked: return std::pair(kStalled, connection.began);
            default: return std::nullopt;
        }
    };
    Connection* chosen = nullptr;
    std::optional<std::pair<Rank, TimePoint>> chosenRank;
    for (const auto& [id, connection] : m_open) {
        const auto connectionRank = rank(*connection);
        if (connectionRank && (!chosen || *connectionRank < *chosenRank)) {
            chosen = connection.get();
            chosenRank = connectionRank;
        }
    }
    if (chosen) close(*chosen);
    return chosen != nullptr;
}

void Connections::onReady(Connection& connection, uint32_t events) {
    switch (connection.state) {
        case State::kIdle:
        case State::kReading: return read(connection);
        case State::kWriting:
            if (events & EPOLLERR) return close(connection);
            return write(connection);
        case State::kDraining: {
            char discarded[kReadBytes];
            const ssize_t count = ::recv(connection.socket.get(), discarded, sizeof discarded, MSG_DONTWAIT);
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) close(connection);
            return;
        }
        default: return;
    }
}

void Connections::read(Connection& connection) {
    static thread_local char bytes[kReadBytes];
    // Until its body is admitted, a request is read no further than its headers may reach, so that a body that waits
    // for room holds no more of itself here than they may.
    const bool admitted = connection.state == State::kReading && connection.admitted;
    const size_t window = admitted ? sizeof bytes : RequestReader::kMaxHeaderBytes;
    const ssize_t count = ::recv(connection.socket.get(), bytes, window, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count <= 0) return close(connection);
    connection.unread.append(bytes, static_cast<size_t>(count));
    if (connection.state == State::kIdle) beginRequest(connection);
    parse(connection);
}

void Connections::beginRequest(Connection& connection) {
    connection.reader.begin();
    connection.admitted = false;
    connection.began = Clock::current().now();
    enter(connection, State::kReading, connection.began + kHeaderTimeout);
}

/// Feeds what has been read to the reader, within the room of the body, and hands the request over once it is whole.
void Connections::parse(Connection& connection) {
    while (connection.state == State::kReading) {
        if (connection.admitted && !takeRoom(connection)) return;
        switch (connection.reader.read(connection.unread)) {
            case RequestReader::Step::kMore: return;
            case RequestReader::Step::kHeaders:
                if (!admit(connection)) return;
                break;
            case RequestReader::Step::kWhole:
                connection.served = true;
                watch(connection, 0);
                enter(connection, State::kServing, TimePoint::max());
                return handOver(connection);
            case RequestReader::Step::kRefused: {
                const RequestReader::Refusal why = connection.reader.refusal();
                return refuse(connection, refusal(why.status, why.reason));
            }
        }
    }
}

/// Once the headers are in and their framing is sound, takes room for the body before any of it is read, and lets it
/// come. False when the body is parked until there is room, or the connection has ended.
bool Connections::admit(Connection& connection) {
    if (!takeRoom(connection)) return false;
    RequestReader& reader = connection.reader;
    reader.admit();
    connection.admitted = true;
    if (reader.expectsContinue() && ::send(connection.socket.get(), kContinue.data(), kContinue.size(),
                                           MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(kContinue.size())) {
        close(connection);
        return false;
    }
    const size_t declared = reader.chunked() ? kMaxBodyBytes : reader.declaredLength();
    const auto bodyTime = std::chrono::seconds(declared / kLeastBodyRate);
    enter(connection, State::kReading, Clock::current().now() + kBodyTimeout + bodyTime);
    return true;
}

/// Takes the room of the body before the reader reads more of it: of all that its length declares, or of what has come
/// of a chunked body, which thus grows as it comes. False when the room is not there: the connection is then parked.
bool Connections::takeRoom(Connection& connection) {
    const size_t bytes = connection.reader.bodyBytesFor(connection.unread.size());
    BodyBudget* const room = roomOf(connection);
    const size_t reservation = room == &m_budget ? m_limits.reservation(bytes) : room ? bytes : 0;
    if (reservation <= connection.reserved) return true;
    if (!room->fits(reservation - connection.reserved)) {
        park(connection);
        return false;
    }
    room->take(reservation - connection.reserved);
    connection.room = room;
    connection.reserved = reservation;
    return true;
}

/// The room that the body of a request whose headers are in takes, none when it is no larger than they may be. A small
/// body that is being read or waits for a request thread is bounded by nothing else.
BodyBudget* Connections::roomOf(const Connection& connection) {
    const RequestReader& reader = connection.reader;
    if (reader.chunked() || reader.declaredLength() >= m_limits.smallBody) return &m_budget;
    return reader.declaredLength() > m_limits.uncountedBody ? &m_smallBudget : nullptr;
}

void Connections::giveRoom(Connection& connection) {
    if (const size_t reserved = std::exchange(connection.reserved, 0)) {
        connection.room->give(reserved);
        m_roomFreed = true;
    }
}

/// Stops reading a body until there is room for it, up to `kBodyPatience`.
void Connections::park(Connection& connection) {
    if (connection.state == State::kParked) return;
    watch(connection, 0);
    connection.bodyDeadline = connection.deadline;
    enter(connection, State::kParked, Clock::current().now() + kBodyPatience);
    // A body that holds room and waits for more may wait for another such body.
    if (connection.reserved > 0) m_roomFreed = true;
}

/// Reads a parked body on, now that there is room for it; the time that it waited does not count against it.
void Connections::resume(Connection& connection) {
    if (connection.admitted) {
        enter(connection, State::kReading, connection.bodyDeadline + (Clock::current().now() - connection.since));
    } else {
        enter(connection, State::kReading, connection.deadline);
        if (!admit(connection)) return;
    }
    watch(connection, EPOLLIN | EPOLLRDHUP);
    parse(connection);
}

/// Reads on the parked bodies as long as they fit, in each room: those that hold room already first, since they hold up
/// the others, then the one whose request began longest ago.
void Connections::unpark() {
    m_roomFreed = false;
    std::vector<Connection*> parked;
    for (const auto& [id, connection] : m_open) {
        if (connection->state == State::kParked) parked.push_back(connection.get());
    }
    std::ranges::sort(parked, {}, [](const Connection* connection) {
        return std::pair(connection->reserved == 0, connection->began);
    });
    std::vector<const BodyBudget*> full;
    for (Connection* connection : parked) {
        const BodyBudget* room = roomOf(*connection);
        if (std::ranges::find(full, room) != full.end()) continue;
        if (takeRoom(*connection)) {
            resume(*connection);
        } else {
            full.push_back(room);
        }
    }
    breakDeadlock();
}

/// Chunked bodies that hold room and wait for more may wait for each other: when no large body that holds room is still
/// coming or being served, the one that began last gives its room back, with 503. A small body takes all its room at
/// once, and never waits for more.
void Connections::breakDeadlock() {
    Connection* newest = nullptr;
    for (const auto& [id, connection] : m_open) {
        if (connection->reserved == 0 || connection->room != &m_budget) continue;
        if (connection->state != State::kParked) return;
        if (!newest || connection->began > newest->began) newest = connection.get();
    }
    if (newest) refuse(*newest, refusal(kUnavailable, "too many large requests at once"));
}

/// Answers on the reading thread, and ends the connection after reading for a while what the client still sends.
void Connections::refuse(Connection& connection, const HttpAnswer& answer) {
    giveRoom(connection);
    connection.reader = {};
    connection.unread.clear();
    connection.drain = true;
    startWriting(connection, headOf(answer.status, answer.type, answer.body.size(), true), answer.body, true);
}

void Connections::sweep() {
    if (m_acceptPaused && !m_stopping) {
        epoll_event listen{.events = EPOLLIN, .data = {.u64 = kListening}};
        m_acceptPaused = ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_listening.get(), &listen) != 0;
    }
    const TimePoint now = Clock::current().now();
    std::vector<Connection*> late;
    for (const auto& [id, connection] : m_open) {
        if (now >= connection->deadline) late.push_back(connection.get());
    }
    for (Connection* connection : late) {
        switch (connection->state) {
            case State::kReading: refuse(*connection, refusal(kTimeout, "request: not arrived whole in time")); break;
            case State::kParked: refuse(*connection, refusal(kUnavailable, "too many large requests at once")); break;
            case State::kTurnWaits: awaitTurn(*connection, now); break;
            case State::kRoomWaits:
                // Those that wait behind it are looked at again.
                m_answerRoom.release(connection->id);
                m_answerRoomFreed = true;
                if (!std::exchange(connection->again, nullptr)) {
                    close(*connection);
                } else {
                    refuse(*connection, refusal(kUnavailable, "too many large answers at once"));
                }
                break;
            default: close(*connection);
        }
    }
}

/// On the reading thread, for a request past its deadline in `kTurnWaits`: it waits on while its lane's threads end
/// requests, and gets 503 once none has ended one for `kTurnPatience`.
void Connections::awaitTurn(Connection& connection, TimePoint now) {
    Lane& lane = m_lanes.at(connection.lane);
    if (const TimePoint renewed = lane.lastEnded + kTurnPatience; renewed > now) {
        connection.deadline = renewed;
        return;
    }
    std::erase(lane.arrived, &connection);
    connection.request = {};
    refuse(connection, refusal(kUnavailable, "too many requests of its kind at once"));
}

// ---- The request threads

void Connections::serveRequests(Lane& lane) {
    IdleThread self;
    std::unique_lock lock(m_mutex);
    for (;;) {
        Connection* connection = nullptr;
        if (!lane.arrived.empty()) {
            connection = lane.arrived.front();
            lane.arrived.pop_front();
            if (connection->state == State::kTurnWaits) enter(*connection, State::kServing, TimePoint::max());
        } else if (m_readerClosed) {
            return;
        } else {
            lane.idle.push_back(&self);
            self.woken.wait(lock, [&] { return self.connection || m_readerClosed; });
            connection = std::exchange(self.connection, nullptr);
            if (!connection) {
                std::erase(lane.idle, &self);
                return;
            }
        }
        lock.unlock();
        if (connection->more) {
            continueAnswer(*connection);
        } else if (connection->again) {
            answerAgain(*connection);
        } else {
            answer(*connection);
        }
        lock.lock();
        lane.lastEnded = Clock::current().now();
    }
}

/// The thread of the request's lane that became idle last takes it, while its processor and caches are still warm; a
/// thread that has waited long costs a much slower wake-up.
void Connections::handOver(Connection& connection) {
    connection.request = connection.reader.take();
    // What the request needed of the buffer goes back, so that a connection that waits keeps only what it has read of
    // the next one.
    connection.unread.shrink_to_fit();
    connection.lane = m_limits.laneOf(connection.request.method, connection.request.target);
    queue(connection);
}

void Connections::queue(Connection& connection) {
    Lane& lane = m_lanes.at(connection.lane);
    if (lane.idle.empty()) {
        lane.arrived.push_back(&connection);
        // A request that is served again, or the next piece of an answer, has had its turn.
        if (lane.turns && !connection.again && !connection.more) {
            enter(connection, State::kTurnWaits, Clock::current().now() + kTurnPatience);
        }
        return;
    }
    IdleThread& thread = *lane.idle.back();
    lane.idle.pop_back();
    thread.connection = &connection;
    // The reading thread wakes it once it has let go of the lock; the request threads never end while it runs.
    t_reading ? m_wokenThreads.push_back(&thread) : thread.woken.notify_one();
}

/// Serves a request that has arrived whole and writes the answer, on a request thread.
void Connections::answer(Connection& connection) {
    RequestReader::Request message = std::move(connection.request);
    const bool keepAlive = message.keepAlive;
    // HTTP/1.0 knows no chunks: an answer in pieces ends with its connection there.
    connection.chunks = message.knowsChunks;
    HttpRequest request{.method = std::move(message.method),
                        .path = message.target.substr(0, message.target.find('?')),
                        .body = std::move(message.body)};
    message = {};

    HttpAnswer answer;
    try {
        answer = m_serve(request);
    } catch (const std::exception& error) {
        KIV_ERROR("Connections::answer>> !!!Unexpected exception!!! %s", error.what());
        answer = refusal(kInternalError, "internal error");
    }
    request = {};
    // Read here, and cleared under the lock: the reading thread reads it while the request is served.
    const size_t reserved = connection.reserved;
    // What a large request or answer took stays with its thread's heap unless it is handed back.
    if (reserved >= m_limits.reservation(m_limits.smallBody) || answer.body.size() >= kCountedAnswerBytes) {
        ::malloc_trim(0);
    }

    std::unique_lock lock(m_mutex);
    connection.reserved = 0;
    if (reserved > 0) {
        connection.room->give(reserved);
        m_roomFreed = true;
        wakeUp();
    }
    if (answer.stream) {
        FileDescriptor socket = std::move(connection.socket);
        m_open.erase(connection.id);
        lock.unlock();
        answer.stream(std::move(socket), headOf(answer.status, answer.type, std::nullopt, true));
        return;
    }
    connection.close = !keepAlive || m_stopping;
    // A large answer that can be built again does not take its room beyond the room, nor before those that wait.
    const size_t size = answer.body.size();
    if (answer.again && size >= kCountedAnswerBytes && !m_stopping && !m_answerRoom.fits(size)) {
        connection.again = std::move(answer.again);
        answer = {};
        return awaitRoom(connection, size);
    }
    deliver(connection, std::move(answer), lock);
}

/// Serves a request again, on a request thread, now that there is room for the answer that it gave before; that answer
/// takes its room whatever its size is now.
void Connections::answerAgain(Connection& connection) {
    HttpAnswer answer;
    try {
        answer = std::exchange(connection.again, nullptr)();
    } catch (const std::exception& error) {
        KIV_ERROR("Connections::answerAgain>> !!!Unexpected exception!!! %s", error.what());
        answer = refusal(kInternalError, "internal error");
    }
    answer.again = nullptr;
    if (answer.body.size() >= kCountedAnswerBytes) ::malloc_trim(0);
    std::unique_lock lock(m_mutex);
    deliver(connection, std::move(answer), lock);
}

/// Counts the answer against the room and writes it, or its first piece, on a request thread that holds `lock`, which
/// it lets go.
void Connections::deliver(Connection& connection, HttpAnswer answer, std::unique_lock<std::mutex>& lock) {
    const bool inPieces = static_cast<bool>(answer.more);
    holdAnswer(connection, answer.body.size(), inPieces);
    lock.unlock();

    if (inPieces) {
        connection.close = connection.close || !connection.chunks;
        connection.head = headOf(answer.status, answer.type, std::nullopt, connection.close, connection.chunks);
        connection.body.clear();
        appendPiece(connection.body, answer.body, connection.chunks);
        connection.more = std::move(answer.more);
    } else {
        connection.head = headOf(answer.status, answer.type, answer.body.size(), connection.close);
        connection.body = std::move(answer.body);
    }
    connection.writeLeft = kWriteTimeout;
    sendAnswer(connection);
}

/// Builds the next piece of an answer in pieces and writes it, on a request thread.
void Connections::continueAnswer(Connection& connection) {
    std::string piece;
    bool last = false;
    try {
        last = !connection.more(piece);
    } catch (const std::exception& error) {
        KIV_ERROR("Connections::continueAnswer>> an answer is given up: %s", error.what());
        const std::lock_guard lock(m_mutex);
        return close(connection);
    }
    connection.head.clear();
    connection.body.clear();
    appendPiece(connection.body, piece, connection.chunks);
    piece = {};
    if (last) {
        if (connection.chunks) connection.body += kLastChunk;
        connection.more = nullptr;
        // What the pages of a large answer took stays with the heaps of their threads unless it is handed back.
        ::malloc_trim(0);
    }
    {
        const std::lock_guard lock(m_mutex);
        holdAnswer(connection, connection.body.size(), true);
    }
    sendAnswer(connection);
}

/// Writes what the socket takes of the answer at once, on a request thread, and leaves the rest to the reading thread.
void Connections::sendAnswer(Connection& connection) {
    connection.written = 0;
    const TimePoint sending = Clock::current().now();
    const Sent sent = connection.send();
    connection.writeLeft += earnedBy(connection.written);
    const std::lock_guard lock(m_mutex);
    switch (sent) {
        case Sent::kAll: return finishAnswer(connection, sending);
        case Sent::kPart:
            enter(connection, State::kWriting, Clock::current().now() + connection.writeLeft);
            return watch(connection, EPOLLOUT);
        case Sent::kFailed: return close(connection);
    }
}

// ---- Either thread, under the lock

void Connections::startWriting(Connection& connection, std::string head, std::string body, bool close) {
    connection.head = std::move(head);
    connection.body = std::move(body);
    connection.written = 0;
    connection.close = close;
    enter(connection, State::kWriting, Clock::current().now() + kWriteTimeout);
    write(connection);
}

void Connections::write(Connection& connection) {
    const size_t before = connection.written;
    const TimePoint sending = Clock::current().now();
    const Sent sent = connection.send();
    connection.deadline += earnedBy(connection.written - before);
    switch (sent) {
        case Sent::kAll: return finishAnswer(connection, sending);
        case Sent::kFailed: return close(connection);
        case Sent::kPart: return watch(connection, EPOLLOUT);
    }
}

/// Once the whole answer is out, its last part `sent` then: the connection waits for its next request, or ends. The
/// idle time counts from the send, which the client may see before this runs. After a piece of an answer in pieces, it
/// waits for the next one instead.
void Connections::finishAnswer(Connection& connection, TimePoint sent) {
    connection.head = {};
    connection.body = {};
    giveAnswerRoom(connection);
    if (connection.more) return awaitPiece(connection, sent);
    if (connection.close) {
        if (!connection.drain) return close(connection);
        ::shutdown(connection.socket.get(), SHUT_WR);
        enter(connection, State::kDraining, sent + kIdleTimeout);
        return watch(connection, EPOLLIN | EPOLLRDHUP);
    }
    enter(connection, State::kIdle, sent + kIdleTimeout);
    watch(connection, EPOLLIN | EPOLLRDHUP);
    // The next request may have come with the last.
    if (connection.unread.empty()) return;
    beginRequest(connection);
    parse(connection);
}

/// Counts the answer being written against the room of answers, in place of what it held before: a piece always, a
/// whole answer when it is large.
void Connections::holdAnswer(Connection& connection, size_t bytes, bool piece) {
    m_answerRoom.hold(connection.id, piece || bytes >= kCountedAnswerBytes ? bytes : 0);
}

void Connections::giveAnswerRoom(Connection& connection) {
    // The reading thread hands the room on, since it alone closes the connections that wait for it.
    if (m_answerRoom.release(connection.id) && !std::exchange(m_answerRoomFreed, true) && !t_reading) wakeUp();
}

/// Hands the connection on for the next piece of its answer once there is room for it. The time that this takes is not
/// the client's.
void Connections::awaitPiece(Connection& connection, TimePoint sent) {
    if (connection.state == State::kWriting) connection.writeLeft = connection.deadline - sent;
    watch(connection, 0);
    // The service is going: it may not wait for an answer that has far to go.
    if (m_stopping) return close(connection);
    awaitRoom(connection, kPieceRoom);
}

/// Hands the connection to a request thread of its lane, for the next piece of its answer or to serve its request
/// again, once `wanted` of the room is free, or all of it when it wants more, and those that waited before have theirs.
void Connections::awaitRoom(Connection& connection, size_t wanted) {
    if (!m_answerRoom.ask(connection.id, wanted)) {
        return enter(connection, State::kRoomWaits, Clock::current().now() + kPiecePatience);
    }
    enter(connection, State::kServing, TimePoint::max());
    queue(connection);
}

/// On the reading thread: hands on the room of answers to those that wait for it, the one that waited longest first.
void Connections::unparkAnswers() {
    m_answerRoomFreed = false;
    for (const Id id : m_answerRoom.grant()) {
        Connection& connection = *m_open.at(id);
        enter(connection, State::kServing, TimePoint::max());
        queue(connection);
    }
}

void Connections::enter(Connection& connection, State state, TimePoint deadline) {
    connection.state = state;
    connection.since = Clock::current().now();
    connection.deadline = deadline;
}

void Connections::watch(Connection& connection, uint32_t events) {
    if (events == connection.watched) return;
    epoll_event watched{.events = events, .data = {.u64 = connection.id}};
    const int operation = events == 0 ? EPOLL_CTL_DEL : connection.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_poll.get(), operation, connection.socket.get(), &watched) != 0) {
        KIV_ERROR("Connections::watch>> cannot watch a connection: %s", std::strerror(errno));
    }
    connection.watched = events;
}

void Connections::close(Connection& connection) {
    giveRoom(connection);
    giveAnswerRoom(connection);
    if (connection.more) m_answersGivenUp = true;
    m_open.erase(connection.id);
}

}  // namespace Oxelkiv
