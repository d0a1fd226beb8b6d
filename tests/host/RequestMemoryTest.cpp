#include <fstream>
#include <future>
#include <tuple>

#include "host/remote/Operation.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

class RequestMemoryTest : public InstallationTest {};
INSTANTIATE_TEST_SUITE_P(, RequestMemoryTest, testing::Values(SAClient_t::kSqlite), databaseName);

/// The requests that one client sends whole to a real kivd, on both databases.
class BulkRequestTest : public InstallationTest {};
INSTANTIATE_TEST_SUITE_P(, BulkRequestTest, testing::Values(SAClient_t::kSqlite, SAClient_t::kPostgreSql),
                         databaseName);

/// A field of the process's status in bytes, such as "VmHWM".
int64_t statusBytes(pid_t pid, std::string_view field) {
    std::ifstream status(formatText("/proc/%d/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stoll(line.substr(field.size() + 1)) << 10;
    }
    return -1;
}

/// The answer to one request, and how far the kivd's resident memory rose above where it stood before.
struct Measured {
    HttpAnswer answer;
    int64_t growth = 0;
};

/// Measured on a kivd of its own that has served one request before, so that what an earlier request left to the
/// allocator does not hide what this one takes.
Measured measure(const std::filesystem::path& root, const std::string& path, const std::string& body) {
    Daemon daemon(root);
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    std::ofstream(formatText("/proc/%d/clear_refs", daemon.pid())) << "5";  // the peak starts again from here
    const int64_t before = statusBytes(daemon.pid(), "VmRSS");
    HttpAnswer answer = daemon.post(path, body);
    return {std::move(answer), statusBytes(daemon.pid(), "VmHWM") - before};
}

/// `<head><member>,<member>,…<tail>` of about `size` bytes, the members numbered from 0 where they hold a %d.
std::string repeated(const std::string& head, const char* member, const std::string& tail, size_t size) {
    std::string body = head;
    for (int i = 0; body.size() + tail.size() < size; ++i) body.append(formatText(member, i)).append(1, ',');
    body.pop_back();
    return body + tail;
}

/// `{"<name>": [<element>,<element>,…]}` of about `size` bytes.
std::string batchOf(const std::string& name, const std::string& element, size_t size, const std::string& rest = "") {
    std::string body = "{\"" + name + "\": [" + element;
    while (body.size() + element.size() + 1 < size) body.append(1, ',').append(element);
    return body + "]" + rest + "}";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kBody = 1 << 20;  // their pace, not what a body costs, is what bounds the test there
#else
constexpr size_t kBody = 8 << 20;
#endif
constexpr int64_t kMostPerRequest = kMostRequestCost;
/// What the database's connection may cache of its pages beside a request, on SQLite, which the interface's page gives.
constexpr int64_t kDatabaseCache = int64_t(64) << 20;

const char kUser[] = R"("token": {"user": "ann", "service": false}, "check": 1)";

/// Served or refused for its weight, as that comes.
constexpr int kWeighed = 0;

TEST_P(RequestMemoryTest, EveryShapeCostsAtMostItsWeightOrIsRefusedBeforeItsRecordsAreBuilt) {
    // A label so long that the 500 DNs that a checked delete may name fill the body.
    const std::string longLabel = R"({"dn": "NE=9", "label": ")" + std::string(kBody / 500 - 40, 'x') + "\"}";
    struct Case {
        const char* shape;
        std::string path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"numbers for records", "/NEMgr/CreateNESeq", batchOf("nes", "0", kBody), 400},
        {"texts for records", "/NEMgr/CreateNESeq", batchOf("nes", R"("x")", kBody), 400},
        {"nested arrays", "/NEMgr/CreateNESeq", R"({"nes": )" + std::string(kBody, '['), 400},
        {"unknown arguments", "/NEMgr/CreateNESeq", repeated("{", R"("a%d": 0)", "}", kBody), 400},
        {"unknown fields", "/NEMgr/CreateNESeq", repeated(R"({"nes": [{)", R"("a%d": 0)", "}]}", kBody), 400},
        {"keys with escapes", "/NEMgr/CreateNESeq", repeated(R"({"nes": [{)", R"("\u0061%d": 0)", "}]}", kBody), 400},
        {"a checked delete at its limit", "/NEMgr/DeleteNESeq",
         batchOf("nes", longLabel, kBody, std::string(",") + kUser), 200},
        {"a checked delete over its limit", "/NEMgr/DeleteNESeq",
         batchOf("nes", R"({"dn": "NE=9"})", kBody, std::string(",") + kUser), 200},
        {"empty records", "/NEMgr/CreateNESeq", batchOf("nes", "{}", kBody), 413},
        {"an unchecked delete", "/NEMgr/DeleteNESeq", repeated(R"({"nes": [)", R"({"dn": "NE=%d"})", "]}", kBody),
         kWeighed},
        {"attributes of one NE", "/NEMgr/ModifyNEAttr",
         repeated(R"({"ne": {"dn": "primed"}, "attrs": [)", R"({"name": "memo", "value": "%d"})", "]}", kBody),
         kWeighed},
        {"many changes of attributes", "/NEMgr/ModifyNEAttrSeq",
         repeated(R"({"changes": [)", R"({"dn": "primed", "attrs": [{"name": "memo", "value": "%d"}]})", "]}", kBody),
         kWeighed},
        {"many relations", "/NEMgr/AddNERelation",
         repeated(R"({"relations": [)", R"({"first_dn": "primed", "second_dn": "NE=%d", "type": "t"})", "]}", kBody),
         kWeighed},
        {"many groups deleted", "/NEGroupMgr/DeleteNEGroup", repeated(R"({"dns": [)", R"("x%d")", "]}", kBody),
         kWeighed},
        {"unique NEs", "/NEMgr/CreateNESeq",
         repeated(R"({"nes": [)", R"({"dn": "%1$d", "label": "%1$d", "type": 301, "owner": "a", "parent_sn": "/"})",
                  "]}", 2 * kBody),
         kWeighed},
    };
    EXPECT_EQ(Daemon(m_root.path()).call("NEMgr/CreateNESeq", {{"nes", Json::array({newNE("primed")})}})["result"], 0);
    for (const auto& [shape, path, body, status] : cases) {
        const auto [answer, growth] = measure(m_root.path(), path, body);
        if (status == kWeighed) {
            EXPECT_TRUE(answer.status == 200 || answer.status == 413) << shape << ": " << answer.body.substr(0, 200);
        } else {
            EXPECT_EQ(answer.status, status) << shape << ": " << answer.body.substr(0, 200);
        }
        // What the request was let hold, and so what it took of the room of bodies.
        const size_t weight = answer.status == 200 ? findOperation(path)->weigh(body) : 0;
        std::cout << shape << ": " << answer.status << ", " << (growth >> 20) << " MiB for a weight of "
                  << (weight >> 20) << " MiB\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these bring their own allocator
        EXPECT_LE(growth, kMostPerRequest) << shape;
        if (answer.status == 200) {
            EXPECT_LE(growth, int64_t(weight) + kDatabaseCache) << shape;
        } else {
            // Nothing was built of its records.
            EXPECT_LE(growth, 4 * int64_t(body.size())) << shape;
        }
#endif
    }
}

/// An NE as a client that manages devices fills it, numbered where it holds %1$d: some 520 bytes.
const char kRealisticNE[] =
    R"({"dn": "NE=%1$d", "label": "Access router %1$d", "ipaddr": "10.20.%1$d", "type": 301, "parent_sn": "/", )"
    R"("owner": "noc", "version": "V5.2.1", "timezone": "UTC+01:00", "location": "Hall 2, row 4, rack 12", )"
    R"("memo": "Access router of the northern ring, serviced on Tuesdays", "snmpPara": {"iVersion": 2, )"
    R"("szContextName": "north-ring", "iPort": 161, "iTimeout": 5, "iRetries": 3}, "mtInfo": {"country": "Norway", )"
    R"("city": "Bergen", "office": "North", "vendor": "the supplier of the ring", "address": "12 Harbour Street"}})";

TEST_P(RequestMemoryTest, ABatchOfAHundredThousandRealisticNEsIsServedWithinTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators and pace say nothing of what the batch costs";
#endif
    constexpr size_t kNEs = 100'000;
    std::string body = R"({"nes": [)";
    for (size_t i = 0; i < kNEs; ++i) body.append(formatText(kRealisticNE, i)).append(i + 1 < kNEs ? "," : "]}");
    const auto [answer, growth] = measure(m_root.path(), "/NEMgr/CreateNESeq", body);
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 200);
    EXPECT_EQ(Json::parse(answer.body)["result"], 0) << answer.body.substr(0, 200);
    const size_t weight = findOperation("/NEMgr/CreateNESeq")->weigh(body);
    std::cout << body.size() << " bytes: " << (growth >> 20) << " MiB for a weight of " << (weight >> 20) << " MiB\n";
    EXPECT_LE(growth, int64_t(weight) + kDatabaseCache);
}

/// `[<element>,…<last>]`: `count` elements numbered from 0 where they hold a %d, then `last` if there is one.
std::string listOf(const char* element, size_t count, const std::string& last = "") {
    std::string list = "[";
    for (size_t i = 0; i < count; ++i) list.append(formatText(element, i)).append(1, ',');
    if (last.empty()) list.pop_back();
    return list + last + "]";
}

TEST_P(RequestMemoryTest, ABatchOverItsLimitIsBuiltNoFurtherAndAnsweredAsBefore) {
    Daemon daemon(m_root.path());
    const char kDN[] = R"({"dn": "NE=%d"})";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/NEMgr/DeleteNESeq", "{" + std::string(kUser) + R"(, "nes": )" + listOf(kDN, 501) + "}",
         R"({"result":10015,"results":[]})"},
        {"/NEMgr/DeleteNESeq", "{" + std::string(kUser) + R"(, "nes": )" + listOf(kDN, 899, R"({"dn": 5})") + "}",
         R"({"error":"nes[899].dn: expected a text"})"},
        {"/NEMgr/MoveNE",
         "{" + std::string(kUser) + R"(, "newParentDN": "/", "dns": )" + listOf(R"("NE=%d")", 201) + "}",
         R"({"result":10015,"results":[]})"},
    };
    for (const auto& [path, body, answer] : cases) {
        EXPECT_EQ(Json::parse(daemon.post(path, body).body), Json::parse(answer)) << path;
    }
    // Unchecked, the same batch is served whole.
    const Json all = daemon.call("NEMgr/DeleteNESeq", {{"nes", Json::parse(listOf(kDN, 600))}});
    EXPECT_EQ(all["results"].size(), 600) << all.dump().substr(0, 200);
}

/// `{<rest>"<name>": [<element>,…]}`, an element for each of `dns`, in which %1$s is the DN, %2$s the next one and %3$d
/// its place.
std::string forEach(const std::vector<std::string>& dns, const std::string& name, const char* element,
                    const std::string& rest = "") {
    std::string body = "{" + rest + "\"" + name + "\": [";
    for (size_t i = 0; i < dns.size(); ++i) {
        body.append(formatText(element, dns[i], dns[(i + 1) % dns.size()], i)).append(1, ',');
    }
    body.back() = ']';
    return body + "}";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kObjects = 5'000;  // the sanitizers' allocators and pace say nothing of what a request costs
constexpr bool kMeasuresMemory = false;
#else
constexpr size_t kObjects = 100'000;
constexpr bool kMeasuresMemory = true;
#endif

/// What the creation of that many NEs with the fields that a new user gives them, as the README does, may cost...
constexpr int64_t kMostForCreation = int64_t(448) << 20;
/// ... and each other request of that many objects.
constexpr int64_t kMostForOthers = int64_t(320) << 20;
const char kPlainNE[] = R"({"label": "core-%3$d", "type": 301, "parent_sn": "/", "owner": "ann"})";
const char kService[] = R"("token": {"user": "importer", "service": true}, )";

TEST_P(BulkRequestTest, AHundredThousandObjectsAreServedInOneRequestWithinTheirMemory) {
    const std::vector<std::string> unnamed(kObjects);
    const auto [created, growth] = measure(m_root.path(), "/NEMgr/CreateNESeq", forEach(unnamed, "nes", kPlainNE));
    ASSERT_EQ(created.status, 200) << created.body.substr(0, 200);
    const Json nes = Json::parse(created.body);
    ASSERT_EQ(nes["result"], 0) << created.body.substr(0, 200);
    std::cout << "CreateNESeq: " << (growth >> 20) << " MiB, " << growth / int64_t(kObjects) << " bytes an NE\n";
    if (kMeasuresMemory) {
        EXPECT_LE(growth, kMostForCreation);
    }

    const int before = count("tbl_ne") - int(kObjects);  // the NE of the management system itself
    std::vector<std::string> dns;
    for (const Json& ne : nes["nes"]) dns.push_back(ne["dn"]);
    ASSERT_EQ(dns.size(), kObjects);
    std::vector<std::string> subnets(kObjects);
    for (size_t i = 0; i < kObjects; ++i) subnets[i] = formatText("subnet-%d", i);
    std::vector<std::string> links(kObjects);
    for (size_t i = 0; i < kObjects; ++i) links[i] = formatText("link-%d", i);
    const std::pair<const char*, std::string> cases[] = {
        {"/NEMgr/QueryNE", forEach(dns, "dns", R"("%1$s")", formatText(R"("count": %d, )", kObjects))},
        {"/NEMgr/ModifyPrimaryStatus", forEach(dns, "changes", R"({"dn": "%1$s", "pri_status": 2})")},
        {"/NEMgr/ModifyNEAttrSeq",
         forEach(dns, "changes", R"({"dn": "%1$s", "attrs": [{"name": "memo", "value": "m%3$d"}]})", kService)},
        {"/NEMgr/AddNERelation",
         forEach(dns, "relations", R"({"first_dn": "%1$s", "second_dn": "%2$s", "type": "peer"})")},
        {"/LinkMgr/CreateLinkSeq",
         forEach(dns, "links",
                 R"({"dn": "link-%3$d", "label": "l%3$d", "type": 10, "left_ne": "%1$s", "right_ne": "%2$s"})")},
        {"/LinkMgr/DeleteLinkSeq", forEach(links, "links", R"({"dn": "%1$s"})")},
        {"/SNMgr/CreateSubnetSeq",
         forEach(subnets, "subnets", R"({"dn": "%1$s", "label": "s%3$d", "type": 1, "parent_sn": "/", "owner": "a"})")},
        {"/NEMgr/DeleteNESeq", forEach(dns, "nes", R"({"dn": "%1$s"})", kService)},
    };
    for (const auto& [path, body] : cases) {
        const auto [answer, growth] = measure(m_root.path(), path, body);
        ASSERT_EQ(answer.status, 200) << path << ": " << answer.body.substr(0, 200);
        EXPECT_EQ(Json::parse(answer.body)["result"], 0) << path << ": " << answer.body.substr(0, 200);
        std::cout << path << ": " << (growth >> 20) << " MiB\n";
        if (kMeasuresMemory) {
            EXPECT_LE(growth, kMostForOthers) << path;
        }
    }
    EXPECT_EQ(count("tbl_ne"), before);

    // Records that are little more than their defaults weigh far more than their text.
    const std::string empty = batchOf("nes", "{}", 1 << 20);
    const auto [refused, costs] = measure(m_root.path(), "/NEMgr/CreateNESeq", empty);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(Json::parse(refused.body),
              Json::parse(formatText(
                  R"({"error": "body: its records would cost more than the %d MiB that one request may hold"})",
                  kMostRequestCost >> 20)));
    EXPECT_EQ(count("tbl_ne"), before);
}

TEST_P(BulkRequestTest, ACrowdOfLargeCreationsIsServedWithinTheRoomAndNoneHalfStored) {
    constexpr int kClients = 16;
    constexpr size_t kNEs = kObjects / 5;
    Daemon daemon(m_root.path());
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    std::ofstream(formatText("/proc/%d/clear_refs", daemon.pid())) << "5";
    const int64_t idle = daemon.statusBytes("VmRSS");
    std::vector<std::future<HttpAnswer>> clients;
    for (int client = 0; client < kClients; ++client) {
        const std::string element =
            formatText(R"({"label": "c%d-%%3$d", "type": 301, "parent_sn": "/", "owner": "a"})", client);
        clients.push_back(
            std::async(std::launch::async, [&, body = forEach(std::vector<std::string>(kNEs), "nes", element.c_str())] {
                return daemon.post("/NEMgr/CreateNESeq", body);
            }));
    }
    for (int client = 0; client < kClients; ++client) {
        const HttpAnswer answer = clients[client].get();
        const Texts stored = rows(formatText("select count(*) from tbl_ne where label like 'c%d-%%'", client));
        if (answer.status == 503) {
            EXPECT_EQ(stored, Texts{"0"}) << client;
            continue;
        }
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 200);
        EXPECT_EQ(Json::parse(answer.body)["result"], 0) << client;
        EXPECT_EQ(stored, Texts{std::to_string(kNEs)}) << client;
    }
    const int64_t held = daemon.statusBytes("VmHWM") - idle;
    std::cout << kClients << " creations of " << kNEs << " NEs at once: " << (held >> 20) << " MiB\n";
    if (kMeasuresMemory) {
        EXPECT_LE(held, int64_t(1) << 30);
    }
}

}  // namespace
}  // namespace Oxelkiv::test
