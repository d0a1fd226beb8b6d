#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/os/FileDescriptor.h"
#include "tests/support/Client.h"

namespace Oxelkiv::test {

struct HttpAnswer {
    int status = 0;  ///< 0 when no answer came.
    std::string body;
};

/// A subscriber of a kivd's event stream, which misses nothing from its construction on.
class Subscriber {
public:
    explicit Subscriber(const std::filesystem::path& socket);

    /// The next event; null at the end of the stream. Throws when none has come after a minute.
    Json next();
    /// The events up to and including the first that `last` accepts.
    std::vector<Json> takeUntil(const std::function<bool(const Json&)>& last);
    /// The next `count` events.
    std::vector<Json> take(size_t count);

private:
    std::optional<std::string> readLine();

    FileDescriptor m_socket;
    std::string m_unread;
};

/// A real kivd on an installation. It ends with this object, and with the test's process.
class Daemon : public Client {
public:
    /// Returns when the kivd is ready or has given up. With a user, the kivd runs as the user and the group of that
    /// number, which needs the superuser.
    explicit Daemon(const std::filesystem::path& root, std::optional<uid_t> user = {});
    ~Daemon() override;

    bool isReady() const { return m_greeting == "ready " + socket().string() + "\n"; }
    pid_t pid() const { return m_pid; }
    /// A field of the kivd's /proc status in bytes, such as "VmRSS"; -1 when it has none.
    int64_t statusBytes(std::string_view field) const;
    std::filesystem::path socket() const { return m_root / "run/kiv.sock"; }

    /// Sends the signal, if the kivd still runs, and gives its exit status; minus the signal when that killed it.
    int stop(int signal = SIGTERM);
    /// All that it wrote to stderr; after `stop`.
    const std::string& errors() const { return m_errors; }

    // These may be used from several threads.

    Json call(const std::string& operation, const Json& arguments = Json::object()) override;
    HttpAnswer post(const std::string& path, const std::string& body) const;
    HttpAnswer get(const std::string& path) const;
    /// A new connection to the socket.
    FileDescriptor connect() const;
    /// Sends the bytes as they stand on a new connection, and gives all that comes back until the service closes it.
    std::string exchangeRaw(std::string_view head, std::string_view body = {}) const;

private:
    const std::filesystem::path m_root;
    pid_t m_pid = 0;
    int m_status = 0;
    FileDescriptor m_stderr;
    std::string m_greeting;
    std::string m_errors;
};

}  // namespace Oxelkiv::test
