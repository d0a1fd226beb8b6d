/*
 * Measures what a round trip over a Unix stream socket costs, with a minimal server and a client
 * that times its requests. On the server, `read` gathers each connection's bytes and puts its
 * socket into the handoff once per whole request; `answer` takes the sockets out in that order and
 * sends the next prepared answer. The two threads meet in the handoff, which its mutex guards.
 * Server and client both find the end of a message with `messageSize`. Answers must be set before
 * the first request arrives.
 */
#include "bench/RoundTrip.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Oxelkiv::bench {
namespace {

constexpr std::string_view kEndOfHead = "\r\n\r\n";
constexpr std::string_view kLength = "Content-Length: ";

constexpr std::string_view kChunked = "Transfer-Encoding: chunked";
/// Ends a body in chunks, whose chunks are JSON and hold no line break.
constexpr std::string_view kLastChunk = "\r\n0\r\n\r\n";
/// The most that one read adds.
constexpr size_t kReadBytes = 65536;

/// The size of the first message in `bytes`, or 0 while it has not all come. Of a message in chunks, only what the last
/// read added is looked at for its end.
size_t messageSize(const std::string& bytes) {
    const size_t head = bytes.find(kEndOfHead);
    if (head == std::string::npos) return 0;
    if (const size_t chunked = bytes.find(kChunked); chunked < head) {
        // Starting at head + 2 lets the empty line's own break serve as the one before the 0, so a
        // body without chunks is found too. The window is one read plus the marker's 7 bytes,
        // which covers a marker split between two reads: with 200,000 bytes held, the search
        // starts at 134,457 at the earliest.
        const size_t from = std::max(head + 2, bytes.size() - std::min(bytes.size(), kReadBytes + kLastChunk.size()));
        const size_t last = bytes.find(kLastChunk, from);
        return last == std::string::npos ? 0 : last + kLastChunk.size();
    }
    const size_t length = bytes.find(kLength);
    // A length found behind the head belongs to the body and is ignored, and no length means no
    // body. With the empty line at 60 and a length of 5, the message is 60 + 4 + 5 = 69 bytes, and
    // the result is 0 until that many are there.
    const size_t body = length < head ? std::stoul(bytes.substr(length + kLength.size())) : 0;
    const size_t size = head + kEndOfHead.size() + body;
    return bytes.size() >= size ? size : 0;
}

sockaddr_un addressOf(const std::filesystem::path& socket) {
    sockaddr_un address{.sun_family = AF_UNIX};
    socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

/// The requests that the reading thread has handed over, the sockets to answer, and the answers that they get in turn.
class BareAnswerer::Handoff {
public:
    /// A socket to answer, and what to send it.
    struct Answer {
        int socket = -1;
        const std::string* bytes = nullptr;
    };

    // Answers are handed out as pointers into m_answers, so replacing the vector while one is
    // being sent would pull its bytes away.
    void answerWith(std::vector<std::string> answers) {
        const std::lock_guard lock(m_mutex);
        m_answers = std::move(answers);
        m_next = 0;
    }
    void put(int socket) {
        {
            const std::lock_guard lock(m_mutex);
            m_sockets.push_back(socket);
        }
        m_arrived.notify_one();
    }
    /// A socket of -1 once stopped.
    Answer take() {
        std::unique_lock lock(m_mutex);
        m_arrived.wait(lock, [&] { return m_stopped || !m_sockets.empty(); });
        // No socket here means stopped: those still queued at the stop are given out first.
        if (m_sockets.empty()) return {};
        // With three answers, the fourth request finds m_next at 3 and gets index 0 again. The
        // list must not be empty.
        const Answer answer = {m_sockets.front(), &m_answers.at(m_next++ % m_answers.size())};
        m_sockets.pop_front();
        return answer;
    }
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_arrived.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<int> m_sockets;
    std::vector<std::string> m_answers;
    size_t m_next = 0;
    bool m_stopped = false;
};

BareAnswerer::BareAnswerer(const std::filesystem::path& socket)
    : m_path(socket),
      m_listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
      m_poll(::epoll_create1(EPOLL_CLOEXEC)),
      m_stop(::eventfd(0, EFD_CLOEXEC)),
      m_handoff(std::make_unique<Handoff>()) {
    ::unlink(socket.c_str());
    const sockaddr_un address = addressOf(socket);
    epoll_event listening{.events = EPOLLIN, .data = {.fd = m_listening.get()}};
    epoll_event stop{.events = EPOLLIN, .data = {.fd = m_stop.get()}};
    if (::bind(m_listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listening.get(), SOMAXCONN) != 0 ||
        ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_listening.get(), &listening) != 0 ||
        ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, m_stop.get(), &stop) != 0) {
        fail("cannot listen on " + socket.string());
    }
    // Started last, since the threads use the descriptors and the handoff at once; a throw above
    // leaves no thread to join.
    m_reader = std::thread([this] { read(); });
    m_answerer = std::thread([this] { answer(); });
}

BareAnswerer::~BareAnswerer() {
    const uint64_t one = 1;
    // Makes the eventfd readable, which wakes `epoll_wait`. Without that the join below would wait
    // for ever, so a failure ends the process.
    if (::write(m_stop.get(), &one, sizeof one) < 0) std::terminate();
    m_reader.join();
    // Only after the reader has ended, so that no socket is put once the answerer may have gone.
    m_handoff->stop();
    m_answerer.join();
    ::unlink(m_path.c_str());
}

void BareAnswerer::read() {
    std::map<int, std::pair<FileDescriptor, std::string>> connections;
    epoll_event ready[64];
    for (;;) {
        // A failed wait gives -1, so the loop below runs zero times and the wait is repeated.
        const int count = ::epoll_wait(m_poll.get(), ready, std::size(ready), -1);
        for (int i = 0; i < count; ++i) {
            const int socket = ready[i].data.fd;
            if (socket == m_stop.get()) return;
            if (socket == m_listening.get()) {
                FileDescriptor accepted(::accept4(m_listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                epoll_event watched{.events = EPOLLIN, .data = {.fd = accepted.get()}};
                if (accepted.get() >= 0 && ::epoll_ctl(m_poll.get(), EPOLL_CTL_ADD, accepted.get(), &watched) == 0) {
                    const int key = accepted.get();
                    connections.emplace(key, std::pair(std::move(accepted), std::string()));
                }
                continue;
            }
            auto& [connection, unread] = connections.at(socket);
            // No more than kReadBytes, or `messageSize` could miss the end of a body in chunks.
            // Bytes left behind make the next `epoll_wait` return at once, as the watch is
            // level-triggered.
            char bytes[65536];
            const ssize_t received = ::recv(socket, bytes, sizeof bytes, 0);
            if (received <= 0) {
                connections.erase(socket);
                continue;
            }
            unread.append(bytes, received);
            // One read can complete several requests, each of which queues the socket once; a part
            // of the next stays in `unread` until more bytes come.
            for (size_t size; (size = messageSize(unread)) > 0; unread.erase(0, size)) m_handoff->put(socket);
        }
    }
}

void BareAnswerer::answerWith(std::vector<std::string> answers) {
    m_handoff->answerWith(std::move(answers));
}

void BareAnswerer::answer() {
    for (Handoff::Answer answer; (answer = m_handoff->take()).socket >= 0;) {
        // An answer larger than the socket's buffer goes out in parts, each once there is room.
        for (std::string_view rest = *answer.bytes; !rest.empty();) {
            const ssize_t sent = ::send(answer.socket, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                rest.remove_prefix(sent);
                continue;
            }
            // The socket does not block, so a full buffer shows as EAGAIN and is waited out here;
            // another error drops the rest of this answer only.
            pollfd room{.fd = answer.socket, .events = POLLOUT};
            if (errno != EAGAIN || ::poll(&room, 1, -1) < 0) break;
        }
    }
}

std::string postRequest(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

RoundTrips::RoundTrips(std::filesystem::path socket) : m_path(std::move(socket)) {}

std::string& RoundTrips::exchange(std::string_view request) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    if (m_socket.get() < 0 || now - m_answered > 1s) {
        m_socket = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(m_path);
        if (::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            fail("cannot connect to " + m_path.string());
        }
    }
    if (::send(m_socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != std::ssize(request)) {
        fail("cannot send a request");
    }
    m_answer.clear();
    char bytes[kReadBytes];
    while (messageSize(m_answer) == 0) {
        const ssize_t received = ::recv(m_socket.get(), bytes, sizeof bytes, 0);
        if (received <= 0) fail("no answer came");
        m_answer.append(bytes, received);
    }
    m_answered = std::chrono::steady_clock::now();
    return m_answer;
}

double RoundTrips::run(std::string_view request, size_t count) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) exchange(request);
    // Includes connecting anew where that happens: 2,000 trips in 0.1 s give 0.00005. `count` must
    // be above 0.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(count);
}

}  // namespace Oxelkiv::bench
