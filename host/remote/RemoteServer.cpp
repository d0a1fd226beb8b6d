#include "host/remote/RemoteServer.h"

#include <httplib.h>
#include <malloc.h>
#include <poll.h>
#include <sys/un.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <optional>
#include <thread>

#include "host/remote/Connections.h"
#include "host/remote/EventFeed.h"
#include "host/remote/Operation.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxBodyBytes = 64 << 20;
/// All request bodies together hold at most this much, so that the largest body is served alone; a body that does not
/// fit waits for room.
constexpr size_t kBodyMemoryBytes = kMaxBodyBytes;
/// Smaller bodies are not counted: the request threads bound what they hold.
constexpr size_t kUncountedBodyBytes = 1 << 20;
/// Allocations from this size on go straight to the system and back to it when freed: with the heap's own threshold,
/// which rises with the blocks that a large request frees, every request thread would keep the memory of the largest
/// request it served.
constexpr int kDirectAllocationBytes = 1 << 20;
/// How long a body waits for room before it is refused.
constexpr auto kBodyPatience = 30s;
constexpr char kJson[] = "application/json";

enum HttpStatus { kBadRequest = 400, kNotFound = 404, kTooLarge = 413, kInternalError = 500, kStopping = 503 };

void refuse(httplib::Response& response, int status, std::string_view reason) {
    std::string body = R"({"error":)";
    writeJsonText(body, reason);
    response.status = status;
    response.set_content(body + "}\n", kJson);
}

/// The memory that the bodies of all requests may hold together. Thread-safe.
class BodyBudget {
public:
    /// False when no room came in time, or the stop began.
    bool reserve(size_t bytes) {
        std::unique_lock lock(m_mutex);
        const bool room =
            m_released.wait_for(lock, kBodyPatience, [&] { return m_stopping || m_used + bytes <= kBodyMemoryBytes; });
        if (!room || m_stopping) return false;
        m_used += bytes;
        return true;
    }

    void release(size_t bytes) {
        if (bytes == 0) return;
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
        m_released.notify_all();
    }

    void stop() {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    size_t m_used = 0;
    bool m_stopping = false;
};

/// One request on its way through the library, for the handlers that it calls: what the request holds, and what
/// becomes of its connection.
struct Exchange {
    explicit Exchange(BodyBudget& budget) : budget(budget) {}
    ~Exchange() {
        if (reserved == 0) return;
        // What a large request took stays with its thread's heap unless it is handed back.
        ::malloc_trim(0);
        budget.release(reserved);
    }

    BodyBudget& budget;
    size_t length = 0;  ///< As the request declares it.
    size_t reserved = 0;
    bool admitted = false;
    bool unread = false;  ///< Part of the body may be left in the socket: the connection ends after the answer.
    std::optional<EventFeed::SubscriberId> subscriber;
};

thread_local Exchange* t_exchange = nullptr;

/// Each accepted socket's task runs at once on the listener's thread: it only hands the socket over (see
/// `process_and_close_socket`).
class HandOver : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
};

/// A length as the header gives it: decimal digits and nothing else.
std::optional<uint64_t> decimalLength(const std::string& text) {
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

/// False, with the refusal in the response, when there is no body to go on with.
bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, std::string& body,
              httplib::Response& response) {
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) return true;
    body.reserve(t_exchange->length);
    bool tooLarge = false;
    const auto receive = [&](const char* bytes, size_t count) {
        tooLarge = body.size() + count > kMaxBodyBytes;
        if (!tooLarge) body.append(bytes, count);
        return !tooLarge;
    };
    if (!request.is_multipart_form_data() && reader(receive)) return true;
    t_exchange->unread = true;
    tooLarge ? refuse(response, kTooLarge, "body: larger than 64 MiB")
             : refuse(response, kBadRequest, "body: not readable as JSON");
    return false;
}

/// Reads what the client still sends, for a little while, so that one that sends its whole body before it reads sees
/// the answer.
void drainBeforeClosing(const Connection& connection) {
    ::shutdown(connection.socket(), SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + Connections::kIdleTimeout;
    for (char discarded[CPPHTTPLIB_RECV_BUFSIZ];;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{.fd = connection.socket(), .events = POLLIN};
        if (left <= 0ms || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0 ||
            ::recv(connection.socket(), discarded, sizeof discarded, MSG_DONTWAIT) <= 0) {
            return;
        }
    }
}

}  // namespace

class RemoteServer::Http : httplib::Server {
public:
    explicit Http(const std::filesystem::path& socket) : m_socket(socket) {
        ::mallopt(M_MMAP_THRESHOLD, kDirectAllocationBytes);
        addRoutes();
        new_task_queue = [] { return new HandOver; };
        bind();
        m_connections.emplace([this](Connection& connection) { return serve(connection); });
        m_listener = std::thread([this] { listen_after_bind(); });
    }

    ~Http() override {
        m_stopping = true;
        m_budget.stop();
        ::unlink(m_socket.c_str());
        // The library's own `stop` does nothing while the listener is still starting.
        const int listening = svr_sock_.exchange(INVALID_SOCKET);
        ::shutdown(listening, SHUT_RDWR);
        m_listener.join();
        ::close(listening);
        m_connections.reset();
        m_feed.close();
    }

private:
    void bind() {
        ::unlink(m_socket.c_str());
        set_address_family(AF_UNIX);
        set_socket_options([](int socket) {
            ::fchmod(socket, S_IRUSR | S_IWUSR);  // becomes the mode of the file that binding creates
            ::fcntl(socket, F_SETFD, FD_CLOEXEC);
        });
        if (!bind_to_port(m_socket, 1) || ::listen(svr_sock_, SOMAXCONN) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot listen on " + m_socket.string());
        }
    }

    bool process_and_close_socket(socket_t socket) override {
        m_connections->add(socket);
        return true;
    }

    Connections::Next serve(Connection& connection) {
        Exchange exchange(m_budget);
        t_exchange = &exchange;
        bool closed = false;
        const bool answered = process_request(connection, m_stopping, closed, nullptr);
        t_exchange = nullptr;
        if (exchange.subscriber) {
            m_feed.attach(*exchange.subscriber, connection.release());
            return Connections::Next::kReleased;
        }
        if (exchange.unread) {
            drainBeforeClosing(connection);
            return Connections::Next::kClose;
        }
        return answered && !closed ? Connections::Next::kWait : Connections::Next::kClose;
    }

    void addRoutes() {
        Get("/", [](const auto&, auto& response) { response.set_content(listOperations(), kJson); });
        Get("/events", [this](const auto&, auto& response) { whileServing(response, [&] { subscribe(response); }); });
        Post(".*", [this](const auto& request, auto& response, const httplib::ContentReader& reader) {
            std::string body;
            if (!readBody(request, reader, body, response)) return;
            whileServing(response, [&] { call(request.path, body, response); });
        });
        set_expect_100_continue_handler([this](const auto& request, auto& response) {
            const int refusal = admit(request, response);
            return refusal != 0 ? refusal : 100;
        });
        set_pre_routing_handler([this](const auto& request, auto& response) {
            return admit(request, response) != 0 ? HandlerResponse::Handled : HandlerResponse::Unhandled;
        });
        set_exception_handler([](const auto&, auto& response, const std::exception_ptr&) {
            KIV_ERROR("RemoteServer::call>> !!!Unexpected exception!!!");
            refuse(response, kInternalError, "internal error");
        });
        set_error_handler(Handler([](const auto&, auto& response) {
            if (!response.body.empty()) return;
            refuse(response, response.status, response.status == kNotFound ? "unknown operation" : "bad request");
        }));
    }

    /// Checks the body's framing and waits for room for the body, before any of it is read. Gives 0 to go on, or the
    /// status of the refusal in the response; a refused request's connection ends after the answer.
    int admit(const httplib::Request& request, httplib::Response& response) {
        Exchange& exchange = *t_exchange;
        if (std::exchange(exchange.admitted, true)) return 0;
        std::optional<uint64_t> length;
        const auto [first, last] = request.headers.equal_range("Content-Length");
        for (auto header = first; header != last; ++header) {
            const std::optional<uint64_t> each = decimalLength(header->second);
            if (!each || (length && *length != *each))
                return refuseUnread(response, kBadRequest, "Content-Length: not one decimal length");
            length = each;
        }
        if (length > kMaxBodyBytes) return refuseUnread(response, kTooLarge, "body: larger than 64 MiB");
        exchange.length = length.value_or(0);
        const size_t size = request.has_header("Transfer-Encoding") ? kMaxBodyBytes : length.value_or(0);
        if (size < kUncountedBodyBytes) return 0;
        if (!m_budget.reserve(size)) return refuseUnread(response, kStopping, "too many large requests at once");
        exchange.reserved = size;
        return 0;
    }

    static int refuseUnread(httplib::Response& response, int status, std::string_view reason) {
        t_exchange->unread = true;
        refuse(response, status, reason);
        return status;
    }

    template <class Work>
    void whileServing(httplib::Response& response, Work&& work) {
        if (m_stopping) return refuse(response, kStopping, "the service is stopping");
        work();
    }

    static void call(const std::string& path, const std::string& body, httplib::Response& response) {
        const Operation* operation = findOperation(path);
        if (!operation) return refuse(response, kNotFound, "unknown operation");
        try {
            response.body = operation->invoke(body);
            response.set_header("Content-Type", kJson);
        } catch (const BadRequest& error) {
            refuse(response, kBadRequest, error.what());
        }
    }

    /// The stream begins before the headers go out, so a client that has them misses nothing. The library asks for
    /// the first chunk once the headers are out, and is told that there is none: from then on the feed writes the
    /// stream to the socket.
    void subscribe(httplib::Response& response) {
        t_exchange->subscriber = m_feed.subscribe();
        response.set_chunked_content_provider("application/x-ndjson", [](size_t, httplib::DataSink&) { return false; });
    }

    const std::filesystem::path m_socket;
    std::atomic<bool> m_stopping = false;
    EventFeed m_feed;
    BodyBudget m_budget;
    std::optional<Connections> m_connections;
    std::thread m_listener;
};

void RemoteServer::checkSocketPath(const std::filesystem::path& socket) {
    constexpr size_t kMaxLength = sizeof(sockaddr_un::sun_path) - 1;
    if (socket.native().size() > kMaxLength) {
        throw std::runtime_error(
            formatText("the socket path %s is too long (at most %d bytes): choose a shorter OXEL_ROOT", socket.native(),
                       kMaxLength));
    }
}

RemoteServer::RemoteServer(const std::filesystem::path& socket) {
    checkSocketPath(socket);
    m_http = std::make_unique<Http>(socket);
}

RemoteServer::~RemoteServer() = default;

}  // namespace Oxelkiv
