#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

#include "host/remote/Connections.h"
#include "host/remote/RemoteServer.h"
#include "platform/os/FileDescriptor.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

/// How long the server's reading thread usually takes to see what a test did; no deadline is measured with it.
constexpr auto kSettle = 300ms;

/// The remote interface alone, on the clock of the test, for the bounds of time that a real kivd would make a test
/// wait for.
class RemoteServerTest : public testing::Test {
protected:
    FileDescriptor connect() const {
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{.sun_family = AF_UNIX};
        m_socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
        const timeval patience{10};
        setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        EXPECT_EQ(::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return connection;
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
    void settle() const {
        std::this_thread::sleep_for(kSettle);
        const FileDescriptor probe = connect();
        send(probe, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(readHead(probe), "");
    }

    static bool nothingCame(const FileDescriptor& connection) {
        char byte;
        return ::recv(connection.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }

    ManualClock m_clock;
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

}  // namespace
}  // namespace Oxelkiv::test
