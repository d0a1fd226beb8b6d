#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>

#include "host/remote/Connections.h"
#include "platform/util/Text.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

/// How long the reading thread usually takes to see what a test did; no deadline is measured with it.
constexpr auto kSettle = 300ms;
constexpr size_t kMiB = 1 << 20;

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{.sun_family = AF_UNIX};
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

/// The connections alone, on the clock of the test and with a small room of answers, serving answers that the test
/// makes: `/whole` one of 8 MiB, `/again` the same that may be built again, `/pieces` one of a bracket, four pieces of
/// 1 MiB and a bracket, anything else "{}". What begins with `/turn` is served by a lane of one thread, in turn:
/// `/turn/hold` until the test lets it go.
class AnswerBoundsTest : public testing::Test {
protected:
    static constexpr size_t kWholeBytes = 8 * kMiB;
    static constexpr int kPieces = 4;

    FileDescriptor connect() const { return connectTo(m_socket); }

    static FileDescriptor connectTo(const std::filesystem::path& socket) {
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(socket);
        const timeval patience{10};
        setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        EXPECT_EQ(::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return connection;
    }

    static FileDescriptor request(FileDescriptor connection, std::string_view path) {
        const std::string bytes = "GET " + std::string(path) + " HTTP/1.1\r\n\r\n";
        EXPECT_EQ(::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        return connection;
    }

    /// Reads `bytes`, or less when the connection ends first.
    static std::string take(const FileDescriptor& connection, size_t bytes) {
        std::string taken(bytes, '\0');
        const ssize_t count = ::recv(connection.get(), taken.data(), bytes, MSG_WAITALL);
        taken.resize(std::max<ssize_t>(count, 0));
        return taken;
    }

    /// All that comes until the connection ends; "timeout" when it does not end.
    static std::string readToEnd(const FileDescriptor& connection) {
        std::string reply;
        char bytes[65536];
        ssize_t count = 0;
        while ((count = ::recv(connection.get(), bytes, sizeof bytes, 0)) > 0) reply.append(bytes, count);
        return count == 0 ? reply : "timeout";
    }

    /// The body of a chunked answer, read up to its last chunk; `unread` holds what came of it already.
    static std::string chunkedBody(const FileDescriptor& connection, std::string unread = {}) {
        const auto line = [&]() -> std::optional<std::string> {
            for (size_t end; (end = unread.find("\r\n")) == std::string::npos;) {
                const std::string more = take(connection, 1);
                if (more.empty()) return std::nullopt;
                unread += more;
            }
            std::string taken = unread.substr(0, unread.find("\r\n"));
            unread.erase(0, taken.size() + 2);
            return taken;
        };
        while (const auto header = line()) {
            if (header->empty()) break;
        }
        std::string body;
        while (const auto size = line()) {
            const size_t length = std::stoul(*size, nullptr, 16);
            if (length == 0) break;
            if (unread.size() < length + 2) unread += take(connection, length + 2 - unread.size());
            body += unread.substr(0, length);
            unread.erase(0, length + 2);
        }
        return body;
    }

    /// Returns once the reading thread has taken in what was sent before: it has then answered a request after it.
    void settle() const {
        std::this_thread::sleep_for(kSettle);
        const FileDescriptor probe = request(connect(), "/small");
        EXPECT_EQ(take(probe, 12), "HTTP/1.1 200");
    }

    static HttpAnswer serve(const HttpRequest& request) {
        if (request.path == "/turn/hold") s_held.acquire();
        if (request.path == "/whole") return {.body = std::string(kWholeBytes, 'w')};
        if (request.path == "/again") return whole();
        if (request.path != "/pieces") return {.body = "{}"};
        auto left = std::make_shared<int>(kPieces);
        return {.body = "[", .more = [left](std::string& piece) {
                    piece = --*left >= 0 ? std::string(kMiB, 'p') : "]";
                    return *left >= 0;
                }};
    }

    /// Counts each time that it is built.
    static HttpAnswer whole() {
        ++s_built;
        return {.body = std::string(kWholeBytes, 'w'), .again = whole};
    }
    static inline std::atomic<int> s_built = 0;
    static inline std::counting_semaphore<> s_held{0};

    static FileDescriptor listenOn(const std::filesystem::path& path) {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(path);
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket.get(), SOMAXCONN), 0);
        return socket;
    }

    ManualClock m_clock;
    TempRoot m_root;
    const std::filesystem::path m_socket = m_root.path() / "answers.sock";
    // Room for one piece.
    Connections m_connections{
        listenOn(m_socket),
        {.connections = 64,
         .bodyRoom = 0,
         .smallBodyRoom = 0,
         .smallBody = 1 << 20,
         .uncountedBody = 8192,
         .reservation = [](size_t) { return size_t(0); },
         .answerRoom = Connections::kPieceRoom,
         .laneThreads = {4, 1},
         .laneOf = [](std::string_view, std::string_view target) { return size_t(target.starts_with("/turn")); },
         .lanesWithTurns = {1}},
        serve};
};

TEST_F(AnswerBoundsTest, AnAnswerThatTheClientTakesTooSlowlyIsGivenUp) {
    constexpr size_t kLittle = 256 << 10;
    const FileDescriptor slow = request(connect(), "/whole");
    // A little every few seconds earns the client little time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(take(slow, kLittle).size(), kLittle);
        settle();
        m_clock.advance(Connections::kWriteTimeout / 2);
        settle();
    }
    const std::string rest = readToEnd(slow);
    ASSERT_NE(rest, "timeout");
    EXPECT_LT(rest.size() + 3 * kLittle, kWholeBytes);
}

TEST_F(AnswerBoundsTest, APieceWaitsForRoomWithoutHoldingUpSmallAnswers) {
    const std::string whole = "[" + std::string(kPieces * kMiB, 'p') + "]";
    // The first holds the room with a piece that its client does not take yet.
    const FileDescriptor holding = request(connect(), "/pieces");
    settle();
    const FileDescriptor waiting = request(connect(), "/pieces");
    // A small answer is served beside them, as `settle` finds.
    settle();
    std::string began;
    for (char bytes[4096]; const ssize_t count = ::recv(waiting.get(), bytes, sizeof bytes, MSG_DONTWAIT);) {
        if (count < 0) break;
        began.append(bytes, count);
    }
    EXPECT_TRUE(began.starts_with("HTTP/1.1 200 ")) << began;
    EXPECT_NE(began.find("Transfer-Encoding: chunked"), std::string::npos) << began;
    EXPECT_TRUE(began.ends_with("\r\n\r\n1\r\n[\r\n")) << "more than the first piece came without room";

    // Once the first takes its piece, the room goes on to the second, and so on in turn.
    auto first = std::async(std::launch::async, [&] { return chunkedBody(holding); });
    const std::string second = chunkedBody(waiting, began);
    EXPECT_TRUE(first.get() == whole);
    EXPECT_TRUE(second == whole) << second.size();
}

/// What has come on the connection by now.
std::string arrived(const FileDescriptor& connection) {
    std::string bytes(4096, '\0');
    bytes.resize(std::max<ssize_t>(::recv(connection.get(), bytes.data(), bytes.size(), MSG_DONTWAIT), 0));
    return bytes;
}

TEST_F(AnswerBoundsTest, ARequestWaitsForItsTurnWhileOthersOfItsLaneEnd) {
    const FileDescriptor first = request(connect(), "/turn/hold");
    settle();
    const FileDescriptor second = request(connect(), "/turn/hold");
    const FileDescriptor third = request(connect(), "/turn/small");
    // Requests of other lanes are served beside them, as `settle` finds.
    settle();
    m_clock.advance(Connections::kTurnPatience * 2 / 3);
    s_held.release();
    EXPECT_EQ(take(first, 12), "HTTP/1.1 200");
    settle();
    // Past its patience, it waits on since a request of its lane ended within it...
    m_clock.advance(Connections::kTurnPatience * 2 / 3);
    settle();
    EXPECT_EQ(arrived(third), "");
    // ... and gets 503 once none has ended for as long.
    m_clock.advance(Connections::kTurnPatience / 3 + 1s);
    settle();
    EXPECT_TRUE(readToEnd(third).starts_with("HTTP/1.1 503 ")) << "the turn never came";
    s_held.release();
    EXPECT_EQ(take(second, 12), "HTTP/1.1 200");
}

TEST_F(AnswerBoundsTest, AClientWithoutChunksGetsThePiecesAsTheyAreUntilTheConnectionEnds) {
    // Also one that asks to keep its connection: nothing else would tell it where the answer ends.
    for (const std::string_view request :
         {"GET /pieces HTTP/1.0\r\n\r\n", "GET /pieces HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"}) {
        const FileDescriptor connection = connect();
        ASSERT_EQ(::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        const std::string reply = readToEnd(connection);
        const size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << reply.substr(0, 200);
        EXPECT_EQ(reply.substr(0, end), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close")
            << request;
        EXPECT_TRUE(reply.substr(end + 4) == "[" + std::string(kPieces * kMiB, 'p') + "]") << request;
    }
}

TEST_F(AnswerBoundsTest, ALargeAnswerThatCanBeBuiltAgainWaitsForRoomInsteadOfBeingHeld) {
    s_built = 0;
    // The first holds more than the room with an answer that its client does not take yet.
    const FileDescriptor holding = request(connect(), "/whole");
    settle();
    const FileDescriptor waiting = request(connect(), "/again");
    settle();
    const FileDescriptor refused = request(connect(), "/again");
    settle();
    EXPECT_EQ(s_built, 2);
    char byte = 0;
    EXPECT_EQ(::recv(waiting.get(), &byte, 1, MSG_DONTWAIT), -1) << "an answer came without room";

    // Once the first has gone, the room goes to the one that waited longest, which is built again; the other waits on,
    // and at the end of its patience it is refused.
    EXPECT_EQ(take(holding, kWholeBytes).size(), kWholeBytes);
    const std::string head = take(waiting, 12);
    EXPECT_EQ(head, "HTTP/1.1 200");
    EXPECT_EQ(s_built, 3);
    m_clock.advance(Connections::kPiecePatience);
    settle();
    EXPECT_EQ(take(refused, 12), "HTTP/1.1 503");
    EXPECT_EQ(s_built, 3);
}

/// The sanitizers bring their own allocator, whose use is not measured.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

/// Of this process, the connections' threads included.
int64_t residentBytes() {
    int64_t size = 0;
    int64_t resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST_F(AnswerBoundsTest, AConnectionThatWaitsBetweenRequestsKeepsNoBufferOfTheOneBefore) {
    if (!kMeasuresMemory) GTEST_SKIP() << "the memory in use is not measured under the sanitizers";
    constexpr int kConnections = 512;
    constexpr size_t kBody = 60'000;
    // Few bytes each, beside the 64 KiB that a buffer grows to while it reads such a body.
    constexpr size_t kMostHeldByOne = 8 << 10;
    const std::string bytes =
        formatText("POST /small HTTP/1.1\r\nContent-Length: %d\r\n\r\n", kBody) + std::string(kBody, 'b');
    TempRoot root;
    Connections connections{listenOn(root.path() / "bodies.sock"),
                            {.connections = 1024,
                             .bodyRoom = 0,
                             .smallBodyRoom = 64 * kMiB,
                             .smallBody = 1 << 20,
                             .uncountedBody = 8192,
                             .reservation = [](size_t) { return size_t(0); },
                             .answerRoom = 0,
                             .laneThreads = {4},
                             .laneOf = [](std::string_view, std::string_view) { return size_t(0); }},
                            serve};
    const int64_t before = residentBytes();
    std::vector<FileDescriptor> waiting;
    for (int i = 0; i < kConnections; ++i) {
        const FileDescriptor& connection = waiting.emplace_back(connectTo(root.path() / "bodies.sock"));
        ASSERT_EQ(::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        std::string reply;
        while (!reply.ends_with("{}")) {
            const std::string more = take(connection, 1);
            ASSERT_FALSE(more.empty()) << reply;
            reply += more;
        }
    }
    const int64_t held = residentBytes() - before;
    EXPECT_LE(held, int64_t(kConnections * kMostHeldByOne)) << held / kConnections << " bytes for each connection";
}

}  // namespace
}  // namespace Oxelkiv::test
