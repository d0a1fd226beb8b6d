#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/FileDescriptor.h"

namespace Oxelkiv::bench {

/// A bare socket round trip of the same bytes as a request to kivd: a Unix socket of its own on which one thread reads
/// every request and hands it over, as a whole, to a second thread, which sends a fixed answer with one write. Nothing
/// parses, allocates per request or runs an operation, so a request through kivd is set against the least that its
/// bytes, its wake-ups and its one hand-off cost. A request is its head up to the empty line, and the number of bytes
/// that its `Content-Length: ` header gives, spelt so. Serves until it is destroyed.
class BareAnswerer {
public:
    BareAnswerer(const std::filesystem::path& socket, std::string reply);
    ~BareAnswerer();
    BareAnswerer(const BareAnswerer&) = delete;
    BareAnswerer& operator=(const BareAnswerer&) = delete;

private:
    void read();
    void answer();

    const std::string m_answer;
    const std::filesystem::path m_path;
    const FileDescriptor m_listening;
    const FileDescriptor m_poll;
    const FileDescriptor m_stop;
    class Handoff;
    std::unique_ptr<Handoff> m_handoff;
    std::thread m_reader;
    std::thread m_answerer;
};

/// A client that sends the same request again and again on one connection and reads each answer whole, by its
/// `Content-Length`: the same bytes against any socket. Used by one thread.
class RoundTrips {
public:
    RoundTrips(const std::filesystem::path& socket, std::string request);

    /// Sends the request `count` times, each after the answer to the last, and gives the seconds per round trip.
    double run(size_t count);
    /// The last answer, head and body.
    const std::string& answer() const { return m_answer; }

private:
    void roundTrip();

    const std::string m_request;
    FileDescriptor m_socket;
    std::string m_answer;
};

}  // namespace Oxelkiv::bench
