#include "host/remote/Connections.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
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

enum HttpStatus { kBadRequest = 400, kTimeout = 408, kTooLarge = 413, kInternalError = 500, kUnavailable = 503 };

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

/// Why a request cannot be read.
HttpAnswer refusalOf(const boost::system::error_code& error) {
    if (error == http::error::body_limit) return refusal(kTooLarge, "body: larger than 64 MiB");
    if (error == http::error::header_limit) return refusal(kBadRequest, "headers: larger than 8 KiB");
    if (error == http::error::bad_content_length) {
        return refusal(kBadRequest, "Content-Length: not one decimal length, or beside Transfer-Encoding");
    }
    if (error == http::error::bad_transfer_encoding) {
        return refusal(kBadRequest, "Transfer-Encoding: not chunked once, or beside Content-Length");
    }
    return refusal(kBadRequest, "bad request");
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
    std::optional<http::request_parser<http::string_body>> parser;
    bool admitted = false;
    size_t reserved = 0;  ///< Of the body budget.

    size_t lane = 0;   ///< Of its request.
    std::string head;  ///< Of the answer being written, and its body.
    std::string body;
    size_t written = 0;
    std::function<bool(std::string& piece)> more;  ///< Builds the next piece of an answer in pieces.
    bool chunks = true;                            ///< The client knows chunks.
    size_t answerHeld = 0;                         ///< Of the room of answers.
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
      m_answerRoom(limits.answerRoom) {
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
            onEvents(std::span(events, std::max(count, 0)));
            if (m_roomFreed) unpark();
            if (m_answerRoomFreed) unparkPieces();
            if (m_stopping && !std::exchange(closing, true)) closeUnserved();
            if (const auto now = std::chrono::steady_clock::now(); now - lastSweep >= kSweepInterval) {
                lastSweep = now;
                sweep();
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
        if (connection->state != State::kServing && connection->state != State::kWriting) {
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
        watch(added, EPOLLIN | EPOLLRDHUP);
    }
}

/// Closes the connection that is furthest from being served: one that drains first, then an idle one, then one whose
/// request is arriving; the one that has been so longest. False when every connection is being served or answered.
bool Connections::evictOne() {
    const auto rank = [](State state) {
        switch (state) {
            case State::kDraining: return 0;
            case State::kIdle: return 1;
            case State::kReading:
            case State::kParked: return 2;
            default: return 3;
        }
    };
    Connection* chosen = nullptr;
    for (const auto& [id, connection] : m_open) {
        if (rank(connection->state) == 3) continue;
        if (!chosen ||
            std::pair(rank(connection->state), connection->since) < std::pair(rank(chosen->state), chosen->since)) {
            chosen = connection.get();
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
    const ssize_t count = ::recv(connection.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count <= 0) return close(connection);
    connection.unread.append(bytes, static_cast<size_t>(count));
    if (connection.state == State::kIdle) beginRequest(connection);
    parse(connection);
}

void Connections::beginRequest(Connection& connection) {
    connection.parser.emplace();
    connection.parser->header_limit(kMaxHeaderBytes);
    connection.parser->body_limit(std::numeric_limits<uint64_t>::max());  // `admit` checks the declared length
    connection.parser->eager(false);
    connection.admitted = false;
    enter(connection, State::kReading, Clock::current().now() + kHeaderTimeout);
}

/// Feeds what has been read to the parser, and hands the request over once it is whole.
void Connections::parse(Connection& connection) {
    auto& parser = *connection.parser;
    while (connection.state == State::kReading) {
        if (parser.is_header_done() && !connection.admitted && !admit(connection)) return;
        if (parser.is_done()) {
            watch(connection, 0);
            enter(connection, State::kServing, TimePoint::max());
            handOver(connection);
            return;
        }
        if (connection.unread.empty()) return;
        boost::system::error_code error;
        const size_t used =
            parser.put(boost::asio::const_buffer(connection.unread.data(), connection.unread.size()), error);
        connection.unread.erase(0, used);
        if (error == http::error::need_more) return;
        if (error) return refuse(connection, refusalOf(error));
    }
}

/// Checks the body's framing and takes room for the body, before any of it is read. False when the request is
/// refused, or parked until there is room.
bool Connections::admit(Connection& connection) {
    auto& parser = *connection.parser;
    const auto& request = parser.get();
    if (request.count(http::field::transfer_encoding) != 0 && !parser.chunked()) {
        refuse(connection, refusalOf(http::error::bad_transfer_encoding));
        return false;
    }
    const uint64_t length = parser.content_length().value_or(0);
    if (length > kMaxBodyBytes) {
        refuse(connection, refusal(kTooLarge, "body: larger than 64 MiB"));
        return false;
    }
    const size_t declared = parser.chunked() ? kMaxBodyBytes : length;
    const size_t reservation = m_limits.reservation(declared);
    if (reservation > 0 && !m_budget.fits(reservation)) {
        if (connection.state != State::kParked) {
            watch(connection, 0);
            enter(connection, State::kParked, Clock::current().now() + kBodyPatience);
        }
        return false;
    }
    m_budget.take(reservation);
    connection.reserved = reservation;
    connection.admitted = true;
    parser.body_limit(kMaxBodyBytes);
    parser.eager(true);
    const bool hasBody = parser.chunked() || length > 0;
    if (hasBody && boost::beast::iequals(request[http::field::expect], "100-continue") &&
        ::send(connection.socket.get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(kContinue.size())) {
        close(connection);
        return false;
    }
    const auto bodyTime = std::chrono::seconds(declared / kLeastBodyRate);
    enter(connection, State::kReading, Clock::current().now() + kBodyTimeout + bodyTime);
    return true;
}

/// Admits the parked bodies, oldest first, as long as they fit.
void Connections::unpark() {
    m_roomFreed = false;
    std::vector<Connection*> parked;
    for (const auto& [id, connection] : m_open) {
        if (connection->state == State::kParked) parked.push_back(connection.get());
    }
    std::ranges::sort(parked, {}, &Connection::since);
    for (Connection* connection : parked) {
        if (!admit(*connection)) return;
        watch(*connection, EPOLLIN | EPOLLRDHUP);
        parse(*connection);
    }
}

/// Answers on the reading thread, and ends the connection after reading for a while what the client still sends.
void Connections::refuse(Connection& connection, const HttpAnswer& answer) {
    if (const size_t reserved = std::exchange(connection.reserved, 0)) {
        m_budget.give(reserved);
        m_roomFreed = true;
    }
    connection.parser.reset();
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
            default: close(*connection);
        }
    }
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
        connection->more ? continueAnswer(*connection) : answer(*connection);
        lock.lock();
    }
}

/// The thread of the request's lane that became idle last takes it, while its processor and caches are still warm; a
/// thread that has waited long costs a much slower wake-up.
void Connections::handOver(Connection& connection) {
    const auto& request = connection.parser->get();
    connection.lane = m_limits.laneOf(request.method_string(), request.target());
    queue(connection);
}

void Connections::queue(Connection& connection) {
    Lane& lane = m_lanes.at(connection.lane);
    if (lane.idle.empty()) {
        lane.arrived.push_back(&connection);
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
    auto message = connection.parser->release();
    connection.parser.reset();
    const bool keepAlive = message.keep_alive();
    // HTTP/1.0 knows no chunks: an answer in pieces ends with its connection there.
    connection.chunks = message.version() >= 11;
    const std::string_view target = message.target();
    HttpRequest request{.method = std::string(message.method_string()),
                        .path = std::string(target.substr(0, target.find('?'))),
                        .body = std::move(message.body())};
    message = {};

    HttpAnswer answer;
    try {
        answer = m_serve(request);
    } catch (const std::exception& error) {
        KIV_ERROR("Connections::answer>> !!!Unexpected exception!!! %s", error.what());
        answer = refusal(kInternalError, "internal error");
    }
    request = {};
    const size_t reserved = std::exchange(connection.reserved, 0);
    // What a large request or answer took stays with its thread's heap unless it is handed back.
    if (reserved > 0 || answer.body.size() >= kCountedAnswerBytes) ::malloc_trim(0);

    std::unique_lock lock(m_mutex);
    if (reserved > 0) {
        m_budget.give(reserved);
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
    m_answerRoom.give(connection.answerHeld);
    connection.answerHeld = piece || bytes >= kCountedAnswerBytes ? bytes : 0;
    m_answerRoom.take(connection.answerHeld);
}

void Connections::giveAnswerRoom(Connection& connection) {
    const size_t held = std::exchange(connection.answerHeld, 0);
    if (held == 0) return;
    m_answerRoom.give(held);
    // The reading thread hands the room on, since it alone closes the connections that wait for it.
    if (!m_piecesWaiting.empty() && !std::exchange(m_answerRoomFreed, true) && !t_reading) wakeUp();
}

/// Hands the connection to a request thread of its lane for the next piece of its answer, once there is room for it and
/// the pieces that waited before have theirs. The time that this takes is not the client's.
void Connections::awaitPiece(Connection& connection, TimePoint sent) {
    if (connection.state == State::kWriting) connection.writeLeft = connection.deadline - sent;
    watch(connection, 0);
    // The service is going: it may not wait for an answer that has far to go.
    if (m_stopping) return close(connection);
    if (!m_piecesWaiting.empty() || !m_answerRoom.fits(kPieceRoom)) {
        enter(connection, State::kPieceWaits, Clock::current().now() + kPiecePatience);
        m_piecesWaiting.push_back(connection.id);
        return;
    }
    m_answerRoom.take(connection.answerHeld = kPieceRoom);
    enter(connection, State::kServing, TimePoint::max());
    queue(connection);
}

/// On the reading thread: hands on the room of answers to the pieces that wait for it, the one that waited longest
/// first.
void Connections::unparkPieces() {
    m_answerRoomFreed = false;
    while (!m_piecesWaiting.empty() && m_answerRoom.fits(kPieceRoom)) {
        const auto waiting = m_open.find(m_piecesWaiting.front());
        m_piecesWaiting.pop_front();
        if (waiting == m_open.end() || waiting->second->state != State::kPieceWaits) continue;
        Connection& connection = *waiting->second;
        m_answerRoom.take(connection.answerHeld = kPieceRoom);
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
    if (const size_t reserved = std::exchange(connection.reserved, 0)) {
        m_budget.give(reserved);
        m_roomFreed = true;
    }
    giveAnswerRoom(connection);
    if (connection.more) m_answersGivenUp = true;
    m_open.erase(connection.id);
}

}  // namespace Oxelkiv
