#include "host/remote/RemoteServer.h"

#include <httplib.h>
#include <sys/un.h>

#include <atomic>
#include <future>
#include <list>
#include <shared_mutex>
#include <thread>

#include "host/remote/EventStream.h"
#include "host/remote/Operation.h"
#include "platform/os/RWMutex.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxBodyBytes = 64 << 20;
constexpr char kJson[] = "application/json";

/// How long an idle connection stays open, and so the longest that one can delay the stop.
constexpr time_t kKeepAliveSeconds = 2;

enum HttpStatus { kBadRequest = 400, kNotFound = 404, kTooLarge = 413, kInternalError = 500, kStopping = 503 };

void refuse(httplib::Response& response, int status, std::string_view reason) {
    std::string body = R"({"error":)";
    writeJsonText(body, reason);
    response.status = status;
    response.set_content(body + "}\n", kJson);
}

class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> serve) override {
        std::erase_if(m_connections, [](const auto& each) { return each.wait_for(0s) == std::future_status::ready; });
        try {
            m_connections.push_back(std::async(std::launch::async, serve));
        } catch (const std::system_error&) {
            serve();  // out of threads: later connections wait in the socket's queue
        }
    }

    void shutdown() override { m_connections.clear(); }

private:
    std::list<std::future<void>> m_connections;
};

/// False, with the refusal in the response, when there is no body to go on with. An oversized body is read to its
/// end all the same, so that the client gets to see the refusal.
bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, std::string& body,
              httplib::Response& response) {
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) return true;
    size_t size = 0;
    const auto receive = [&](const char* bytes, size_t count) {
        if ((size += count) <= kMaxBodyBytes) body.append(bytes, count);
        return true;
    };
    if (request.is_multipart_form_data() || !reader(receive)) {
        refuse(response, kBadRequest, "body: not readable as JSON");
        return false;
    }
    if (size > kMaxBodyBytes) refuse(response, kTooLarge, "body: larger than 64 MiB");
    return size <= kMaxBodyBytes;
}

bool sendEvents(EventStream& stream, httplib::DataSink& sink) {
    while (const auto line = stream.next(1s)) {
        const bool connected = line->empty() ? sink.is_writable() : sink.write(line->data(), line->size());
        if (!connected) return false;
    }
    sink.done();
    return true;
}

}  // namespace

class RemoteServer::Http : httplib::Server {
public:
    explicit Http(const std::filesystem::path& socket) : m_socket(socket) {
        addRoutes();
        new_task_queue = [] { return new ThreadPerConnection; };
        set_keep_alive_timeout(kKeepAliveSeconds);
        set_keep_alive_max_count(SIZE_MAX);
        bind();
        m_listener = std::thread([this] { listen_after_bind(); });
    }

    ~Http() override {
        m_stopping = true;
        ::unlink(m_socket.c_str());
        {
            const std::unique_lock noCallRuns(m_calls);
            for (const auto& subscriber : m_subscribers) {
                if (const auto stream = subscriber.lock()) stream->close();
            }
        }
        // The library's own `stop` does nothing while the listener is still starting.
        const int listening = svr_sock_.exchange(INVALID_SOCKET);
        ::shutdown(listening, SHUT_RDWR);
        m_listener.join();
        ::close(listening);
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

    void addRoutes() {
        Get("/", [](const auto&, auto& response) { response.set_content(listOperations(), kJson); });
        Get("/events", [this](const auto&, auto& response) { whileServing(response, [&] { subscribe(response); }); });
        Post(".*", [this](const auto& request, auto& response, const httplib::ContentReader& reader) {
            std::string body;
            if (!readBody(request, reader, body, response)) return;
            whileServing(response, [&] { call(request.path, body, response); });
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

    template <class Work>
    void whileServing(httplib::Response& response, Work&& work) {
        const std::shared_lock running(m_calls);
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

    /// The subscription begins before the headers go out, so a client that has them misses nothing.
    void subscribe(httplib::Response& response) {
        const auto stream = std::make_shared<EventStream>();
        response.set_chunked_content_provider(
            "application/x-ndjson", [stream](size_t, httplib::DataSink& sink) { return sendEvents(*stream, sink); });
        const std::lock_guard lock(m_subscribersMutex);
        std::erase_if(m_subscribers, [](const auto& each) { return each.expired(); });
        m_subscribers.push_back(stream);
    }

    const std::filesystem::path m_socket;
    std::atomic<bool> m_stopping = false;
    RWMutex m_calls;  ///< Held for reading by every running call, so that the stop can wait for them.
    std::mutex m_subscribersMutex;
    std::vector<std::weak_ptr<EventStream>> m_subscribers;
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
