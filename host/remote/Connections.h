#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/FileDescriptor.h"

namespace Oxelkiv {

/// One client's connection to the remote interface: its socket and what has been read from it but not yet used.
class Connection : public httplib::Stream {
public:
    explicit Connection(int socket) : m_socket(socket) {}

    /// True when bytes wait in the buffer, so that the next request has begun to arrive.
    bool hasUnread() const { return m_unreadBegin < m_unreadEnd; }

    /// Hands the socket over, for a connection that stops taking requests; it then ends without closing it.
    FileDescriptor release() { return std::move(m_socket); }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* bytes, size_t size) override;
    ssize_t write(const char* bytes, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return m_socket.get(); }

private:
    FileDescriptor m_socket;
    char m_unread[4096];
    size_t m_unreadBegin = 0;
    size_t m_unreadEnd = 0;
};

/// The open connections of the remote interface and the fixed set of threads that serve their requests. A connection
/// between requests waits without a thread; it gets one when its next request begins to arrive, so idle connections
/// cost a socket each and slow ones hold up at most the threads that they occupy. Thread-safe.
class Connections {
public:
    /// At most this many threads serve requests.
    static constexpr size_t kRequestThreads = 16;
    /// At most this many connections are open. A new one beyond it closes the connection that has waited longest
    /// without a request; when every connection is busy, the new one is closed at once.
    static constexpr size_t kMaxConnections = 512;
    /// How long a connection may wait for its next request before it is closed.
    static constexpr std::chrono::seconds kIdleTimeout{2};

    /// What a connection does after `serve`.
    enum class Next { kWait, kClose, kReleased };

    /// Serves one request of the connection, on one of the request threads, and says what becomes of it.
    using Serve = std::function<Next(Connection&)>;

    explicit Connections(Serve serve);

    /// Closes every waiting connection, serves the requests that have arrived, lets the running ones finish and
    /// closes the rest.
    ~Connections();

    /// Takes over a newly accepted socket.
    void add(int socket);

private:
    using Id = uint64_t;
    struct Waiting {
        Id id;
        std::chrono::steady_clock::time_point since;
    };

    void stop();
    void watch();
    void serveRequests();
    void wait(Id id, const std::unique_lock<std::mutex>& lock);
    void closeIdle(const std::unique_lock<std::mutex>& lock);

    const Serve m_serve;
    const FileDescriptor m_poll;
    const FileDescriptor m_wakeUp;
    std::mutex m_mutex;
    std::condition_variable m_requestArrived;
    bool m_stopping = false;
    Id m_lastId = 0;
    std::map<Id, std::unique_ptr<Connection>> m_open;
    std::list<Waiting> m_waiting;  ///< Oldest first.
    std::map<Id, std::list<Waiting>::iterator> m_waitingById;
    std::deque<Id> m_arrived;
    std::thread m_watcher;
    std::vector<std::thread> m_requestThreads;
};

}  // namespace Oxelkiv
