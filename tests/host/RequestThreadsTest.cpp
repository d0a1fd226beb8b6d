#include <future>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

class RequestThreadsTest : public InstallationTest {};
INSTANTIATE_TEST_SUITE_P(, RequestThreadsTest, testing::Values(SAClient_t::kSqlite), databaseName);

/// How long a test waits for what should come at once before it calls it missing.
constexpr auto kPatience = 10s;

std::string postOf(const std::string& path, const std::string& body) {
    return formatText("POST %s HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n", path,
                      body.size()) +
           body;
}

/// The body of the next answer on the connection, or "" when none comes.
std::string readAnswer(const FileDescriptor& connection) {
    std::string reply;
    for (char c; !reply.ends_with("\r\n\r\n");) {
        if (::read(connection.get(), &c, 1) != 1) return "";
        reply += c;
    }
    std::string body(std::stoul(reply.substr(reply.find("Content-Length: ") + 16)), '\0');
    for (size_t read = 0; read < body.size();) {
        const ssize_t count = ::read(connection.get(), body.data() + read, body.size() - read);
        if (count <= 0) return "";
        read += count;
    }
    return body;
}

TEST_P(RequestThreadsTest, QueriesAreAnsweredWhileManyChangesWaitForTheirLocks) {
    constexpr int kWaitingChanges = 64;
    extensions().install("slow");
    Daemon daemon(m_root.path());
    HeldCall held(extensions(), "slow", "createNE");

    // One change holds the locks of changes in an extension, and the others wait for it, each on a connection of its
    // own, before the queries come.
    auto holding = std::async(std::launch::async, [&] { return daemon.createNEs({newNE("NE=0")}); });
    held.waitUntilHeld();
    std::vector<FileDescriptor> waiting;
    for (int i = 1; i <= kWaitingChanges; ++i) {
        waiting.push_back(daemon.connect());
        const std::string request = postOf("/NEMgr/CreateNESeq", Json{{"nes", {newNE(formatText("NE=%d", i))}}}.dump());
        ASSERT_EQ(::send(waiting.back().get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    auto queries = std::async(std::launch::async, [&] {
        return std::pair(daemon.call("NEMgr/SyncTimer")["result"].get<int>(),
                         daemon.call("NEMgr/QueryNE", {{"count", 1}})["nes"].size());
    });
    const bool answered = queries.wait_for(kPatience) == std::future_status::ready;
    held.release();
    EXPECT_TRUE(answered) << "the queries waited for the changes";
    EXPECT_EQ(queries.get(), std::pair(0, size_t(1)));

    // The changes that waited are all served, in their turn.
    EXPECT_EQ(holding.get(), "0");
    for (const FileDescriptor& connection : waiting) {
        EXPECT_EQ(Json::parse(readAnswer(connection))["result"], 0);
    }
    EXPECT_EQ(daemon.call("NEMgr/QueryNE", {{"count", 100}})["nes"].size(), kWaitingChanges + 2);
}

}  // namespace
}  // namespace Oxelkiv::test
