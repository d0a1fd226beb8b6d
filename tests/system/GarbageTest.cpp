// Seeded garbage into the socket, the filters, the addresses and the stored discovery settings.

#include <sys/socket.h>
#include <sys/un.h>

#include "host/remote/Operation.h"
#include "kiv_impl/device/CZudIP.h"
#include "kiv_impl/device/PeriodSettingsFormat.h"
#include "platform/db/Schema.h"
#include "platform/os/FileDescriptor.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/Garbage.h"
#include "tests/support/SampleRecords.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::AnyOf;
using testing::Eq;

/// Every row of every table but the ID allocator's, which refused creations also advance.
Texts everyRow(TestDatabase& database) {
    Texts lines;
    for (const TableSchema& table : allTables()) {
        if (table.name == "tbl_idresource") continue;
        Texts rows = database.rows(formatText("select * from %s", table.name));
        std::ranges::sort(rows);
        for (const std::string& row : rows) lines.push_back(std::string(table.name) + " " + row);
    }
    return lines;
}

TEST(AddressGarbage, AnAddressIsRefusedOrReadsBackAsItPrints) {
    Garbage garbage(1);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = i % 4 == 0   ? garbage.bytes(50)
                                 : i % 4 == 1 ? garbage.from("0123456789.", 20)
                                              : garbage.from("0123456789abcdefABCDEF:.%/ x", 45);
        CZudIP ip(text);
        if (!ip.IsValid()) {
            EXPECT_EQ(ip.ToString(), "") << text;
            continue;
        }
        EXPECT_EQ(CZudIP(ip.ToString()), ip) << text;
        EXPECT_EQ(CZudIP(ip.ToPackString()), ip) << text;
        CZudIP stepped = ip;
        EXPECT_EQ(--(++stepped), ip) << text;
    }
}

TEST(PeriodSettingsGarbage, StoredBytesAreRefusedOrReadWhole) {
    Garbage garbage(2);
    const std::vector<unsigned char> valid = encodeAutoDiscovInfo(sample<AutoDiscovInfo_C>());
    const std::string whole(valid.begin(), valid.end());
    for (int i = 0; i < 20000; ++i) {
        const std::string text = i % 2 ? garbage.bytes(300) : garbage.damaged(whole);
        const std::vector<unsigned char> bytes(text.begin(), text.end());
        if (const auto settings = decodeAutoDiscovInfo(bytes)) {
            EXPECT_EQ(decodeAutoDiscovInfo(encodeAutoDiscovInfo(*settings)), settings);
        }
    }
}

class GarbageTest : public ServiceTest {};
KIV_ON_BOTH_DATABASES(GarbageTest);

TEST_P(GarbageTest, AFilterIsRefusedOrRunsAndChangesNothing) {
    ASSERT_EQ(createSubnets({newSubnet("A")}), "0");
    ASSERT_EQ(createNEs({newNE("a", "A"), newNE("b", "A")}), "0");
    ASSERT_EQ(createLinks({newLink("l", "a", "b")}), "0");
    const Texts before = everyRow(database());
    const std::vector<std::string> vocabulary = {"dn",      "label",
                                                 "type",    "obj_id",
                                                 "memo",    "parent_sn",
                                                 "left_ne", "nosuch",
                                                 "=",       "<>",
                                                 "!=",      "<",
                                                 "<=",      ">",
                                                 ">=",      "and",
                                                 "or",      "not",
                                                 "(",       ")",
                                                 "'a'",     "''",
                                                 "'''",     "'x''y'",
                                                 "301",     "-1.5",
                                                 "1e9",     "99999999999999999999",
                                                 ";",       "--",
                                                 "/*",      "'",
                                                 "\"",      "drop table tbl_ne",
                                                 "NULL",    "like",
                                                 "%",       "\\",
                                                 ",",       "*"};
    const std::pair<const char*, Json> queries[] = {
        {"NEMgr/QueryNE", {}},
        {"SNMgr/QuerySubnet", {}},
        {"LinkMgr/QueryLink", {}},
        {"NEGroupMgr/QueryNEGroup", {{"classID", 1}}},
    };
    Garbage garbage(3);
    std::map<std::string, int> results;
    for (int i = 0; i < 1500; ++i) {
        const std::string filter =
            i % 5 == 0 ? garbage.from("abdeilnt_=<>!()' 0123456789.-", 40) : garbage.words(vocabulary, 12);
        for (const auto& [operation, arguments] : queries) {
            Json request = arguments;
            request.update({{"filter", filter}, {"count", 5}});
            const Json answer = call(operation, request);
            EXPECT_THAT(answer.at("result"), AnyOf(Eq(0), Eq(10003))) << operation << " " << filter;
            ++results[answer.at("result").dump()];
        }
    }
    EXPECT_EQ(everyRow(database()), before);
    EXPECT_GT(results["0"], 100) << "some filters are valid";
}

TEST_P(GarbageTest, DamagedStoredDiscoverySettingsAreRefused) {
    const Json settings = {{"settings", {{"strTime", "2026-01-01 00:00:00"}}}, {"token", kServiceToken}};
    ASSERT_EQ(outcomeOf(call("AutoDisc/SetPeriodAutoDiscCfg", settings)), "0");
    const std::string stored = rows("select appparam from tbl_kivschedule").at(0);
    Garbage garbage(4);
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = i % 2 ? garbage.bytes(200) : garbage.damaged(stored);
        database().execute(formatText("update tbl_kivschedule set appparam = %s", GetParam() == SAClient_t::kSqlite
                                                                                      ? "x'" + toHex(bytes) + "'"
                                                                                      : "'\\x" + toHex(bytes) + "'"));
        const Texts before = everyRow(database());
        const Json answer = call("AutoDisc/GetPeriodAppparam");
        EXPECT_EQ(everyRow(database()), before);
        if (answer.at("result") == 0) continue;
        // Settings that are read whole but hold profiles need a key for their secrets.
        EXPECT_THAT(answer.at("result"), AnyOf(Eq(10817), Eq(10001))) << toHex(bytes);
        if (i % 50 == 0) restart();
    }
}

class SocketGarbageTest : public InstallationTest {};
KIV_ON_BOTH_DATABASES(SocketGarbageTest);

TEST_P(SocketGarbageTest, EveryOperationRefusesGarbageClearlyAndChangesNothing) {
    Daemon daemon(m_root.path());
    ASSERT_TRUE(daemon.isReady()) << daemon.errors();
    ASSERT_EQ(daemon.createSubnets({newSubnet("A")}), "0");
    ASSERT_EQ(daemon.createNEs({newNE("a", "A")}), "0");
    Garbage garbage(5);
    std::map<int, int> statuses;
    for (const Operation& operation : allOperations()) {
        const std::string path = formatText("/%s/%s", operation.interface, operation.name);
        std::vector<std::string> names;
        for (const auto& argument : operation.arguments) {
            if (argument.mode != "out") names.emplace_back(argument.name);
        }
        // What fits the interface may be a request that changes something, such as {} for settings.
        bool accepted = false;
        const Texts before = everyRow(database());
        for (int i = 0; i < 24; ++i) {
            std::string body;
            if (i % 4 == 0) {
                body = garbage.bytes(100);
            } else if (i % 4 == 1) {
                body = garbage.damaged(garbage.json(3, names).dump());
            } else {
                Json arguments = Json::object();
                for (const std::string& name : names) {
                    if (garbage.below(3)) arguments[name] = garbage.json(3);
                }
                body = arguments.dump();
            }
            const HttpAnswer answer = daemon.post(path, body);
            ++statuses[answer.status];
            if (answer.status == 200) {
                const Json reply = Json::parse(answer.body);
                EXPECT_TRUE(reply.contains("result")) << path << " " << body;
                accepted = accepted || reply.value("result", -1) == 0;
            } else {
                EXPECT_EQ(answer.status, 400) << path << " " << body << " -> " << answer.body;
                EXPECT_TRUE(Json::parse(answer.body).contains("error")) << answer.body;
            }
        }
        if (!accepted) {
            EXPECT_EQ(everyRow(database()), before) << path;
        }
    }
    // Bytes that are no HTTP at all, after which the service still answers.
    const Texts afterCalls = everyRow(database());
    for (int i = 0; i < 50; ++i) {
        const FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{.sun_family = AF_UNIX};
        daemon.socket().string().copy(address.sun_path, sizeof address.sun_path - 1);
        const timeval patience{60};
        setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ASSERT_EQ(connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string junk =
            i % 2 ? garbage.bytes(2000) : "POST /NEMgr/CreateNESeq HTTP/1.1\r\n" + garbage.bytes(200);
        EXPECT_EQ(write(connection.get(), junk.data(), junk.size()), ssize_t(junk.size()));
        shutdown(connection.get(), SHUT_WR);
        char reply[4096];
        while (read(connection.get(), reply, sizeof reply) > 0) continue;
    }
    EXPECT_EQ(daemon.get("/").status, 200);
    EXPECT_EQ(everyRow(database()), afterCalls);
    EXPECT_GT(statuses[400], 500);
}

}  // namespace
}  // namespace Oxelkiv::test
