#include "tests/support/PostgresProxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/util/Text.h"

namespace Oxelkiv::test {
namespace {

/// The name of a server's socket in its folder, for the default port.
constexpr char kSocketName[] = "/.s.PGSQL.5432";
/// The request codes of an untyped first message that another untyped one follows.
constexpr uint32_t kEncryptionRequests[] = {80877103, 80877104};
constexpr size_t kStartupHeader = 8;
constexpr size_t kTypedHeader = 5;

uint32_t bigEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool writeAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

/// Appends what arrives; false at the end of the stream.
bool readMore(int socket, std::string& buffer) {
    char chunk[65536];
    const ssize_t received = ::recv(socket, chunk, sizeof chunk, 0);
    if (received <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(received));
    return true;
}

/// Whether a query's text, NUL included, is a COMMIT.
bool isCommit(std::string_view text) {
    while (!text.empty() &&
           (text.back() == '\0' || text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())))) {
        text.remove_suffix(1);
    }
    return lowerCase(text) == "commit";
}

/// Whether a message is a simple query or, as in a pipeline, the parse of a statement that commits.
bool commits(std::string_view message) {
    std::string_view text = message.substr(kTypedHeader);
    if (message[0] == 'P') {
        text.remove_prefix(std::min(text.size(), text.find('\0') + 1));  // the statement's name
        text = text.substr(0, text.find('\0'));
    }
    return (message[0] == 'Q' || message[0] == 'P') && isCommit(text);
}

void cut(int client, int server) {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
}

}  // namespace

PostgresProxy::PostgresProxy() {
    const char* cluster = std::getenv("KIV_TEST_PG_HOST");
    if (!cluster) throw std::runtime_error("KIV_TEST_PG_HOST is not set");
    m_target = std::string(cluster) + kSocketName;
    char folder[] = "/tmp/kiv-proxy.XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the proxy");
    m_folder = folder;

    const sockaddr_un address = addressOf(m_folder + kSocketName);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0 || m_wake < 0) {
        throw std::runtime_error("the proxy cannot listen in " + m_folder);
    }
    m_acceptor = std::thread([this] { accept(); });
}

PostgresProxy::~PostgresProxy() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake, &one, sizeof one);
    m_acceptor.join();
    std::list<std::unique_ptr<Session>> sessions;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& session : m_sessions) cut(session->client, session->server);
        sessions = std::move(m_sessions);
    }
    for (const auto& session : sessions) {
        session->fromClient.join();
        session->fromServer.join();
        ::close(session->client);
        ::close(session->server);
    }
    for (const int client : m_hung) ::close(client);
    ::close(m_listener);
    ::close(m_wake);
    std::filesystem::remove_all(m_folder);
}

void PostgresProxy::arm(Cut cut, bool refuse) {
    const std::lock_guard lock(m_mutex);
    m_armed = cut;
    m_refuseAfterCut = refuse;
    m_struck = false;
}

void PostgresProxy::release() {
    const std::lock_guard lock(m_mutex);
    m_armed.reset();
    m_refusing = false;
    for (const auto& session : m_sessions) {
        if (session->holding) cut(session->client, session->server);
    }
}

void PostgresProxy::hangNewSessions(bool hang) {
    const std::lock_guard lock(m_mutex);
    m_hanging = hang;
    if (hang) return;
    for (const int client : m_hung) ::close(client);
    m_hung.clear();
}

bool PostgresProxy::struck() const {
    const std::lock_guard lock(m_mutex);
    return m_struck;
}

void PostgresProxy::accept() {
    pollfd watched[] = {{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        for (pollfd& each : watched) each.revents = 0;
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
        if (watched[1].revents & POLLIN) return;
        if (!(watched[0].revents & POLLIN)) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const sockaddr_un target = addressOf(m_target);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::lock_guard lock(m_mutex);
        if (m_hanging) {
            ::close(server);
            m_hung.push_back(client);
            continue;
        }
        if (m_refusing || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        Session& session = *m_sessions.emplace_back(std::make_unique<Session>());
        session.client = client;
        session.server = server;
        session.fromClient = std::thread([this, &session] { forwardFromClient(session); });
        session.fromServer = std::thread([this, &session] { forwardFromServer(session); });
    }
}

void PostgresProxy::forwardFromClient(Session& session) {
    std::string buffer;
    bool started = false;
    while (readMore(session.client, buffer)) {
        for (;;) {
            size_t length = 0;
            if (!started && buffer.size() >= kStartupHeader) length = bigEndian(buffer, 0);
            if (started && buffer.size() >= kTypedHeader) length = 1 + bigEndian(buffer, 1);
            if (length == 0 || buffer.size() < length) break;
            const std::string message = buffer.substr(0, length);
            buffer.erase(0, length);
            if (!started) {
                started =
                    std::ranges::find(kEncryptionRequests, bigEndian(message, 4)) == std::end(kEncryptionRequests);
            } else if (!session.holding && commits(message) && cutsCommit(session)) {
                return;
            }
            if (session.holding) continue;
            if (!writeAll(session.server, message)) break;
        }
    }
    cut(session.client, session.server);
}

bool PostgresProxy::cutsCommit(Session& session) {
    std::optional<Cut> armed;
    {
        const std::lock_guard lock(m_mutex);
        armed = std::exchange(m_armed, std::nullopt);
    }
    if (armed == Cut::kAfterCommit || armed == Cut::kHoldAnswer) session.swallowing = true;
    if (armed == Cut::kHoldAnswer) session.holdsAfterAnswer = true;
    if (armed == Cut::kBeforeCommit) strike(session);
    if (armed == Cut::kHoldCommit) {
        session.holding = true;
        strike(session, true);
    }
    return armed == Cut::kBeforeCommit;
}

void PostgresProxy::forwardFromServer(Session& session) {
    std::string buffer;
    while (readMore(session.server, buffer)) {
        if (!session.swallowing) {
            if (!writeAll(session.client, buffer)) break;
            buffer.clear();
            continue;
        }
        // Every message up to the end of the answer to the commit, whose last is ReadyForQuery; a session that is held
        // drops all that comes after it too.
        while (buffer.size() >= kTypedHeader && buffer.size() >= 1 + bigEndian(buffer, 1)) {
            const char type = buffer[0];
            buffer.erase(0, 1 + bigEndian(buffer, 1));
            if (type != 'Z' || session.holding) continue;
            if (!session.holdsAfterAnswer) {
                strike(session);
                return;
            }
            session.holding = true;
            strike(session, true);
        }
    }
    cut(session.client, session.server);
}

void PostgresProxy::strike(Session& session, bool hold) {
    const std::lock_guard lock(m_mutex);
    m_struck = true;
    if (!m_refuseAfterCut) {
        if (!hold) cut(session.client, session.server);
        return;
    }
    m_refusing = true;
    for (const auto& each : m_sessions) {
        if (!hold || each.get() != &session) cut(each->client, each->server);
    }
}

}  // namespace Oxelkiv::test
