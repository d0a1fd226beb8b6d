#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"

// What passes between the scripted plug-in and the test that scripts it (ScriptedExtensions.h).

namespace Oxelkiv::test {

struct ExtensionCall {
    std::string extension;
    std::string operation;  ///< The name of the member function.
    DNVec dns;              ///< The objects; for getNESysInfo the address.
    std::string details;    ///< The other arguments, such as "label=a,memo=b".
    int32_t timeTag = 0;    ///< 0 for an operation that has none.
};

struct ExtensionReply {
    int32_t result = 0;               ///< For a canBeDeleted check anything but 0 is a veto.
    std::vector<ResultDesc_C> named;  ///< Only where the operation has a failure output.
    bool throws = false;
    std::string value;  ///< For getNESysInfo: the new value, unless it is empty.
};

using ExtensionScript = std::function<ExtensionReply(const ExtensionCall&)>;

// From another process each call is one connection to a socket beside the plug-in, with one message each way.

inline sockaddr_un scriptSocketIn(const std::filesystem::path& directory) {
    sockaddr_un address{.sun_family = AF_UNIX};
    (directory / "test.sock").string().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

inline void sendMessage(int socket, const std::string& message) {
    for (size_t sent = 0; sent < message.size();) {
        const ssize_t count = send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += count;
    }
    shutdown(socket, SHUT_WR);
}

inline std::istringstream receiveMessage(int socket) {
    std::string message;
    char buffer[4096];
    for (ssize_t count; (count = read(socket, buffer, sizeof buffer)) > 0;) message.append(buffer, count);
    return std::istringstream(message);
}

inline std::string encode(const ExtensionCall& call) {
    std::ostringstream out;
    out << std::quoted(call.extension) << std::quoted(call.operation) << std::quoted(call.details) << call.timeTag;
    for (const std::string& dn : call.dns) out << std::quoted(dn);
    return out.str();
}

inline ExtensionCall decodeCall(std::istringstream in) {
    ExtensionCall call;
    in >> std::quoted(call.extension) >> std::quoted(call.operation) >> std::quoted(call.details) >> call.timeTag;
    for (std::string dn; in >> std::quoted(dn);) call.dns.push_back(dn);
    return call;
}

inline std::string encode(const ExtensionReply& reply) {
    std::ostringstream out;
    out << reply.result << std::quoted(reply.value) << reply.throws;
    for (const ResultDesc_C& object : reply.named) out << std::quoted(object.text) << object.code;
    return out.str();
}

inline ExtensionReply decodeReply(std::istringstream in) {
    ExtensionReply reply;
    in >> reply.result >> std::quoted(reply.value) >> reply.throws;
    for (ResultDesc_C object; in >> std::quoted(object.text) >> object.code;) reply.named.push_back(object);
    return reply;
}

}  // namespace Oxelkiv::test
