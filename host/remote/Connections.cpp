#include "host/remote/Connections.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

using namespace std::chrono_literals;

/// As long as the library lets one read or write of a request wait.
constexpr int kPatienceMilliseconds = CPPHTTPLIB_READ_TIMEOUT_SECOND * 1000;
/// How often the watcher looks for connections that have waited too long.
constexpr int kSweepMilliseconds = 500;
/// The watcher's own wake-up; connections count from 1.
constexpr uint64_t kWakeUp = 0;

bool await(int socket, short event) {
    pollfd watched{.fd = socket, .events = event};
    return ::poll(&watched, 1, kPatienceMilliseconds) > 0;
}

}  // namespace

bool Connection::is_readable() const {
    return hasUnread() || await(socket(), POLLIN);
}

bool Connection::is_writable() const {
    return await(socket(), POLLOUT);
}

ssize_t Connection::read(char* bytes, size_t size) {
    if (!hasUnread()) {
        // Large reads go straight to the caller; the buffer is for the header lines, which are read byte by byte.
        if (size >= sizeof m_unread) return ::recv(socket(), bytes, size, 0);
        const ssize_t received = ::recv(socket(), m_unread, sizeof m_unread, 0);
        if (received <= 0) return received;
        m_unreadBegin = 0;
        m_unreadEnd = static_cast<size_t>(received);
    }
    const size_t count = std::min(size, m_unreadEnd - m_unreadBegin);
    std::memcpy(bytes, m_unread + m_unreadBegin, count);
    m_unreadBegin += count;
    return static_cast<ssize_t>(count);
}

ssize_t Connection::write(const char* bytes, size_t size) {
    return ::send(socket(), bytes, size, MSG_NOSIGNAL);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
    get_remote_ip_and_port(ip, port);
}

Connections::Connections(Serve serve)
    : m_serve(std::move(serve)),
      m_poll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event wakeUp{.events = EPOLLIN, .data = {.u64 = kWakeUp}};
    if (m_poll.get() < 0 || m_wakeUp.get() < 0 || ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_wakeUp.get(), &wakeUp)) {
        throw std::system_error(errno, std::generic_category(), "cannot watch the connections");
    }
    try {
        m_watcher = std::thread([this] { watch(); });
        while (m_requestThreads.size() < kRequestThreads) m_requestThreads.emplace_back([this] { serveRequests(); });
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
        for (const Waiting& waiting : m_waiting) m_open.erase(waiting.id);
        m_waiting.clear();
        m_waitingById.clear();
    }
    m_requestArrived.notify_all();
    const uint64_t one = 1;
    if (::write(m_wakeUp.get(), &one, sizeof one) < 0) KIV_ERROR("Connections::~Connections>> cannot wake the watcher");
    if (m_watcher.joinable()) m_watcher.join();
    for (std::thread& thread : m_requestThreads) thread.join();
    m_requestThreads.clear();
}

void Connections::add(int socket) {
    auto connection = std::make_unique<Connection>(socket);
    std::unique_lock lock(m_mutex);
    if (m_stopping) return;
    if (m_open.size() >= kMaxConnections) {
        if (m_waiting.empty()) {
            KIV_WARN("Connections::add>> %d connections are busy: a new one is closed", m_open.size());
            return;
        }
        const Id oldest = m_waiting.front().id;
        m_waitingById.erase(oldest);
        m_waiting.pop_front();
        m_open.erase(oldest);
    }
    const Id id = ++m_lastId;
    epoll_event watched{.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, .data = {.u64 = id}};
    if (::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, socket, &watched) != 0) {
        KIV_ERROR("Connections::add>> cannot watch a connection: %s", std::strerror(errno));
        return;
    }
    m_open.emplace(id, std::move(connection));
    wait(id, lock);
}

void Connections::wait(Id id, const std::unique_lock<std::mutex>&) {
    m_waitingById[id] = m_waiting.insert(m_waiting.end(), {id, std::chrono::steady_clock::now()});
}

void Connections::closeIdle(const std::unique_lock<std::mutex>&) {
    const auto tooOld = std::chrono::steady_clock::now() - kIdleTimeout;
    while (!m_waiting.empty() && m_waiting.front().since < tooOld) {
        const Id id = m_waiting.front().id;
        m_waitingById.erase(id);
        m_waiting.pop_front();
        m_open.erase(id);
    }
}

void Connections::watch() {
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(m_poll.get(), events, std::size(events), kSweepMilliseconds);
        std::unique_lock lock(m_mutex);
        if (m_stopping) return;
        for (int i = 0; i < count; ++i) {
            const auto waiting = m_waitingById.find(events[i].data.u64);
            if (waiting == m_waitingById.end()) continue;
            m_arrived.push_back(waiting->first);
            m_waiting.erase(waiting->second);
            m_waitingById.erase(waiting);
            m_requestArrived.notify_one();
        }
        closeIdle(lock);
    }
}

void Connections::serveRequests() {
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_requestArrived.wait(lock, [this] { return m_stopping || !m_arrived.empty(); });
        if (m_arrived.empty()) return;
        const Id id = m_arrived.front();
        m_arrived.pop_front();
        Connection& connection = *m_open.at(id);
        lock.unlock();

        Next next = Next::kClose;
        try {
            do next = m_serve(connection);
            while (next == Next::kWait && connection.hasUnread());
        } catch (const std::exception& error) {
            KIV_ERROR("Connections::serveRequests>> %s", error.what());
        }

        lock.lock();
        if (next == Next::kWait && !m_stopping) {
            epoll_event watched{.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, .data = {.u64 = id}};
            if (::epoll_ctl(m_poll.get(), EPOLL_CTL_MOD, connection.socket(), &watched) == 0) {
                wait(id, lock);
                continue;
            }
        }
        // A released socket leaves the watch when its new owner closes it.
        m_open.erase(id);
    }
}

}  // namespace Oxelkiv
