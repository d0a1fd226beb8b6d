#include "host/remote/RemoteServer.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "host/remote/Connections.h"
#include "host/remote/EventFeed.h"
#include "host/remote/Operation.h"
#include "platform/os/PrivateFiles.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

using Limits = Connections::Limits;

/// Smaller declared bodies count only their bytes, against a room of their own, since the request threads bound what
/// serving them holds, each at most `mostCostOf` this; while they arrive and wait for a thread nothing else bounds
/// them. The room holds 64 of the largest at once and thousands of the usual ones, which a local client sends in far
/// less than their time.
constexpr size_t kSmallBodyBytes = kLeastWeighedBody;
constexpr size_t kSmallBodyRoom = 64 << 20;
/// Bodies no larger than the headers may be are not counted, so that a crowd of stalled small bodies holds up no
/// request of that size.
constexpr size_t kUncountedBodyBytes = RequestReader::kMaxHeaderBytes;

/// The room that a request holds: the most that its body, its records, the service's work and its answer may cost.
constexpr size_t reservationFor(size_t length) {
    return kMostCostPerBodyByte * length;
}

/// All requests together hold at most this much, so that the largest body is served alone; a body that does not fit
/// waits for room.
constexpr size_t kBodyRoom = reservationFor(Connections::kMaxBodyBytes);
/// The answers of all requests together hold at most this much, besides those that are built whole while it is full.
constexpr size_t kAnswerRoom = 256 << 20;
/// Allocations from this size on go straight to the system and back to it when freed: with the heap's own threshold,
/// which rises with the blocks that a large request frees, every request thread would keep the memory of the largest
/// request it served.
constexpr int kDirectAllocationBytes = 1 << 20;
/// At most this many connections are open, besides the event subscribers, unless the descriptors allow fewer.
constexpr size_t kMaxConnections = 4096;
/// Descriptors that neither connections nor subscribers take: for the database, the logs, the extensions, SNMP,
/// ping and the requests' own work.
constexpr size_t kReservedDescriptors = 256;
constexpr char kJson[] = "application/json";

/// The lanes of requests, and the request threads of each. Changes wait for each other's locks, so they wait for
/// threads of their own, and a query or a no-op never waits behind them for a thread.
enum Lane : size_t { kQueries, kChanges };
constexpr size_t kQueryThreads = 16;
constexpr size_t kChangeThreads = 8;

size_t laneOf(std::string_view method, std::string_view target) {
    if (method != "POST") return kQueries;
    const Operation* operation = findOperation(target.substr(0, target.find('?')));
    return operation && operation->changes ? kChanges : kQueries;
}

/// The type of the handle that a query with pages gives.
constexpr std::string_view kHandleType = "long long";

/// A query that gives no handle changes nothing and gives the same answer when it is served again.
bool answersAgain(const Operation& operation) {
    return !operation.changes && std::ranges::none_of(operation.arguments, [](const Operation::Argument& argument) {
        return argument.mode != "in" && argument.type == kHandleType;
    });
}

enum HttpStatus { kBadRequest = 400, kNotFound = 404, kTooLarge = 413, kInternalError = 500, kUnavailable = 503 };

/// How many connections and subscribers the descriptors of the process leave room for, beside the reserve.
struct Shares {
    size_t connections;
    size_t subscribers;
};

Shares shareDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = 1024;
    const size_t usable =
        limit.rlim_cur > 2 * kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : kReservedDescriptors;
    const size_t subscribers = std::min(EventFeed::kMaxSubscribers, usable / 4);
    return {std::min(kMaxConnections, usable - subscribers), subscribers};
}

/// The socket is made and removed beneath the folder that the start checked, whatever its name leads to by then.
/// bind(2) takes a name alone, so it is given the folder's descriptor as "/proc/self/fd/<n>/<name>": unlike a change of
/// the working folder, that touches nothing that the other threads share.
FileDescriptor listenOn(const FileDescriptor& folder, const std::filesystem::path& path) {
    const std::string name = path.filename();
    sockaddr_un address{.sun_family = AF_UNIX};
    const std::string beneath = descriptorPath(folder) + "/" + name;
    if (beneath.size() >= sizeof address.sun_path) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "cannot listen on " + path.string());
    }
    beneath.copy(address.sun_path, beneath.size());
    ::unlinkat(folder.get(), name.c_str(), 0);
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The socket's mode becomes that of the file that binding creates.
    if (socket.get() < 0 || ::fchmod(socket.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + path.string());
    }
    return socket;
}

}  // namespace

class RemoteServer::Http {
public:
    explicit Http(const std::filesystem::path& socket)
        : m_folder(openPrivateFolder(socket.parent_path())),
          m_socket(socket.filename()),
          m_shares(shareDescriptors()),
          m_feed(m_shares.subscribers) {
        ::mallopt(M_MMAP_THRESHOLD, kDirectAllocationBytes);
        const Limits limits{.connections = m_shares.connections,
                            .bodyRoom = kBodyRoom,
                            .smallBodyRoom = kSmallBodyRoom,
                            .smallBody = kSmallBodyBytes,
                            .uncountedBody = kUncountedBodyBytes,
                            .reservation = reservationFor,
                            .answerRoom = kAnswerRoom,
                            .laneThreads = {kQueryThreads, kChangeThreads},
                            .laneOf = laneOf};
        m_connections.emplace(listenOn(m_folder, socket), limits,
                              [this](HttpRequest& request) { return serve(request); });
    }

    ~Http() {
        m_stopping = true;
        ::unlinkat(m_folder.get(), m_socket.c_str(), 0);
        m_connections.reset();
        m_feed.close();
    }

private:
    HttpAnswer serve(HttpRequest& request) {
        if (request.method == "GET") {
            if (request.path == "/") return {.body = listOperations()};
            if (request.path == "/events") return whileServing([&] { return subscribe(); });
        } else if (request.method == "POST") {
            return whileServing([&] { return call(request.path, request.body); });
        }
        return refusal(kNotFound, "unknown operation");
    }

    template <class Work>
    HttpAnswer whileServing(Work&& work) {
        if (m_stopping) return refusal(kUnavailable, "the service is stopping");
        return work();
    }

    /// A large answer of a query that opens no handle may be let go and built again from a copy of its body, when the
    /// room of answers has no room for it.
    static HttpAnswer call(const std::string& path, std::string& body) {
        const Operation* operation = findOperation(path);
        if (!operation) return refusal(kNotFound, "unknown operation");
        std::optional<std::string> kept;
        if (answersAgain(*operation)) kept = body;
        HttpAnswer answer = invoke(*operation, std::move(body));
        if (kept && !answer.more && answer.body.size() >= Connections::kCountedAnswerBytes) {
            answer.again = [operation, body = std::move(*kept)] { return invoke(*operation, body); };
        }
        return answer;
    }

    static HttpAnswer invoke(const Operation& operation, std::string body) {
        try {
            Answer answer = operation.invokeInPieces(std::move(body));
            return {.body = std::move(answer.first), .more = std::move(answer.next)};
        } catch (const BadRequest& error) {
            return refusal(kBadRequest, error.what());
        } catch (const TooCostly& error) {
            return refusal(kTooLarge, error.what());
        }
    }

    /// The stream begins before the head of the answer goes out, so a client that has the head misses nothing; the
    /// feed writes the head, then the events.
    HttpAnswer subscribe() {
        const std::optional<EventFeed::SubscriberId> subscriber = m_feed.subscribe();
        if (!subscriber) return refusal(kUnavailable, "too many event subscribers");
        return {.type = "application/x-ndjson",
                .stream = [this, id = *subscriber](FileDescriptor socket, std::string head) {
                    m_feed.attach(id, std::move(socket), std::move(head));
                }};
    }

    const FileDescriptor m_folder;
    const std::string m_socket;
    const Shares m_shares;
    std::atomic<bool> m_stopping = false;
    EventFeed m_feed;
    std::optional<Connections> m_connections;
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
