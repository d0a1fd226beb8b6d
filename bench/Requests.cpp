/*
 * Builds batches of JSON requests and measures how long a service takes to answer them.
 * RequestMaker serialises the bodies up front, so that secondsPerObject times the sending and
 * answering but not the building. It posts them one after another through the Service interface,
 * either to a container in this process or over a socket to a kivd, and both give back bare JSON
 * text. The first answer without a zero result ends the measure with an exception. EventReader
 * stands beside this as a subscriber that drains the event stream on its own thread.
 */
#include "bench/Requests.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>

#include "host/remote/Operation.h"

namespace Oxelkiv::bench {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const Json kToken = {{"user", "bench"}, {"service", true}};

// Compares text instead of parsing, which keeps the check cheap inside the timed loop. It relies
// on "result" being the first key and on JSON without spaces. The comma or brace after the 0 is
// part of the match, so a number that merely begins with 0 does not pass.
bool succeeded(const std::string& answer) {
    return answer.starts_with("{\"result\":0,") || answer.starts_with("{\"result\":0}");
}

}  // namespace

std::chrono::duration<double> InProcess::start() {
    const Clock::time_point started = Clock::now();
    // emplace destroys a container that is still there before it builds the new one, so without a
    // stop() in between the time includes that teardown.
    m_container.emplace();
    return Clock::now() - started;
}

std::string InProcess::post(const std::string& operation, const std::string& body) {
    return findOperation("/" + operation)->invoke(body);
}

// m_started is declared before m_daemon and so takes its time before the daemon is constructed;
// m_startUp comes after it and spans that construction. Reordering the members would break the
// measure.
Socket::Socket(const std::filesystem::path& root) : m_daemon(root), m_startUp(Clock::now() - m_started) {
    if (!m_daemon.isReady()) throw std::runtime_error("kivd did not start: " + std::to_string(m_daemon.stop()));
    // The connection is optional because it can only be opened once the daemon is known to be
    // ready.
    m_trips.emplace(m_daemon.socket());
}

int64_t Socket::residentBytes() const {
    const int64_t bytes = m_daemon.statusBytes("VmRSS");
    if (bytes < 0) throw std::runtime_error("kivd has no resident memory");
    return bytes;
}

int64_t Socket::peakBytes() const {
    const int64_t bytes = m_daemon.statusBytes("VmHWM");
    if (bytes < 0) throw std::runtime_error("kivd has no peak of resident memory");
    return bytes;
}

void Socket::countPeakAgain() const {
    // On Linux, writing 5 here resets VmHWM to the current resident size. The temporary stream
    // flushes and closes at the end of the statement, so the reset is requested before the method
    // returns.
    std::ofstream("/proc/" + std::to_string(m_daemon.pid()) + "/clear_refs") << "5";
}

std::string Socket::post(const std::string& operation, const std::string& body) {
    std::string& answer = m_trips->exchange(postRequest("/" + operation, body));
    // Twelve characters reach just past the status code, as in "HTTP/1.1 404".
    if (!answer.starts_with("HTTP/1.1 200 ")) throw std::runtime_error(operation + " answered " + answer.substr(0, 12));
    const size_t head = answer.find("\r\n\r\n");
    std::string json;
    // Only the head is searched, so the same words inside a body cannot switch the decoding.
    if (answer.substr(0, head).find("Transfer-Encoding: chunked") == std::string::npos) {
        json = answer.substr(head + 4);
    } else {
        // Each chunk is a hexadecimal size, a line break, the data and another line break; size 0
        // ends the body. For "5\r\nhello\r\n" at offset 0, line is 1, the data starts at 3 and the
        // next chunk at 1 + 2 + 5 + 2 = 10.
        for (size_t at = head + 4;;) {
            const size_t line = answer.find("\r\n", at);
            const size_t size = std::stoul(answer.substr(at, line - at), nullptr, 16);
            if (size == 0) break;
            json.append(answer, line + 2, size);
            at = line + 2 + size + 2;
        }
    }
    // Moving empties the buffer that the exchange lent, so this must follow the copying of the
    // JSON out of it.
    if (m_kept) m_kept->push_back(std::move(answer));
    return json;
}

EventReader::EventReader(const std::filesystem::path& socket)
    : m_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{.sun_family = AF_UNIX};
    // The initialiser zeroed the rest of the address, and copying one byte less than the field
    // holds keeps a terminating zero.
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    constexpr std::string_view kRequest = "GET /events HTTP/1.1\r\nConnection: close\r\n\r\n";
    if (connect(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        write(m_socket.get(), kRequest.data(), kRequest.size()) != std::ssize(kRequest)) {
        throw std::runtime_error("cannot subscribe to the events");
    }
    // The events come after the headers; reading those one byte at a time leaves the events to the thread.
    std::string headers;
    for (char c = 0; !headers.ends_with("\r\n\r\n");) {
        if (read(m_socket.get(), &c, 1) != 1) throw std::runtime_error("the event stream did not start");
        headers += c;
    }
    // The thread gets the descriptor by value and touches no member. It ends when read reports the
    // end of the stream or an error.
    m_reader = std::thread([descriptor = m_socket.get()] {
        char bytes[65536];
        while (read(descriptor, bytes, sizeof bytes) > 0) continue;
    });
}

EventReader::~EventReader() {
    // The shutdown wakes a read that is waiting for events; without it the join could wait
    // forever. m_socket closes only after this body, so the descriptor stays valid until the
    // thread has ended.
    shutdown(m_socket.get(), SHUT_RDWR);
    m_reader.join();
}

double secondsPerObject(Service& service, const std::vector<Request>& requests) {
    size_t objects = 0;
    const Clock::time_point started = Clock::now();
    for (const Request& request : requests) {
        std::string answer;
        try {
            answer = service.post(request.operation, request.body);
        } catch (const std::exception& refusal) {
            throw std::runtime_error(request.operation + ": " + refusal.what());
        }
        if (!succeeded(answer)) throw std::runtime_error(request.operation + ": " + answer.substr(0, 300));
        objects += request.objects;
    }
    const std::chrono::duration<double> spent = Clock::now() - started;
    // Three requests of 100 objects in 0.6 s give 0.002. With no objects the result is 0 rather
    // than a division by zero.
    return objects ? spent.count() / objects : 0;
}

// Cuts `numbers` into runs of at most m_batch, which must be above zero for the loop to advance.
// With a batch of 100, 250 numbers give requests of 100, 100 and 50 objects; no numbers give no
// requests. `item` receives the index into the whole of `numbers`, not the number itself nor its
// place in the batch.
template <class Item>
std::vector<Request> RequestMaker::batches(const std::string& operation, const std::vector<int64_t>& numbers,
                                           const std::string& list, const Item& item, const Json& more) const {
    std::vector<Request> requests;
    for (size_t first = 0; first < numbers.size(); first += m_batch) {
        // `more` holds the keys that stand beside the list in every body; left out, it is null and
        // an empty object takes its place.
        Json body = more.is_object() ? more : Json::object();
        Json& items = body[list] = Json::array();
        const size_t end = std::min(numbers.size(), first + m_batch);
        for (size_t at = first; at < end; ++at) items.push_back(item(at));
        requests.push_back({operation, body.dump(), end - first});
    }
    return requests;
}

std::vector<Request> RequestMaker::createNEs(const std::vector<int64_t>& numbers, const std::string& subnet) const {
    return batches("NEMgr/CreateNESeq", numbers, "nes", [&](size_t at) {
        return Json{{"dn", neDN(numbers[at])},
                    {"label", "b" + std::to_string(numbers[at])},
                    {"type", 301},
                    {"owner", "bench"},
                    {"parent_sn", subnet}};
    });
}

std::vector<Request> RequestMaker::lookUpNEs(const std::vector<int64_t>& numbers) const {
    // The count is the full batch size even for a shorter last batch, so it is never below the
    // number of names asked for.
    return batches("NEMgr/QueryNE", numbers, "dns", [&](size_t at) { return neDN(numbers[at]); }, {{"count", m_batch}});
}

std::vector<Request> RequestMaker::renameNEs(const std::vector<int64_t>& numbers) const {
    return batches("NEMgr/ModifyNEAttrSeq", numbers, "changes",
                   [&](size_t at) {
                       // Only the label changes, from "b7" to "r7"; the name stays "NE=b7", so
                       // later requests made from the same numbers still address the NE.
                       return Json{{"dn", neDN(numbers[at])},
                                   {"attrs", {{{"name", "label"}, {"value", "r" + std::to_string(numbers[at])}}}}};
                   },
                   {{"token", kToken}});
}

std::vector<Request> RequestMaker::moveNEs(const std::vector<int64_t>& numbers, const std::string& subnet) const {
    return batches("NEMgr/MoveNE", numbers, "dns", [&](size_t at) { return neDN(numbers[at]); },
                   {{"token", kToken}, {"newParentDN", subnet}});
}

std::vector<Request> RequestMaker::deleteNEs(const std::vector<int64_t>& numbers) const {
    return batches("NEMgr/DeleteNESeq", numbers, "nes",
                   [&](size_t at) {
                       return Json{{"dn", neDN(numbers[at])}};
                   },
                   {{"token", kToken}});
}

std::vector<Request> RequestMaker::createLinks(const std::vector<int64_t>& numbers) const {
    return batches("LinkMgr/CreateLinkSeq", numbers, "links", [&](size_t at) {
        const std::string dn = "L=" + std::to_string(numbers[at]);
        return Json{{"dn", dn},
                    {"label", dn},
                    {"type", 10},
                    {"left_ne", neDN(numbers[at])},
                    {"right_ne", neDN(numbers[(at + 1) % numbers.size()])}};
    });
}

std::vector<Request> RequestMaker::deleteLinks(const std::vector<int64_t>& numbers) const {
    return batches("LinkMgr/DeleteLinkSeq", numbers, "links", [&](size_t at) {
        return Json{{"dn", "L=" + std::to_string(numbers[at])}};
    });
}

std::vector<Request> RequestMaker::importNEs(const std::vector<int64_t>& numbers,
                                             const std::string& subnetLabel) const {
    return batches("ImportMgr/NESeqImport", numbers, "nes",
                   [&](size_t at) {
                       // No dn is sent here, unlike in createNEs, and the parent is given by its
                       // label.
                       return Json{{"label", "i" + std::to_string(numbers[at])}, {"parentlabel", subnetLabel}};
                   },
                   {{"user", "bench"}});
}

// Has its own loop because the members sit inside a single entry of "changes", while batches()
// fills a list at the top level of the body.
std::vector<Request> RequestMaker::addToGroup(const std::vector<int64_t>& numbers, const std::string& group) const {
    std::vector<Request> requests;
    for (size_t first = 0; first < numbers.size(); first += m_batch) {
        Json members = Json::array();
        const size_t end = std::min(numbers.size(), first + m_batch);
        for (size_t at = first; at < end; ++at) members.push_back(neDN(numbers[at]));
        requests.push_back({"NEGroupMgr/ModifyNEGroup",
                            Json{{"changes", {{{"dn", group}, {"addNE", std::move(members)}}}}}.dump(), end - first});
    }
    return requests;
}

std::vector<Request> RequestMaker::createSubnets(const std::vector<int64_t>& numbers) const {
    return batches("SNMgr/CreateSubnetSeq", numbers, "subnets", [&](size_t at) {
        return Json{{"dn", "S=" + std::to_string(numbers[at])},
                    {"label", "s" + std::to_string(numbers[at])},
                    {"type", 1},
                    {"owner", "bench"},
                    {"parent_sn", "/"}};
    });
}

std::vector<Request> RequestMaker::changeMemo(const std::string& group, size_t count) {
    std::vector<Request> requests;
    for (size_t at = 0; at < count; ++at) {
        // The value differs from one request to the next, m0, m1 and so on, so within one list no
        // request repeats the memo before it.
        const Json memo = {{"name", "memo"}, {"value", "m" + std::to_string(at)}};
        requests.push_back(
            {"NEGroupMgr/ModifyNEGroup", Json{{"changes", {{{"dn", group}, {"attrs", {memo}}}}}}.dump(), 1});
    }
    return requests;
}

std::vector<Request> RequestMaker::query(const std::string& operation, const std::string& filter, size_t count) {
    // More than a filter of the bench ever matches, so that every query delivers all and closes.
    constexpr int kPage = 100;
    // All copies are identical, and since each counts as one object, secondsPerObject gives the
    // seconds per query.
    return std::vector<Request>(count, {operation, Json{{"filter", filter}, {"count", kPage}}.dump(), 1});
}

}  // namespace Oxelkiv::bench
