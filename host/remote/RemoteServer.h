#pragma once

#include <filesystem>
#include <memory>

namespace Oxelkiv {

/// The remote interface: HTTP and JSON on a Unix socket. It maps calls onto the facades one to one and streams the
/// events. One thread reads every request and two fixed sets of threads serve those that have arrived whole, one the
/// queries and one the changes (see `Connections`); one more writes every event stream (see `EventFeed`). Idle and slow
/// connections and subscribers take no request threads, their numbers are bounded by the descriptors, and the bodies of
/// all requests together hold a bounded amount of memory.
class RemoteServer {
public:
    /// Throws `std::runtime_error` when no socket can have this path.
    static void checkSocketPath(const std::filesystem::path& socket);

    /// Serves from now on, in place of whatever lies at the path. Throws `std::runtime_error` with one line.
    explicit RemoteServer(const std::filesystem::path& socket);

    /// Takes no more requests, lets the running ones finish, hands their events to the subscribers and removes the
    /// socket.
    ~RemoteServer();

private:
    class Http;
    std::unique_ptr<Http> m_http;
};

}  // namespace Oxelkiv
