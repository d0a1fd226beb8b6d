#include <fstream>
#include <tuple>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

class RequestMemoryTest : public InstallationTest {};
INSTANTIATE_TEST_SUITE_P(, RequestMemoryTest, testing::Values(SAClient_t::kSqlite), databaseName);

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

constexpr size_t kBody = 8 << 20;
constexpr int64_t kMostPerByte = 8;

const char kUser[] = R"("token": {"user": "ann", "service": false}, "check": 1)";

TEST_P(RequestMemoryTest, NoRequestTakesMoreThanEightTimesItsBody) {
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
    };
    for (const auto& [shape, path, body, status] : cases) {
        const auto [answer, growth] = measure(m_root.path(), path, body);
        EXPECT_EQ(answer.status, status) << shape << ": " << answer.body.substr(0, 200);
        std::cout << shape << ": " << double(growth) / double(body.size()) << " times the body\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these bring their own allocator
        EXPECT_LE(growth, kMostPerByte * int64_t(body.size())) << shape;
#endif
    }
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

}  // namespace
}  // namespace Oxelkiv::test
