#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "host/remote/Connections.h"
#include "host/remote/Operation.h"
#include "host/remote/RemoteServer.h"
#include "platform/os/FileDescriptor.h"
#include "platform/util/Text.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

/// How long the server's reading thread usually takes to see what a test did; no deadline is measured with it.
constexpr auto kSettle = 300ms;
/// The bound on connections that the interface's page gives, with descriptors enough.
constexpr size_t kMaxConnections = 4096;

/// Gives the process this soft limit of open files while it lives; the hard limit without one.
class DescriptorLimit {
public:
    explicit DescriptorLimit(std::optional<rlim_t> soft = {}) {
        getrlimit(RLIMIT_NOFILE, &m_kept);
        rlimit limit = m_kept;
        limit.rlim_cur = soft.value_or(limit.rlim_max);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_kept); }

private:
    rlimit m_kept{};
};

/// Takes every descriptor that the process may still open while it lives, as on a machine that has run out of them.
class AllDescriptorsTaken {
public:
    AllDescriptorsTaken() : m_limit(highestOpen() + 1) {
        for (int taken; (taken = ::dup(STDERR_FILENO)) >= 0;) m_taken.emplace_back(taken);
        EXPECT_EQ(errno, EMFILE);
    }

private:
    static rlim_t highestOpen() {
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename()));
        }
        return highest;
    }

    DescriptorLimit m_limit;
    std::vector<FileDescriptor> m_taken;
};

/// The remote interface alone, on the clock of the test, for the bounds of time that a real kivd would make a test
/// wait for.
class RemoteServerTest : public testing::Test {
protected:
    FileDescriptor connect(const std::filesystem::path& socket) const {
        FileDescriptor connection = unconnected();
        connectTo(connection, socket);
        return connection;
    }
    FileDescriptor connect() const { return connect(m_socket); }

    /// A socket whose reads and writes wait for at most 10 seconds, to be connected.
    static FileDescriptor unconnected() {
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const timeval patience{10};
        setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        return connection;
    }

    static void connectTo(const FileDescriptor& connection, const std::filesystem::path& socket) {
        sockaddr_un address{.sun_family = AF_UNIX};
        socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    static void send(const FileDescriptor& connection, std::string_view bytes) {
        ASSERT_EQ(::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    /// One answer with a length: its head, or "" when none came.
    static std::string readHead(const FileDescriptor& connection, std::string* body = nullptr) {
        std::string reply;
        size_t end = 0;
        for (char c; (end = reply.find("\r\n\r\n")) == std::string::npos;) {
            if (::recv(connection.get(), &c, 1, 0) != 1) return "";
            reply += c;
        }
        const size_t length = std::stoul(reply.substr(reply.find("Content-Length: ") + 16));
        std::string content(length, '\0');
        for (size_t read = 0; read < length;) {
            const ssize_t count = ::recv(connection.get(), content.data() + read, length - read, 0);
            if (count <= 0) return "";
            read += count;
        }
        if (body) *body = content;
        return reply;
    }

    /// All that comes until the server closes the connection; "timeout" when it does not close it.
    static std::string readToEnd(const FileDescriptor& connection) {
        std::string reply;
        char bytes[4096];
        ssize_t count = 0;
        while ((count = ::recv(connection.get(), bytes, sizeof bytes, 0)) > 0) reply.append(bytes, count);
        return count == 0 ? reply : "timeout";
    }

    /// Returns once the reading thread has taken in what was sent before on any connection: it has then answered a
    /// request that came after it.
    void settle(const std::filesystem::path& socket) const {
        std::this_thread::sleep_for(kSettle);
        const FileDescriptor probe = connect(socket);
        send(probe, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(readHead(probe), "");
    }
    void settle() const { settle(m_socket); }

    static bool nothingCame(const FileDescriptor& connection) {
        char byte;
        return ::recv(connection.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }

    ManualClock m_clock;
    const DescriptorLimit m_descriptors;  ///< As many as kivd has, which raises its limit at start.
    TempRoot m_root;
    const std::filesystem::path m_socket = m_root.path() / "run/kiv.sock";
    RemoteServer m_server{m_socket};
};

constexpr std::string_view kListing = "GET / HTTP/1.1\r\n\r\n";

TEST_F(RemoteServerTest, ARequestThatHasNotArrivedWholeInTimeGets408AndItsConnectionEnds) {
    const std::pair<std::string_view, Clock::Duration> cases[] = {
        {"GET / HTTP/1.1\r\nHost: kiv", Connections::kHeaderTimeout},
        {"G", Connections::kHeaderTimeout},
        {"POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 10\r\n\r\n{", Connections::kBodyTimeout},
        {"POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 3145728\r\n\r\n{", Connections::kBodyTimeout + 3s},
        {"POST /NEMgr/SyncTimer HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n",
         Connections::kBodyTimeout + 64s},
    };
    for (const auto& [partial, bound] : cases) {
        const FileDescriptor connection = connect();
        send(connection, kListing);
        ASSERT_NE(readHead(connection), "");
        send(connection, partial);
        settle();
        m_clock.advance(bound - 1s);
        settle();
        EXPECT_TRUE(nothingCame(connection)) << partial;
        m_clock.advance(2s);
        EXPECT_TRUE(readToEnd(connection).starts_with("HTTP/1.1 408 ")) << partial;
    }
}

TEST_F(RemoteServerTest, AConnectionServesManyRequestsAndClosesAfterTheIdleTimeThatIsDocumented) {
    const FileDescriptor connection = connect();
    for (int i = 0; i < 8; ++i) {
        send(connection, kListing);
        const std::string head = readHead(connection);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
        // A client that trusted a header about the idle time or the number of requests would meet a closed socket.
        EXPECT_EQ(head.find("Keep-Alive"), std::string::npos) << head;
    }
    m_clock.advance(Connections::kIdleTimeout - 500ms);
    settle();
    send(connection, kListing);
    EXPECT_TRUE(readHead(connection).starts_with("HTTP/1.1 200 "));

    m_clock.advance(Connections::kIdleTimeout - 500ms);
    settle();
    EXPECT_TRUE(nothingCame(connection));
    m_clock.advance(1s);
    EXPECT_EQ(readToEnd(connection), "");

    const FileDescriptor unused = connect();
    settle();
    m_clock.advance(Connections::kIdleTimeout);
    EXPECT_EQ(readToEnd(unused), "");
}

TEST_F(RemoteServerTest, RequestsSentAtOnceAreAllAnsweredInOrderThoughTheClientReadsOnlyLater) {
    // Their answers hold more than the socket takes, so most of them wait for the client.
    constexpr int kRequests = 40;
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += i % 2 ? kListing : "POST /NEMgr/Nothing HTTP/1.1\r\n\r\n";
    const FileDescriptor connection = connect();
    send(connection, requests);
    settle();
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_TRUE(readHead(connection).starts_with(i % 2 ? "HTTP/1.1 200 " : "HTTP/1.1 404 ")) << i;
    }
    send(connection, kListing);
    EXPECT_TRUE(readHead(connection).starts_with("HTTP/1.1 200 "));
}

TEST_F(RemoteServerTest, OneConnectionBeyondTheBoundClosesTheOneThatStallsLongestAndOneBetweenRequestsLast) {
    const FileDescriptor silent = connect();
    const FileDescriptor client = connect();
    send(client, kListing);
    ASSERT_NE(readHead(client), "");  // so the one before has been accepted
    m_clock.advance(100ms);
    const FileDescriptor stalled = connect();
    send(stalled, "GET / HTTP/1.1\r\nHost: kiv");
    settle();
    m_clock.advance(100ms);
    send(client, kListing);
    ASSERT_NE(readHead(client), "");

    std::vector<FileDescriptor> newer;
    while (newer.size() + 3 < kMaxConnections) newer.push_back(connect());
    settle();  // its probe is one connection beyond the bound
    EXPECT_EQ(readToEnd(silent), "");
    EXPECT_TRUE(nothingCame(stalled));
    newer.push_back(connect());
    settle();
    EXPECT_EQ(readToEnd(stalled), "");
    send(client, kListing);
    EXPECT_TRUE(readHead(client).starts_with("HTTP/1.1 200 "));
    EXPECT_TRUE(nothingCame(newer.front()));
}

TEST_F(RemoteServerTest, ARequestWhoseBodyWaitsForRoomKeepsForEvictionTheTimeWhenItBeganToArrive) {
    const FileDescriptor waiting = connect();
    send(waiting, "POST /Fuzz/Nothing HTTP/1.1\r\n");
    settle();
    m_clock.advance(100ms);
    const FileDescriptor stalled = connect();
    send(stalled, "GET / HTTP/1.1\r\nHost: kiv");
    settle();
    m_clock.advance(100ms);
    // It takes all the room, so that the first one's body waits, from now on.
    const FileDescriptor largest = connect();
    send(largest, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n");
    settle();
    send(waiting, "Content-Length: 2097152\r\n\r\n");
    settle();
    m_clock.advance(100ms);

    std::vector<FileDescriptor> newer;
    while (newer.size() + 3 < kMaxConnections) newer.push_back(connect());
    settle();  // its probe is one connection beyond the bound
    EXPECT_EQ(readToEnd(waiting), "");
    EXPECT_TRUE(nothingCame(stalled));
}

TEST_F(RemoteServerTest, WhenDescriptorsRunOutANewConnectionClosesTheOldestAndAcceptingWaitsForOneToComeFree) {
    {
        const FileDescriptor oldest = connect();
        const FileDescriptor client = connect();
        send(client, kListing);
        ASSERT_NE(readHead(client), "");
        const FileDescriptor newcomer = unconnected();
        const AllDescriptorsTaken taken;
        connectTo(newcomer, m_socket);
        send(newcomer, kListing);
        EXPECT_TRUE(readHead(newcomer).starts_with("HTTP/1.1 200 "));
        EXPECT_EQ(readToEnd(oldest), "");
        send(client, kListing);
        EXPECT_TRUE(readHead(client).starts_with("HTTP/1.1 200 "));
    }
    // With no connection left to close, the new one waits until a descriptor has come free. The probe's connection
    // may close only after its answer has come.
    settle();
    std::this_thread::sleep_for(kSettle);
    const FileDescriptor late = unconnected();
    {
        const AllDescriptorsTaken taken;
        connectTo(late, m_socket);
        send(late, kListing);
        std::this_thread::sleep_for(kSettle);
        EXPECT_TRUE(nothingCame(late));
    }
    EXPECT_TRUE(readHead(late).starts_with("HTTP/1.1 200 "));
}

TEST_F(RemoteServerTest, ADescriptorLimitLeaves256AndGivesAQuarterOfTheRestToSubscribersAndTheOthersToConnections) {
    constexpr size_t kSubscribers = (1280 - 256) / 4;
    constexpr size_t kConnections = 1280 - 256 - kSubscribers;
    const std::filesystem::path socket = m_root.path() / "run/limited.sock";
    std::optional<RemoteServer> limited;
    {
        const DescriptorLimit descriptors(1280);
        limited.emplace(socket);
    }
    std::vector<FileDescriptor> subscribers;
    size_t streams = 0;
    for (size_t i = 0; i <= kSubscribers; ++i) {
        const FileDescriptor& subscriber = subscribers.emplace_back(connect(socket));
        send(subscriber, "GET /events HTTP/1.1\r\n\r\n");
        char head[12] = {};
        ASSERT_EQ(::recv(subscriber.get(), head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
        streams += std::string_view(head, sizeof head) == "HTTP/1.1 200";
    }
    EXPECT_EQ(streams, kSubscribers);

    // The one refused waits between requests; the others are streams, and count apart.
    const FileDescriptor refused = std::move(subscribers.back());
    subscribers.pop_back();
    std::string body;
    readHead(refused, &body);
    const FileDescriptor oldest = connect(socket);
    send(refused, kListing);
    ASSERT_NE(readHead(refused), "");
    m_clock.advance(100ms);
    std::vector<FileDescriptor> newer;
    while (newer.size() + 3 < kConnections) newer.push_back(connect(socket));
    settle(socket);  // its probe is the last connection that may be open
    EXPECT_TRUE(nothingCame(oldest));
    newer.push_back(connect(socket));
    settle(socket);
    EXPECT_EQ(readToEnd(oldest), "");
}

TEST_F(RemoteServerTest, ALargeBodyWaitsForRoomThenGets503WhileAChunkedOneTakesOnlyTheRoomOfWhatHasCome) {
    // It declares a body that takes all but a little of the room, and sends none of it: its deadline is far.
    FileDescriptor largest = connect();
    send(largest, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 66060288\r\n\r\n");
    settle();
    const FileDescriptor declared = connect();
    send(declared, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n");
    const FileDescriptor chunked = connect();
    std::jthread sending([&] {
        const std::string body = "200000\r\n" + std::string(2 << 20, ' ') + "\r\n0\r\n\r\n";
        send(chunked, "POST /Fuzz/Nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
    });
    const FileDescriptor small = connect();
    send(small, "POST /Fuzz/Nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    EXPECT_TRUE(readHead(small).starts_with("HTTP/1.1 404 "));

    settle();
    m_clock.advance(Connections::kBodyPatience - 1s);
    settle();
    EXPECT_TRUE(nothingCame(declared));
    EXPECT_TRUE(nothingCame(chunked));
    m_clock.advance(2s);
    EXPECT_TRUE(readToEnd(declared).starts_with("HTTP/1.1 503 "));
    EXPECT_TRUE(readToEnd(chunked).starts_with("HTTP/1.1 503 "));
    EXPECT_TRUE(nothingCame(largest));

    // A body that waits is read once the room has come back.
    const FileDescriptor waiting = connect();
    send(waiting, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n");
    settle();
    largest = FileDescriptor();
    send(waiting, std::string(2 << 20, ' '));
    EXPECT_TRUE(readHead(waiting).starts_with("HTTP/1.1 404 "));
}

TEST_F(RemoteServerTest, AChunkedBodyCountsFromItsFirstByteThoughADeclaredOneAsSmallCountsApart) {
    // It leaves 7 MiB of room: enough for one chunked body of 900 KiB, whose buffer may hold a quarter more, counted
    // with the 4 times its size that reading it may hold, and not for two.
    const FileDescriptor largest = connect();
    send(largest, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 65641267\r\n\r\n");
    settle();
    const std::string body(900 << 10, ' ');
    const auto chunked = [&] {
        return "POST /Fuzz/Nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
               formatText("%zx\r\n", body.size()) + body + "\r\n";
    };
    const FileDescriptor first = connect();
    send(first, chunked());
    settle();
    const FileDescriptor second = connect();
    std::jthread sending([&] { send(second, chunked() + "0\r\n\r\n"); });
    const FileDescriptor declared = connect();
    send(declared, formatText("POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: %zu\r\n\r\n", body.size()) + body);
    EXPECT_TRUE(readHead(declared).starts_with("HTTP/1.1 404 "));
    settle();
    EXPECT_TRUE(nothingCame(second));
    send(first, "0\r\n\r\n");
    EXPECT_TRUE(readHead(first).starts_with("HTTP/1.1 404 "));
    EXPECT_TRUE(readHead(second).starts_with("HTTP/1.1 404 "));
}

TEST_F(RemoteServerTest, DeclaredBodiesUnder1MiBShareARoomOfTheirOwnWhereThoseThatDoNotFitWait) {
    // The room that the interface's page gives them. These take all but 64 bytes of it, and each holds back its last
    // byte.
    constexpr size_t kSmallBodyRoom = 64 << 20;
    const std::string body((1 << 20) - 1, ' ');
    const auto request = [](size_t length) {
        return formatText("POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: %zu\r\n\r\n", length);
    };
    std::vector<FileDescriptor> stalled;
    while (stalled.size() < kSmallBodyRoom / body.size()) {
        send(stalled.emplace_back(connect()), request(body.size()) + body.substr(1));
    }
    const FileDescriptor waiting = connect();
    send(waiting, request(16 << 10) + std::string(16 << 10, ' '));
    // Bodies no larger than headers are not counted, and large ones, from exactly 1 MiB, have their own room.
    const FileDescriptor tiny = connect();
    send(tiny, request(2) + "{}");
    EXPECT_TRUE(readHead(tiny).starts_with("HTTP/1.1 404 "));
    const FileDescriptor large = connect();
    send(large, request(1 << 20) + std::string(1 << 20, ' '));
    EXPECT_TRUE(readHead(large).starts_with("HTTP/1.1 404 "));
    settle();
    EXPECT_TRUE(nothingCame(waiting));

    // The stalled ones give their room back when they are refused, and the one that waits is read.
    m_clock.advance(Connections::kBodyTimeout + 1s);
    EXPECT_TRUE(readToEnd(stalled.front()).starts_with("HTTP/1.1 408 "));
    EXPECT_TRUE(readHead(waiting).starts_with("HTTP/1.1 404 "));
}

TEST_F(RemoteServerTest, ChunkedBodiesThatWaitForEachOtherToGrowGiveWayToTheOneThatBeganFirst) {
    // Each takes the room of 24 MiB, and then needs more than the other leaves.
    const std::string head = "POST /Fuzz/Nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2800000\r\n";
    const std::string part(24 << 20, ' ');
    const std::string rest(16 << 20, ' ');
    const FileDescriptor first = connect();
    send(first, head + part);
    settle();
    const FileDescriptor second = connect();
    send(second, head + part);
    settle();
    std::jthread firstRest([&] { send(first, rest + "\r\n0\r\n\r\n"); });
    settle();
    std::jthread secondRest([&] { ::send(second.get(), rest.data(), rest.size(), MSG_NOSIGNAL); });
    EXPECT_TRUE(readToEnd(second).starts_with("HTTP/1.1 503 "));
    EXPECT_TRUE(readHead(first).starts_with("HTTP/1.1 404 "));
}

TEST_F(RemoteServerTest, ARequestWhoseWeightFindsNoRoomWaitsWithoutAThreadThenGets503) {
    // It leaves 8 MiB of the room, in which no creation of 10,000 NEs fits, though its body is small.
    const FileDescriptor largest = connect();
    send(largest, "POST /Fuzz/Nothing HTTP/1.1\r\nContent-Length: 66060288\r\n\r\n");
    settle();
    std::string nes = R"({"nes": [{})";
    for (int i = 1; i < 10'000; ++i) nes += ",{}";
    nes += "]}";
    ASSERT_GT(findOperation("/NEMgr/CreateNESeq")->weigh(nes), size_t(8) << 20);
    const auto create = [](const std::string& body) {
        return formatText("POST /NEMgr/CreateNESeq HTTP/1.1\r\nContent-Length: %zu\r\n\r\n", body.size()) + body;
    };
    // More than there are threads for changes.
    std::vector<FileDescriptor> waiting;
    for (int i = 0; i < 10; ++i) send(waiting.emplace_back(connect()), create(nes));
    settle();
    const FileDescriptor refused = connect();
    send(refused, create(R"({"nes": 5})"));
    EXPECT_TRUE(readHead(refused).starts_with("HTTP/1.1 400 "));
    settle();

    m_clock.advance(Connections::kBodyPatience - 1s);
    settle();
    for (const FileDescriptor& each : waiting) EXPECT_TRUE(nothingCame(each));
    m_clock.advance(2s);
    for (const FileDescriptor& each : waiting) EXPECT_TRUE(readToEnd(each).starts_with("HTTP/1.1 503 "));
    EXPECT_TRUE(nothingCame(largest));
}

/// A socket that listens at the path.
FileDescriptor listenOn(const std::filesystem::path& path) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{.sun_family = AF_UNIX};
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), SOMAXCONN), 0);
    return socket;
}

/// All that has come and waits on the connection.
std::string takeWhatHasCome(const FileDescriptor& connection) {
    std::string taken;
    char bytes[65536];
    for (ssize_t count; (count = ::recv(connection.get(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0;) {
        taken.append(bytes, count);
    }
    return taken;
}

TEST_F(RemoteServerTest, AnAnswerGoesOnAsLongAsWhatTheClientTakesEarnsItTimeAndIsGivenUpWhenItTakesNothingForLong) {
    // Connections of their own, whose answer is many times what a socket holds.
    const std::filesystem::path socket = m_root.path() / "run/large.sock";
    const std::string large(8 << 20, 'x');
    const Connections::Limits limits{.connections = 16,
                                     .bodyRoom = 0,
                                     .smallBodyRoom = 0,
                                     .smallBody = 1 << 20,
                                     .uncountedBody = 8192,
                                     .reservation = [](size_t) { return 0; },
                                     .answerRoom = 16 << 20,
                                     .laneThreads = {1},
                                     .laneOf = [](std::string_view, std::string_view) { return size_t(0); }};
    Connections connections(listenOn(socket), limits, [&](HttpRequest&) { return HttpAnswer{.body = large}; });

    constexpr std::string_view kLast = "GET / HTTP/1.1\r\nConnection: close\r\n\r\n";
    const FileDescriptor reading = connect(socket);
    send(reading, kLast);
    // Half of the answer earns the client the time to take the rest after more than the write timeout.
    std::string taken;
    for (int i = 0; i < 1000 && taken.size() < large.size() / 2; ++i) {
        std::this_thread::sleep_for(10ms);
        taken += takeWhatHasCome(reading);
    }
    std::this_thread::sleep_for(kSettle);
    m_clock.advance(Connections::kWriteTimeout + 2s);
    std::this_thread::sleep_for(kSettle);
    taken += readToEnd(reading);
    EXPECT_EQ(taken.size() - taken.find("\r\n\r\n") - 4, large.size()) << taken.substr(0, 200);

    const FileDescriptor stalled = connect(socket);
    send(stalled, kLast);
    std::this_thread::sleep_for(kSettle);
    m_clock.advance(Connections::kWriteTimeout + 1s);
    std::this_thread::sleep_for(kSettle);
    EXPECT_LT(readToEnd(stalled).size(), large.size());
}

}  // namespace
}  // namespace Oxelkiv::test
