#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/FileDescriptor.h"

namespace Oxelkiv::bench {

/// A bare socket round trip of the same bytes as a request to kivd: a Unix socket of its own on which one thread reads
/// every request and hands it over, as a whole, to a second thread, which sends the answer that it was given with one
/// write. Nothing parses, allocates per request or runs an operation, so a request through kivd is set against the
/// least that its bytes, its wake-ups and its one hand-off cost. A request is its head up to the empty line, and the
/// number of bytes that its `Content-Length: ` header gives, spelt so. Serves until it is destroyed.
class BareAnswerer {
public:
    explicit BareAnswerer(const std::filesystem::path& socket);
    ~BareAnswerer();
    BareAnswerer(const BareAnswerer&) = delete;
    BareAnswerer& operator=(const BareAnswerer&) = delete;

    const std::filesystem::path& socket() const { return m_path; }
    /// Answers the requests that come from now on with `answers` in turn, the first again after the last. Called while
    /// no request waits for its answer.
    void answerWith(std::vector<std::string> answers);

private:
    void read();
    void answer();

    const std::filesystem::path m_path;
    const FileDescriptor m_listening;
    const FileDescriptor m_poll;
    const FileDescriptor m_stop;
    class Handoff;
    std::unique_ptr<Handoff> m_handoff;
    std::thread m_reader;
    std::thread m_answerer;
};

/// The bytes of a POST of the JSON `body` to `path`, as a client of kivd sends them.
std::string postRequest(const std::string& path, const std::string& body);

/// A client on one connection, which sends each request after the answer to the last and reads each answer whole, by
/// its `Content-Length`: the same bytes against any socket. kivd closes a connection that waits for two seconds, so
/// one that waited a second is opened anew before the next request. Used by one thread; a failure throws.
class RoundTrips {
public:
    explicit RoundTrips(std::filesystem::path socket);

    /// Sends the request and gives its answer, head and body, which holds until the next request; the caller may take
    /// it.
    std::string& exchange(std::string_view request);
    /// Sends the request `count` times and gives the seconds per round trip.
    double run(std::string_view request, size_t count);

private:
    const std::filesystem::path m_path;
    FileDescriptor m_socket;
    std::chrono::steady_clock::time_point m_answered;
    std::string m_answer;
};

}  // namespace Oxelkiv::bench
