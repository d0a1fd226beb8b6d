#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/RoundTrip.h"
#include "host/Container.h"
#include "platform/os/FileDescriptor.h"
#include "tests/support/Daemon.h"

namespace Oxelkiv::bench {

/// The service as a client reaches it: in this process through the generated dispatch of the remote interface, or
/// through the socket of a kivd.
class Service {
public:
    virtual ~Service() = default;
    /// The answer's JSON text; `operation` is such as "NEMgr/QueryNE".
    virtual std::string post(const std::string& operation, const std::string& body) = 0;
};

/// The service object in this process, as kivd creates it, on the installation at `$OXEL_ROOT`.
class InProcess final : public Service {
public:
    /// Starts the service and gives the time that took.
    std::chrono::duration<double> start();
    void stop() { m_container.reset(); }
    std::string post(const std::string& operation, const std::string& body) override;

private:
    std::optional<Container> m_container;
};

/// A kivd on the installation at `root`, and its socket, to which requests go on one connection as a client sends them.
class Socket final : public Service {
public:
    explicit Socket(const std::filesystem::path& root);

    /// From the start of the process until it said "ready".
    std::chrono::duration<double> startUp() const { return m_startUp; }
    std::filesystem::path socket() const { return m_daemon.socket(); }
    /// The resident memory of the kivd now.
    int64_t residentBytes() const;
    /// The most resident memory of the kivd since it last began to count again.
    int64_t peakBytes() const;
    void countPeakAgain() const;
    std::string post(const std::string& operation, const std::string& body) override;
    /// While `answers` is set, every `post` appends its whole answer to it, head and body.
    void keepAnswers(std::vector<std::string>* answers) { m_kept = answers; }

private:
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    test::Daemon m_daemon;
    std::chrono::duration<double> m_startUp;
    std::optional<RoundTrips> m_trips;
    std::vector<std::string>* m_kept = nullptr;
};

/// A subscriber of a kivd's event stream that reads every event on a thread of its own and drops it, as a client that
/// keeps up does. It misses nothing from its construction on, and hangs up at its end.
class EventReader {
public:
    explicit EventReader(const std::filesystem::path& socket);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

private:
    FileDescriptor m_socket;
    std::thread m_reader;
};

/// One request of a measure, with the number of objects that it names.
struct Request {
    std::string operation;
    std::string body;
    size_t objects = 0;
};

/// Sends the requests in order and gives the seconds per object. Throws when one does not fully succeed.
double secondsPerObject(Service& service, const std::vector<Request>& requests);

/// The bodies of the requests that the measures send, a request per `batch` objects. NEs are called "NE=b<n>" and
/// labelled "b<n>", links "L=<n>"; `numbers` are the n.
class RequestMaker {
public:
    explicit RequestMaker(size_t batch) : m_batch(batch) {}

    std::vector<Request> createNEs(const std::vector<int64_t>& numbers, const std::string& subnet) const;
    std::vector<Request> lookUpNEs(const std::vector<int64_t>& numbers) const;
    std::vector<Request> renameNEs(const std::vector<int64_t>& numbers) const;
    std::vector<Request> moveNEs(const std::vector<int64_t>& numbers, const std::string& subnet) const;
    std::vector<Request> deleteNEs(const std::vector<int64_t>& numbers) const;
    /// Link n joins the NEs n and n + 1 of `numbers`, the last one the first.
    std::vector<Request> createLinks(const std::vector<int64_t>& numbers) const;
    std::vector<Request> deleteLinks(const std::vector<int64_t>& numbers) const;
    /// Imported NEs are labelled "i<n>".
    std::vector<Request> importNEs(const std::vector<int64_t>& numbers, const std::string& subnetLabel) const;
    std::vector<Request> addToGroup(const std::vector<int64_t>& numbers, const std::string& group) const;
    /// Subnets are called "S=<n>" and labelled "s<n>", below the root.
    std::vector<Request> createSubnets(const std::vector<int64_t>& numbers) const;

    /// `count` changes of the memo of `group`, one to a request.
    static std::vector<Request> changeMemo(const std::string& group, size_t count);
    /// `count` times the query of `operation` ("NEMgr/QueryNE") with `filter`, each counted as one object.
    static std::vector<Request> query(const std::string& operation, const std::string& filter, size_t count);

    static std::string neDN(int64_t number) { return "NE=b" + std::to_string(number); }

private:
    template <class Item>
    std::vector<Request> batches(const std::string& operation, const std::vector<int64_t>& numbers,
                                 const std::string& list, const Item& item, const nlohmann::json& more = {}) const;

    size_t m_batch;
};

}  // namespace Oxelkiv::bench
