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

#include "host/remote/AnswerRoom.h"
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
    /// Set for an answer in pieces, of which `body` is the first: it appends the next piece to its argument and gives
    /// false once that was the last, and throws when the answer cannot be finished. A request thread calls it once the
    /// pieces before have gone out and there is room for another; the pieces go out as the chunks of one answer.
    std::function<bool(std::string& piece)> more;
    /// Set for a stream: it takes the socket with the head of the answer already written to it, or still to write
    /// before anything else, and writes the rest itself. The connection then ends without closing the socket.
    std::function<void(FileDescriptor socket, std::string head)> stream;
    /// Set for a large answer that serving the request again gives as well, and changes nothing in doing so: when the
    /// room of answers cannot take it, it is let go and the request waits, without a thread, for room of its size, and
    /// is then served again by this, in place of being held beyond the room.
    std::function<HttpAnswer()> again;
};

/// `{"error": reason}` with its status.
HttpAnswer refusal(int status, std::string_view reason);

/// The room that the bodies of a kind of request have together. A request whose body does not fit waits, without a
/// thread, until another one gives its room back. Guarded by the lock of `Connections`, which keeps the room of answers
/// in one too.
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
/// to one of the request threads of its lane, which answers it with one write. An idle or slow connection thus costs a
/// socket and never a thread, and the reading thread also writes the rest of an answer that did not go out at once and
/// the refusals that it makes itself (400, 408, 413, 503). An answer in pieces goes back to a request thread for each
/// piece once the one before has gone out and there is room for it, so a client that does not read holds one piece
/// and no thread; so does a large answer that can be built again and finds no room, until there is. Thread-safe.
class Connections {
public:
    using Clock = Oxelkiv::Clock;

    /// How long a connection may wait for its next request before it is closed.
    static constexpr std::chrono::seconds kIdleTimeout{2};
    /// A request's line and headers must have arrived this long after its first byte...
    static constexpr std::chrono::seconds kHeaderTimeout{10};
    /// ... and its body this long after its headers, plus a second for each `kLeastBodyRate` bytes that it declares.
    static constexpr std::chrono::seconds kBodyTimeout{10};
    static constexpr size_t kLeastBodyRate = 1 << 20;
    /// An answer or a refusal must go out at a least rate: the client has this long to take it, and a second more for
    /// each `kLeastAnswerRate` bytes that it has taken; then it is given up, and its connection closed.
    static constexpr std::chrono::seconds kWriteTimeout{10};
    static constexpr size_t kLeastAnswerRate = 1 << 20;
    /// An answer of this many bytes or more counts against the room of answers, and so does each piece of an answer in
    /// pieces. A piece takes this much room before it is built, and then its size; an answer built again takes the
    /// size that it had...
    static constexpr size_t kCountedAnswerBytes = 1 << 20;
    static constexpr size_t kPieceRoom = 2 << 20;
    /// ... and each waits this long for room before its answer is given up, or refused with 503 if it had not begun.
    static constexpr std::chrono::seconds kPiecePatience{30};
    /// How long a request waits for a thread of a lane with few, once no thread of it has ended a request for so long
    /// and it has waited for so long itself, before it is refused with 503.
    static constexpr std::chrono::seconds kTurnPatience = kPiecePatience;
    /// How long a large body waits for room before it is refused with 503.
    static constexpr std::chrono::seconds kBodyPatience{30};
    /// The most that a body may hold; more gives 413.
    static constexpr size_t kMaxBodyBytes = RequestReader::kMaxBodyBytes;

    struct Limits {
        /// Open at once; a new one beyond closes the one that is furthest from being served.
        size_t connections;
        /// The room that large bodies have together, in the units of `reservation`: those that declare `smallBody`
        /// or more, and chunked ones, which count from their first byte since nothing else bounds how many of them
        /// are being read at once.
        size_t bodyRoom;
        /// The room in bytes that the smaller declared bodies have together, from when they are read until they are
        /// answered: apart, so that they never wait behind a large one.
        size_t smallBodyRoom;
        size_t smallBody;
        /// A body that declares at most this is not counted: it holds no more than the headers may.
        size_t uncountedBody;
        /// The room that a large body of this many bytes takes. A chunked body takes the room of what has come of it.
        std::function<size_t(size_t length)> reservation;
        /// The room that the answers of all requests have together; an answer that is built whole takes its room
        /// even beyond it, and the next piece of an answer in pieces waits, without a thread, until there is room.
        size_t answerRoom;
        /// The request threads of each lane. A request that has arrived whole waits only for the threads of its lane,
        /// which `laneOf` gives by its method and its target.
        std::vector<size_t> laneThreads;
        std::function<size_t(std::string_view method, std::string_view target)> laneOf;
        /// The lanes whose few threads bound how many of a costly kind of request are served at once: the others wait
        /// for their turn up to `kTurnPatience`.
        std::vector<size_t> lanesWithTurns;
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
    /// The requests of a lane that wait for one of its threads, and its threads that wait for a request.
    struct Lane {
        std::deque<Connection*> arrived;
        std::vector<IdleThread*> idle;  ///< The one that became idle last at the back.
        bool turns = false;             ///< Its requests wait for their turn with patience, in `kTurnWaits`.
        TimePoint lastEnded;            ///< When one of its threads last ended a request.
    };

    enum class State {
        kIdle,       ///< Between two requests.
        kReading,    ///< A request has begun to arrive.
        kParked,     ///< Its headers, and perhaps a part of its chunked body, have come; the rest waits for room.
        kTurnWaits,  ///< Its request has arrived whole and waits for a thread of its lane, up to `kTurnPatience`.
        kServing,    ///< Handed to a request thread, which alone touches it.
        kWriting,    ///< The rest of an answer waits for room in the socket.
        kRoomWaits,  ///< The next piece of its answer, or its answer to be built again, waits for room.
        kDraining,   ///< Refused; what the client still sends is read and dropped, so that it sees the refusal.
    };

    void run();
    void onEvents(std::span<const epoll_event> events);
    void accept();
    void onReady(Connection& connection, uint32_t events);
    void read(Connection& connection);
    void parse(Connection& connection);
    bool admit(Connection& connection);
    bool takeRoom(Connection& connection);
    BodyBudget* roomOf(const Connection& connection);
    void giveRoom(Connection& connection);
    void park(Connection& connection);
    void resume(Connection& connection);
    void refuse(Connection& connection, const HttpAnswer& answer);
    void sweep();
    void awaitTurn(Connection& connection, TimePoint now);
    void unpark();
    void breakDeadlock();
    void closeUnserved();
    void stop();

    void serveRequests(Lane& lane);
    void handOver(Connection& connection);
    void queue(Connection& connection);
    void answer(Connection& connection);
    void answerAgain(Connection& connection);
    void deliver(Connection& connection, HttpAnswer answer, std::unique_lock<std::mutex>& lock);
    void continueAnswer(Connection& connection);
    void sendAnswer(Connection& connection);

    void startWriting(Connection& connection, std::string head, std::string body, bool close);
    void write(Connection& connection);
    void finishAnswer(Connection& connection, TimePoint sent);
    void holdAnswer(Connection& connection, size_t bytes, bool piece);
    void giveAnswerRoom(Connection& connection);
    void awaitPiece(Connection& connection, TimePoint sent);
    void awaitRoom(Connection& connection, size_t wanted);
    void unparkAnswers();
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
    std::vector<Lane> m_lanes;
    std::vector<IdleThread*> m_wokenThreads;  ///< Handed a request by the reading thread, which wakes them.
    BodyBudget m_budget;                      ///< Of the large bodies.
    BodyBudget m_smallBudget;                 ///< Of the small ones.
    bool m_roomFreed = false;  ///< Or a body that holds room waits for more: the parked bodies are looked at again.
    AnswerRoom m_answerRoom;   ///< Held by the connections whose answers go out or wait for room.
    bool m_answerRoomFreed = false;
    bool m_answersGivenUp = false;  ///< Some in pieces, since the reading thread last handed their memory back.

    std::vector<std::thread> m_requestThreads;
    std::thread m_reader;
};

}  // namespace Oxelkiv
